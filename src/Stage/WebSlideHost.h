#pragma once

// Keeps the page of a web slide loaded in the web-slide browser (a headless Chromium of its
// own, 1920 × 1080) and takes a snapshot of it ten times a second. Only http and https pages
// load. The page stays up when the talk moves to another slide, so coming back shows it at
// once; a different address, or unload(), ends it. A page lost with its browser (a crash, a kill,
// a restart after a hang) is opened again and its address loaded anew; until it draws, the last
// snapshot stays. A page whose server doesn't answer keeps the last snapshot too and is loaded
// again, less often after each try, in the same browser (its cookies and logins kept): the
// browser is restarted only when it doesn't answer itself, or when the page, once loaded, stops
// answering (a script that never yields), which is found in seconds.
// Main thread only.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "Platform/OffscreenHtml/HeadlessBrowser.h"
#include "Platform/OffscreenHtml/WebSlideProxy.h"
#include "Stage/StageFrame.h"

namespace qv {

class WebSlideHost final : public QObject {
  Q_OBJECT
 public:
  static constexpr int width = 1920;
  static constexpr int height = 1080;

  WebSlideHost();
  ~WebSlideHost() override;

  // Loads `url` unless it is the page already loaded; anything but http and https is refused,
  // and so is every request of the page (its parts, frames, redirects, WebSockets) to an
  // address the rule refuses (by default any that isn't public), checked on the address that
  // the connection really goes to.
  void load(const std::string& url);
  // Which resolved addresses pages may reach; empty: public ones only. Tests serve on loopback.
  static void setAddressRule(std::function<bool(const std::string& address)> rule);
  // How host names resolve; empty: the system's resolver. Tests answer names themselves.
  static void setResolver(WebSlideProxy::Resolver resolver);
  // How long a page's server may take to answer before the load is given up and tried again
  // later (60 s); tests shorten it.
  static void setLoadDeadline(std::chrono::milliseconds deadline);
  void unload();

  const std::optional<std::string>& url() const { return url_; }
  StageImage snapshot() const { return snapshot_; }
  // Addresses taken up by load(), for tests.
  int loads() const { return loads_; }
  // Navigations sent to the browser, reloads of a lost page included, for tests.
  int navigations() const { return navigations_; }

 signals:
  void snapshotChanged();

 private:
  void tick();
  bool pageUp() const;
  QCoro::Task<> navigate(std::uint64_t generation, std::string url);
  QCoro::Task<> capture(std::uint64_t generation);
  QCoro::Task<bool> ensurePage();

  std::optional<std::string> url_;
  StageImage snapshot_;
  QTimer timer_;
  std::uint64_t generation_ = 0;
  bool capturing_ = false;
  int loads_ = 0;
  int navigations_ = 0;
  std::string context_;
  HeadlessBrowser::Session session_;
  bool opening_ = false;
  int navigating_ = 0;  // navigations under way; no snapshot is taken meanwhile
  bool shown_ = false;  // the address has loaded in the page up now: snapshots may be taken
  // Opening a page or loading its address again waits this long after the last try, longer after
  // each failure, so a browser that can't start, a page that keeps crashing or a server that never
  // answers costs little.
  std::chrono::steady_clock::time_point notBefore_{};
  std::chrono::milliseconds backoff_{1000};
};

}  // namespace qv
