#pragma once

// Keeps the page of a web slide loaded in the web-slide browser (a headless Chromium of its
// own, 1920 × 1080) and takes a snapshot of it ten times a second. Only http and https pages
// load. The page stays up when the talk moves to another slide, so coming back shows it at
// once; a different address, or unload(), ends it. Main thread only.

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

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
  void unload();

  const std::optional<std::string>& url() const { return url_; }
  StageImage snapshot() const { return snapshot_; }
  // Navigations started, for tests.
  int loads() const { return loads_; }

 signals:
  void snapshotChanged();

 private:
  QCoro::Task<> navigate(std::uint64_t generation, std::string url);
  QCoro::Task<> capture(std::uint64_t generation);
  QCoro::Task<> ensurePage();

  std::optional<std::string> url_;
  StageImage snapshot_;
  QTimer timer_;
  std::uint64_t generation_ = 0;
  bool capturing_ = false;
  int loads_ = 0;
  std::string context_, session_;
  bool opening_ = false;
  bool navigating_ = false;
};

}  // namespace qv
