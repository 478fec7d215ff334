#pragma once

// The one holder of this computer's membership of an organisation: its signing identity, the
// tokens, the verified policy in force, the organisation's keys, the provider secrets and a
// sign-in in progress. It rebuilds itself from the vault at start, turns the membership into a
// ManagedState for the application, and keeps it current with the sign-in poll, the heartbeat
// and a one-minute clock. Main thread only; an answer that arrives after a wipe is dropped.

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Org/ManagedState.h"
#include "Shared/Org/OrgClient.h"
#include "Shared/Org/OrgCrypto.h"
#include "Shared/Org/OrgRecords.h"
#include "Shared/Org/OrgVault.h"
#include "Shared/Org/PolicyDocument.h"

class QNetworkAccessManager;

namespace qv::org {

class OrgManager : public QObject {
  Q_OBJECT

 public:
  enum class Phase { signedOut, requestingCode, awaitingApproval, enrolled };
  // Waits the given seconds; injected so that tests need not wait minutes.
  using Sleeper = std::function<QCoro::Task<>(double seconds)>;

  struct Options {
    // The service; none reads QUORVELLA_ORG_API (https, or http to this computer only).
    std::optional<QUrl> apiBase;
    Clock now = systemClock();
    Sleeper sleep;                      // none: real timers
    std::optional<std::string> deviceName;  // none: PRETTY_HOSTNAME, else the host name
    std::string appVersion = AppVersion::current();
    double heartbeatInterval = 300;
    double clockInterval = 60;
  };

  OrgManager(std::unique_ptr<OrgVault> vault, QNetworkAccessManager& network, Options options);
  OrgManager(std::unique_ptr<OrgVault> vault, QNetworkAccessManager& network);
  ~OrgManager() override;

  // The process-wide manager, made on first use (vault by makeDefaultVault()).
  static OrgManager& shared();
  // The shared manager when it has been made, else null.
  static OrgManager* sharedIfMade();
  // What the organisation manages now: the shared manager's state, none before it exists.
  static ManagedState managed();

  // The service address from QUORVELLA_ORG_API, none when unset or not acceptable.
  static std::optional<QUrl> apiFromEnvironment();
  // The setting that names the service; QUORVELLA_ORG_API overrides it for a run.
  static constexpr const char* serviceSettingKey = "QVOrgServiceURL";
  // The address an https text names (http only to this computer), none otherwise.
  static std::optional<QUrl> acceptableAddress(const std::string& text);
  // Whether QUORVELLA_ORG_API names the service for this run (the setting is then not used).
  static bool addressFromEnvironment();
  // The service address as text, empty when none is configured.
  std::string serviceAddress() const;
  // Saves the setting and, signed out and without the variable, uses it at once; empty clears it.
  // An address that is not acceptable is not saved: false, with lastError saying why.
  bool setServiceAddress(const std::string& text);
  static void trace(const std::string& message);

