#pragma once

// Keeps the settings record across runs: one JSON text under "quorvella.config.v1" in the user
// defaults, the earlier release's record copied over once, presenter tokens in the keychain.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Config.h"
#include "Shared/Foundation/ProcessEnvironment.h"

namespace qv {

class UserDefaults;

// Reads and writes one secret by account; an absent or empty value deletes it. `set` must not
// wait for the store (it runs on the main thread); `fetch`, when given, reads without blocking
// the caller's thread, else `get` serves (an in-memory store).
struct SecretStore {
  using Get = std::function<std::optional<std::string>(const std::string& account)>;
  using Set = std::function<void(const std::optional<std::string>& value, const std::string& account)>;
  using Fetch = std::function<QCoro::Task<std::optional<std::string>>(std::string account)>;
  SecretStore() = default;
  SecretStore(Get g, Set s, Fetch f = {}) : get(std::move(g)), set(std::move(s)), fetch(std::move(f)) {}
  Get get;
  Set set;
  Fetch fetch;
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
  // store last wrote; the record with empty "tokens" to the defaults.
  void save(const Config& config);

  // The token for a room: the record's own, else the one kept in the keychain.
  std::optional<std::string> presenterToken(const Config& config, const std::string& slug) const;
  // The same, the keychain read off the caller's thread.
  QCoro::Task<std::optional<std::string>> fetchPresenterToken(Config config, std::string slug) const;

  // Decodes stored text tolerantly; nothing when the text is not a JSON object.
  static std::optional<Config> decode(std::string_view text);

  static std::string tokenAccount(std::string_view slug);

 private:
  UserDefaults& defaults_;
  SecretStore secrets_;
  std::map<std::string, std::string> written_;  // slug to the token last handed to `set`
  bool loadedFresh_ = false;
};

// The keychain layer (one item per account under the application's service) as a secret store:
// writes on the keychain's writer thread, reads on its reader thread.
SecretStore keychainSecrets();

// Secrets a run handed to the keyring but quit before the keyring had stored: their accounts
// (never a secret), kept in the user defaults until the next launch tells the presenter.
namespace UnsavedSecrets {
inline constexpr std::string_view storageKey = "quorvella.keychain.unsaved.v1";
// Adds the accounts to those recorded before.
void record(UserDefaults& defaults, const std::vector<std::string>& accounts);
// The accounts recorded, in order; the record is removed.
std::vector<std::string> take(UserDefaults& defaults);
// What the presenter reads about them (headline, detail); none for no account.
std::optional<std::pair<std::string, std::string>> message(const std::vector<std::string>& accounts);
}  // namespace UnsavedSecrets

}  // namespace qv
