#pragma once

// The application updater. There is no platform update framework here, so ours does its work:
// it reads the feed (https, TLS always verified; plain http only to this machine), downloads
// the archive the feed names, checks its Ed25519 signature over the exact bytes against the key
// built into this program, unpacks it into a staging folder beside the install prefix, and hands
// over to the installer helper, which swaps the prefix once this process has ended. No relaunch.

#include <QObject>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Update/UpdateFeed.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace qv::update {

// The names the texts show: the build option holding the key, and the installer helper.
constexpr const char* keyEntryName = "QV_UPDATE_PUBLIC_KEY";
constexpr const char* installerName = "quorvella-update-install";

// The update key this program was built with (32 raw bytes); empty when built without one.
std::string builtInPublicKey();
// This program's version and build number; "?" where the build names none.
std::string currentVersion();
std::string currentBuild();
// The feed the build names; empty when it names none.
std::string builtInFeed();

// Where a program is installed.
struct Installation {
  std::filesystem::path program;  // the program file
  // The folder an update replaces: the one above the program's folder (prefix/bin/quorvella).
  std::filesystem::path prefix() const;
  // The folder the update is unpacked into, beside the prefix.
  std::filesystem::path staging() const;
  std::filesystem::path installer() const;
  // A run from a build folder (a CMakeCache.txt in the program's folder or any above it) is no
  // installed copy.
  bool installed() const;
  // The running program.
  static Installation current();
};

// Where the installer helper leaves its outcome for the next launch (UpdateOutcome.h).
std::filesystem::path installOutcomeFile();

// An installed program built with a key can update itself.
bool available(const Installation& installation, std::string_view publicKey);
// Why the updater can't put a new copy in the installation's place (a prefix shared with other
// programs, such as /usr/local, an entry it can't read, no installer beside the program, no
// right to write beside the prefix); none when it can.
std::optional<std::string> replaceable(const Installation& installation);
// Why this installation can't update itself at all (no key, a build folder, or the above), as
// the lower-case reason the texts go on with; none when it can.
std::optional<std::string> whyUnavailable(const Installation& installation, std::string_view publicKey);

struct CheckResult {
  enum class Kind { available, upToDate, failed };
  Kind kind = Kind::failed;
  UpdateItem item;
  std::string error;
};

// One updater: a check, then at most one download, verification and staging.
class Updater : public QObject {
 public:
  struct Options {
    std::string publicKey;  // empty: the built-in key
    Installation installation = Installation::current();
    QString feed;  // empty: the feed the settings or the build name (FeedDelegate)
    std::string version = currentVersion();
  };
  struct Progress {
    std::function<void(std::int64_t bytes)> expecting;
    std::function<void(std::int64_t received, std::int64_t total)> received;
    std::function<void()> extracting;
  };

  explicit Updater(Options options, QObject* parent = nullptr);
  ~Updater() override;

  const QString& feed() const { return feed_; }
  const Installation& installation() const { return options_.installation; }
  // Whether this program can update itself (installed, with a key).
  bool isAvailable() const;

  // Asks the feed once the prefix is known to be replaceable; never throws.
  QCoro::Task<CheckResult> check();
  // Downloads, verifies and unpacks the update; the staging folder. Throws UpdateError; nothing
  // stays in the staging folder after a failure.
  QCoro::Task<std::filesystem::path> prepare(UpdateItem item, Progress progress = {});
  // Ends a running request; the waiting call throws "cancelled".
  void cancel();
  // Starts the installer helper, which waits for process `pid` to end and then puts the staged
  // update in the prefix's place. Throws UpdateError when it can't be started.
  void handOver(const std::filesystem::path& staging, qint64 pid) const;
  // Other processes running a program from this installation's prefix: each must end before the
  // prefix is swapped.
  std::vector<long> otherInstances() const;
  // Removes what a prepared but not installed update left.
  void discard(const std::filesystem::path& staging) const;

 private:
  QCoro::Task<QByteArray> get(QUrl url, std::int64_t limit, Progress* progress);
  void checkPrefix() const;

  Options options_;
  QString feed_;
  std::unique_ptr<QNetworkAccessManager> network_;
  QNetworkReply* running_ = nullptr;
  bool cancelled_ = false;
};

// The feed address asked for in place of the build's: QUORVELLA_APPCAST_URL when set and not
// empty, else the setting QVUpdateFeedURL when not empty, else none. Read anew on each use.
struct FeedDelegate {
  static std::optional<std::string> overrideFeed();
};

// The updater of the running application: started once launching finishes, it mirrors whether
// a check can start now (false while unavailable or while a check runs).
class AppUpdater : public QObject {
  Q_OBJECT
 public:
  // The interactive check the views provide (dialogs for found, progress and failure).
  using UserCheck = std::function<QCoro::Task<>(Updater& updater)>;

  static AppUpdater& shared();
  // This program: installed and built with a key.
  static bool isAvailable();

  // Once: when available, checks can start; "--check-for-updates-now" starts one a second later.
  void start(const std::vector<std::string>& arguments = {});
  bool canCheckForUpdates() const { return canCheck_; }
  // Why no check can ever start in this run ("updates are not configured: this build has no
  // update key", a shared prefix…); none while the updater works or is busy.
  std::optional<std::string> unavailableReason() const;
  // A check a person asked for; nothing while no check can start.
  void checkForUpdates();
  void setUserCheck(UserCheck check) { userCheck_ = std::move(check); }

 signals:
  void canCheckForUpdatesChanged();

 private:
  AppUpdater() = default;
  QCoro::Task<> runCheck();
  void setCanCheck(bool can);

  bool started_ = false;
  bool running_ = false;
  bool canCheck_ = false;
  std::optional<std::string> reason_;  // found by start
  UserCheck userCheck_;
};

}  // namespace qv::update