  bool configured() const { return apiBase_.has_value(); }
  Phase phase() const { return phase_; }
  const std::optional<DeviceCodeResponse>& code() const { return code_; }
  std::optional<Instant> codeExpiresAt() const { return codeExpiresAt_; }
  std::int64_t pollInterval() const { return pollInterval_; }
  const std::optional<std::string>& orgId() const { return orgId_; }
  const std::optional<std::string>& orgName() const { return orgName_; }
  // From the access token's unchecked claims: for display only, never for an access decision.
  const std::optional<std::string>& role() const { return role_; }
  const std::optional<std::string>& deviceId() const { return deviceId_; }
  const std::optional<PolicyDocument>& document() const { return document_; }
  std::optional<Instant> lastSync() const { return lastSync_; }
  std::optional<Instant> lastHeartbeat() const { return lastHeartbeat_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  const std::optional<OrgNotice>& notice() const { return notice_; }
  bool busy() const { return busy_; }
  Instant clock() const { return clock_; }
  const std::map<std::string, std::string>& secretFingerprints() const { return secretFingerprints_; }
  // The provider keys delivered to this computer, by provider name; never shown or logged.
  const std::map<std::string, std::string>& secrets() const { return secrets_; }
  const std::string& deviceName() const { return deviceName_; }
  const std::string& appVersion() const { return appVersion_; }
  const std::optional<DeviceIdentity>& identity() const { return identity_; }

  std::optional<GraceWindow> grace() const;
  bool graceExpired() const;
  bool orgFeaturesActive() const;
  bool upgradeRequired() const;
  ManagedState managedState() const;
  // The raw keys that may sign this organisation's policy.
  std::vector<std::string> orgKeys() const;

  // Set before start(): whether a live session runs (sent with each heartbeat), and the
  // receiver of every new managed state.
  std::function<bool()> isLive = [] { return false; };
  std::function<void(const ManagedState&)> onChange;

  // Reads the enrolment from the vault (off the main thread where it may wait) and rebuilds
  // the membership; a vault that does not answer leaves the manager signed out for the run,
  // with lastError saying why, and nothing in the vault made or overwritten.
  void start();
  // Whether start() has finished reading the vault.
  bool ready() const { return ready_; }
  // Why the vault could not be read at start, if it could not.
  const std::optional<std::string>& vaultFailure() const { return vaultFailure_; }
  // Whether the application should start the manager at launch: a service address is set (the
  // setting or QUORVELLA_ORG_API). Nothing of the organisation is read or made before.
  static bool configuredForLaunch();
  void signIn();
  void cancelSignIn();
  void refreshNow();
  void wipe(std::optional<OrgNotice> notice, bool rotateKey);
  void persist();
  void publish();
  // The banner's "Dismiss".
  void dismissNotice();

  // One heartbeat and one policy sync; public for the heartbeat's callers and tests.
  QCoro::Task<> beat(bool forcePolicy);
  QCoro::Task<> syncPolicy();
  QCoro::Task<> refreshKeys();

 signals:
  // Any observed field really changed.
  void changed();
  void managedChanged(const qv::org::ManagedState& state);

 private:
  template <class T>
  void assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
  }
  Instant now() const { return options_.now(); }
  QCoro::Task<> sleep(double seconds);
  DeviceIdentity loadIdentity();
  std::shared_ptr<OrgClient> makeClient();
  void setTokensFields(const DeviceTokens& tokens);
  void openSecrets(const PolicyDocument& doc);
  void expireCode();

  QCoro::Task<> requestCode(std::uint64_t generation);
  QCoro::Task<> pollLoop(std::uint64_t generation, std::uint64_t pollGeneration);
  QCoro::Task<> pollOnce(std::uint64_t generation);
  QCoro::Task<> enroll(DeviceTokens tokens, std::uint64_t generation);
  QCoro::Task<> heartbeatLoop(std::uint64_t generation);
  QCoro::Task<> clockLoop();
  QCoro::Task<> loadAndStart();
  void finishStart();
  QCoro::Task<> handleRevoked();
  template <class T>
  QCoro::Task<T> authed(std::function<QCoro::Task<T>(std::shared_ptr<OrgClient>, std::string)> body);

  std::unique_ptr<OrgVault> vault_;
  QNetworkAccessManager* network_;
  Options options_;
  std::optional<QUrl> apiBase_;
  std::string deviceName_;
  std::string appVersion_;

  Phase phase_ = Phase::signedOut;
  std::optional<DeviceCodeResponse> code_;
  std::optional<Instant> codeExpiresAt_;
  std::int64_t pollInterval_ = 5;
  std::optional<std::string> orgId_, orgName_, role_, deviceId_;
  std::optional<PolicyDocument> document_;
  std::optional<Instant> lastSync_, lastHeartbeat_;
  std::optional<std::string> lastError_;
  std::optional<OrgNotice> notice_;
  bool busy_ = false;
  std::map<std::string, std::string> secretFingerprints_;
  Instant clock_;

  std::optional<DeviceIdentity> identity_;
  std::shared_ptr<OrgClient> client_;
  std::vector<OrgPublicKey> keys_;
  std::map<std::string, std::string> secrets_;
  std::optional<DeviceTokens> tokens_;
  bool started_ = false;
  bool ready_ = false;
  std::optional<std::string> vaultFailure_;
  std::vector<std::function<void()>> whenReady_;
  std::optional<ManagedState> lastApplied_;
  // Bumped by every wipe: work begun before it drops what it learns.
  std::uint64_t generation_ = 0;
  // Bumped whenever a poll loop or heartbeat loop is replaced or cancelled.
  std::uint64_t pollGeneration_ = 0;
  std::uint64_t beatGeneration_ = 0;
};

const char* phaseName(OrgManager::Phase phase);

}  // namespace qv::org
