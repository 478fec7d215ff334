#pragma once

// The crash reporter: crash diagnostics become report files in
// "$XDG_DATA_HOME/Quorvella/CrashReports" (at most 20, none older than 30 days), collected
// whether or not the presenter opted in; only while opted in are they uploaded, one JSON file a
// request, byte for byte what the card shows. Main thread only.

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "Update/CrashScrub.h"

class QNetworkAccessManager;

namespace qv {

class UserDefaults;

class CrashReporter : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QString folder;          // empty: the user's CrashReports folder
    std::string captureFolder;  // empty: the crash capture's own folder
    UserDefaults* defaults = nullptr;  // null: the application's store
    std::function<std::chrono::system_clock::time_point()> clock;
    crashscrub::ReportInfo info = crashscrub::currentInfo();
    std::optional<std::string> builtInEndpoint;  // none: the collector this build was made with
    std::chrono::milliseconds joinBound = std::chrono::minutes(30);  // the longest a call joining a pass waits
  };

  // The application's reporter, made on first use.
  static CrashReporter& shared();

  explicit CrashReporter(Options options, QObject* parent = nullptr);
  ~CrashReporter() override;

  bool enabled() const { return enabled_; }
  // Every assignment writes the setting; true starts an upload.
  void setEnabled(bool on);
  const std::vector<QString>& pending() const { return pending_; }
  const std::optional<std::string>& lastStatus() const { return lastStatus_; }

  // Once per process: the records earlier runs left are stored (also when there are none, so
  // what waits is pruned, listed and, when opted in, uploaded).
  void start();
  void store(const std::vector<nlohmann::json>& diagnostics);
  // Uploads what is pending; the number accepted. One pass at a time: a call while a pass runs
  // waits for that pass and returns its count.
  QCoro::Task<int> sendPending();
  std::string preview() const;
  void discardPending();

  QString folder() const;
  // QVCrashEndpoint when it is an https address (http only to this machine), else the collector
  // this build was made with; empty when neither names one: nothing is sent then.
  QString endpoint() const;
  // Whether there is a collector to send to.
  bool configured() const { return !endpoint().isEmpty(); }

 signals:
  void enabledChanged();
  void pendingChanged();
  void lastStatusChanged();
  void passFinished(int accepted);

 private:
  void prune();
  void reload();
  void setLastStatus(std::string text);
  UserDefaults& defaults() const;

  Options options_;
  bool enabled_ = false;
  bool started_ = false;
  bool passRunning_ = false;
  int lastPassAccepted_ = 0;  // what a call that joined the pass returns
  std::vector<QString> pending_;
  std::optional<std::string> lastStatus_;
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace qv
