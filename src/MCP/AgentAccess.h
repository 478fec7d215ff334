#pragma once

// Who may call the MCP server and on whose behalf: agents on this computer without a token,
// agents on the private network with a bearer token the presenter made. Tokens are kept only
// as SHA-256 fingerprints (in the keychain); each token has a rate bucket, an address that
// keeps failing is locked out, and every call lands in the activity log. Main thread only.

#include <QFuture>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"

namespace qv {

class UserDefaults;

struct AgentAccessSettings {
  bool remoteEnabled = false;
  bool shareNotes = false;
  std::int64_t requestsPerMinute = 240;
  std::optional<std::uint16_t> port;
  bool operator==(const AgentAccessSettings&) const = default;

  static constexpr std::string_view storageKey = "quorvella.agents.v1";
  // Stored settings (discarded whole when a required key is missing), then the environment's
  // QUORVELLA_AGENT_REMOTE, _SHARE_NOTES and _RPM.
  static AgentAccessSettings load(UserDefaults& defaults, const std::map<std::string, std::string>& environment);
  void save(UserDefaults& defaults) const;
};
void to_json(json::Json& j, const AgentAccessSettings& v);
void from_json(const json::Json& j, AgentAccessSettings& v);  // strict

struct AgentToken {
  Uuid id;
  std::string name;
  Instant createdAt;
  std::optional<Instant> lastUsed;
  bool operator==(const AgentToken&) const = default;
};
// Dates as seconds since 2001-01-01, the stored form.
QV_JSON_DECLARE(AgentToken);

struct AgentPeer {
  enum class Scope { local, remote };
  Scope scope = Scope::local;
  std::string name;
  std::optional<Uuid> tokenID;
  std::string address;
  std::optional<std::string> clientName;
  bool operator==(const AgentPeer&) const = default;

  // "local", or the token id's text: the key of client names.
  std::string key() const { return tokenID ? tokenID->string() : "local"; }
  std::string displayName() const;
};

struct AgentActivity {
  Uuid id;
  Instant at;
  std::string agent;
  std::string address;
  std::string action;
  bool ok = true;
  std::string detail;
  bool operator==(const AgentActivity&) const = default;
};

struct AgentSeen {
  AgentPeer peer;
  Instant at;
  std::int64_t calls = 0;
  bool operator==(const AgentSeen&) const = default;
};

class AgentAccess : public QObject {
  Q_OBJECT
 public:
  struct Unauthorized {
    std::string message;
    bool operator==(const Unauthorized&) const = default;
  };
  struct RateLimited {
    std::int64_t retryAfter = 0;
    bool operator==(const RateLimited&) const = default;
  };
  using Denial = std::variant<Unauthorized, RateLimited>;
  using Decision = std::variant<AgentPeer, Denial>;

  struct Secrets {
    std::function<std::optional<std::string>(const std::string& account)> get;
    std::function<void(const std::optional<std::string>& value, const std::string& account)> set;
    // When given, the stored fingerprints are read through it, off the main thread, in place of `get`.
    std::function<QCoro::Task<std::optional<std::string>>(std::string account)> fetch = {};
  };

  struct Options {
    bool load = false;                   // true: keychain, user defaults and the environment token
    UserDefaults* defaults = nullptr;    // null: the standard user defaults
    std::optional<std::map<std::string, std::string>> environment;  // none: the process's
    Clock clock;                         // empty: the system clock
    std::optional<Secrets> secrets;      // none: the keychain when loading, else memory
  };

  static constexpr std::string_view tokensKey = "quorvella.agents.tokens.v1";
  static constexpr std::size_t activityLimit = 300;
  static constexpr std::size_t detailLimit = 200;
  static constexpr const char* missingToken =
      "Missing bearer token. Create one in Quorvella › Settings › Agents and send Authorization: Bearer <token>.";
  static constexpr const char* invalidToken = "Invalid or revoked token.";

  explicit AgentAccess(Options options, QObject* parent = nullptr);
  ~AgentAccess() override;

  // The process's one instance, loading from the keychain and user defaults.
  static AgentAccess& shared();
  // True when any environment variable begins with "QUORVELLA_" other than QUORVELLA_NO_MIC and
  // QUORVELLA_DEBUG_WINDOWS.
  static bool scripted();
  static bool scripted(const std::map<std::string, std::string>& environment);

  const AgentAccessSettings& settings() const { return settings_; }
  // Saves a changed value and runs onChange; an equal one does nothing.
  void setSettings(AgentAccessSettings next);
  const std::vector<AgentToken>& tokens() const { return tokens_; }
  const std::vector<AgentActivity>& activity() const { return activity_; }
  const std::string& remoteStatus() const { return remoteStatus_; }
  const std::optional<std::string>& remoteURL() const { return remoteURL_; }
  void setRemoteStatus(std::string text);
  void setRemoteURL(std::optional<std::string> url);
  const std::map<std::string, AgentSeen>& seen() const { return seen_; }

  std::function<void()> onChange;
  std::map<std::string, std::string> clientNames;

  Decision authorize(bool remote, const std::string& address, const std::optional<std::string>& authorization,
                     Instant now);
  void noteCall(const AgentPeer& peer, const std::string& action, bool ok, const std::string& detail);
  // A new token and its secret (shown once). Throws Err when no random bytes can be had.
  std::pair<AgentToken, std::string> createToken(const std::string& name);
  std::optional<std::string> rotate(const Uuid& id);
  void revoke(const Uuid& id);
  std::optional<AgentToken> verify(const std::string& secret) const;
  // Resumes once the stored tokens' fingerprints have been read (at once when they have).
  QCoro::Task<> tokensRead() const;
  // Peers whose last call is under 600 s old, newest first.
  std::vector<AgentSeen> connected() const;
  // An entry at the front of the log, trimmed to 300.
  void addActivity(std::string agent, std::string address, std::string action, bool ok, std::string detail);

  static std::string generateSecret();
  static std::string fingerprint(const std::string& secret);  // 32 bytes
  static std::string account(const Uuid& id) { return "agent-token." + id.string(); }

 signals:
  void settingsChanged();
  void tokensChanged();
  void activityChanged();
  void remoteStatusChanged();
  void remoteURLChanged();
  void seenChanged();

 private:
  QCoro::Task<> readFingerprints(std::vector<Uuid> ids,
                                 std::function<QCoro::Task<std::optional<std::string>>(std::string)> fetch);
  std::optional<std::int64_t> take(const std::string& key, Instant now);
  void persist();
  Instant now() const { return clock_(); }
  bool isScripted() const { return scripted(environment_); }

  UserDefaults* defaults_;
  std::map<std::string, std::string> environment_;
  Clock clock_;
  Secrets secrets_;
  bool persists_ = false;

  AgentAccessSettings settings_;
  std::vector<AgentToken> tokens_;
  std::vector<AgentActivity> activity_;
  std::string remoteStatus_ = "Off";
  std::optional<std::string> remoteURL_;
  std::map<std::string, AgentSeen> seen_;
  std::map<Uuid, std::string> hashes_;
  QFuture<void> fingerprintsRead_;
  struct Bucket {
    double tokens = 0;
    Instant at;
  };
  std::map<std::string, Bucket> buckets_;
  std::map<std::string, std::vector<Instant>> failures_;
};

// Seconds since 2001-01-01T00:00:00Z, the stored form of dates.
double secondsSince2001(Instant t);
Instant instantFromSecondsSince2001(double seconds);

}  // namespace qv
