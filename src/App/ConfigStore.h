#pragma once

// Keeps the settings record across runs: one JSON text under "quorvella.config.v1" in the user
// defaults, the earlier release's record copied over once, presenter tokens in the keychain.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Config.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Foundation/ProcessEnvironment.h"

namespace qv {

class UserDefaults;

// Reads and writes one secret by account; an absent or empty value deletes it. `set` must not
// wait for the store (it runs on the main thread); `fetch`, when given, reads without blocking
// the caller's thread, else `get` serves (an in-memory store). `unread`, when given, says why the
// account's last read left its secret unknown (a locked keyring): none stored is then not known.
struct SecretStore {
  using Get = std::function<std::optional<std::string>(const std::string& account)>;
  using Set = std::function<void(const std::optional<std::string>& value, const std::string& account)>;
  using Fetch = std::function<QCoro::Task<std::optional<std::string>>(std::string account)>;
  using Unread = std::function<std::optional<std::string>(const std::string& account)>;
  SecretStore() = default;
  SecretStore(Get g, Set s, Fetch f = {}, Unread u = {})
      : get(std::move(g)), set(std::move(s)), fetch(std::move(f)), unread(std::move(u)) {}
  Get get;
  Set set;
  Fetch fetch;
  Unread unread;
};

class ConfigStore {
 public:
  static constexpr std::string_view storageKey = "quorvella.config.v1";
  static constexpr std::string_view legacySuite = "dev.nevesk.presenter";
  static constexpr std::string_view legacyKey = "nevesk.config.v1";

  // The application's settings in the standard user defaults, tokens in the keychain.
  ConfigStore();
  ConfigStore(UserDefaults& defaults, SecretStore secrets);

  // The stored record, the earlier release's record copied over first when none is stored; the
  // defaults when nothing decodes. With persist false (a scripted run) nothing is written: the
  // earlier record is used in memory only. With persist true a record that still holds
  // presenter tokens in the clear is saved at once, so they move to the keychain.
  Config load(bool persist);
  // What `load` gives when nothing is stored: the first launch's record on this computer.
  static Config fresh();
  // Whether the last `load` found no record it could read (a first launch).
  bool loadedFresh() const { return loadedFresh_; }

  // Tokens to the keychain, one account per slug, each only when it differs from what this
  // store last wrote; the record with empty "tokens" to the defaults. A room whose stored token
  // could not be read (the keyring locked) keeps it: a token made meanwhile is not written over.
  void save(const Config& config);

  // The token for a room: the record's own, else the one kept in the keychain.
  std::optional<std::string> presenterToken(const Config& config, const std::string& slug) const;
  // The same, the keychain read off the caller's thread.
  QCoro::Task<std::optional<std::string>> fetchPresenterToken(Config config, std::string slug) const;
  // Why the room's stored token went unread at its last fetch ("The keyring is locked"); none
  // when that fetch read it, or found none stored.
  std::optional<std::string> tokenUnreadBecause(const std::string& slug) const;

  // The account key of the maker's hosted services, never logged: `given` when the model was
  // handed a reader (read anew before each use); else, for a run without the keychain (switched
  // off, or one that keeps no settings: `keychainUsed` false), the environment's
  // QUORVELLA_ACCOUNT_KEY for that run only; else the keychain item `accountKeyAccount`.
  void readAccountKeyFrom(std::function<std::optional<std::string>()> given, const Environment& environment,
                          bool keychainUsed);
  // The account key as far as known now; never a wait on the keyring here, nor a read (views ask
  // at each paint): what the launch's read-ahead or a go-live found, none while nothing has.
  std::optional<std::string> accountKey() const;
  // The same, read off the main thread when the keyring has not given it yet; for a presenter's
  // action (after `Keychain::askAgain` when it may show the unlock prompt again).
  QCoro::Task<std::optional<std::string>> fetchAccountKey() const;
  // Why the keyring has not given the account key ("The keyring is locked"), when that is why
  // none is known.
  std::optional<std::string> accountKeyUnreadBecause() const;

  // Decodes stored text tolerantly; nothing when the text is not a JSON object.
  static std::optional<Config> decode(std::string_view text);

  static std::string tokenAccount(std::string_view slug);
  static constexpr std::string_view accountKeyAccount = "account-key";

 private:
  std::optional<std::string> accountKeyOutsideKeychain(bool& decided) const;

  UserDefaults& defaults_;
  SecretStore secrets_;
  // Slug to the token last handed to `set`, or read from the keychain: what it holds already.
  mutable std::map<std::string, std::string> written_;
  // Slugs whose stored token went unread at its fetch, with why; not written over this run.
  mutable std::map<std::string, std::string> unreadTokens_;
  bool loadedFresh_ = false;
  std::function<std::optional<std::string>()> givenAccountKey_;
  std::optional<std::string> environmentAccountKey_;
  bool keychainUsed_ = true;
};

// The keychain layer (one item per account under the application's service) as a secret store:
// writes on the keychain's writer thread, reads on its reader thread.
SecretStore keychainSecrets();

// Secrets a run handed to the keyring but quit before the keyring had stored (or removed): their
// accounts (never a secret), kept in the user defaults until the next launch tells the presenter.
namespace UnsavedSecrets {
inline constexpr std::string_view storageKey = "quorvella.keychain.unsaved.v1";
// Before the key of an organization vault's item (its own keyring service) in `account`.
inline constexpr std::string_view orgPrefix = "org:";
struct Unsaved {
  std::string account;
  bool removal = false;     // the write would have removed the secret
  std::uint64_t since = 0;  // when the run gave up waiting, seconds since 1970 (0: unknown)
  bool operator==(const Unsaved&) const = default;
};
// Adds the writes to those recorded before (a later one of an account replaces the earlier).
void record(UserDefaults& defaults, const std::vector<Unsaved>& left);
// The writes recorded, in order; the record stays until `forget`.
std::vector<Unsaved> recorded(UserDefaults& defaults);
// Takes these writes out of the record once the presenter has been told (a quit or a crash
// before that leaves them for the next launch); writes recorded since stay.
void forget(UserDefaults& defaults, const std::vector<Unsaved>& told);
// The writes the keyring did not take after all: a write whose item was not changed after the
// run gave up, a removal whose item is still there, and each one the keyring can't tell of.
// `changedAt` is the keyring's stamp of an account's item; it may take seconds.
std::vector<Unsaved> stillUnsaved(
    std::vector<Unsaved> left,
    const std::function<SystemKeyring::Stamp(const std::string& account)>& changedAt);
// What the presenter reads about them (headline, detail); none for none. `agentName` gives the
// name of an agent token by the account of its fingerprint, when known.
std::optional<std::pair<std::string, std::string>> message(
    const std::vector<Unsaved>& left,
    const std::function<std::optional<std::string>(const std::string& account)>& agentName = {});
}  // namespace UnsavedSecrets

}  // namespace qv
