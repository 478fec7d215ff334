#include "ConfigStore.h"

#include <unistd.h>

#include <algorithm>

#include "Link/QuickTunnel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Keychain.h"

namespace qv {

ConfigStore::ConfigStore() : ConfigStore(UserDefaults::standard(), keychainSecrets()) {}

ConfigStore::ConfigStore(UserDefaults& defaults, SecretStore secrets)
    : defaults_(defaults), secrets_(std::move(secrets)) {}

SecretStore keychainSecrets() {
  // `get` answers from what this run knows (never asks the keyring); `fetch` reads off the main thread.
  return {[](const std::string& account) { return Keychain::known(account).value_or(std::nullopt); },
          [](const std::optional<std::string>& value, const std::string& account) { Keychain::setLater(value, account); },
          [](std::string account) { return Keychain::fetch(std::move(account)); }};
}

std::string ConfigStore::tokenAccount(std::string_view slug) { return "presenter-token:" + std::string(slug); }

std::optional<Config> ConfigStore::decode(std::string_view text) {
  try {
    return json::decodeText<Config>(text);
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

Config ConfigStore::load(bool persist) {
  std::optional<std::string> stored = defaults_.string(storageKey);
  if (!stored) {
    UserDefaults legacy(legacySuite);
    if (std::optional<std::string> earlier = legacy.string(legacyKey)) {
      if (persist) {
        defaults_.set(storageKey, *earlier);
        stored = defaults_.string(storageKey);
      } else {
        stored = std::move(earlier);
      }
    }
  }
  loadedFresh_ = true;
  if (!stored) return fresh();
  std::optional<Config> config = decode(*stored);
  if (!config) return fresh();
  loadedFresh_ = false;
  if (persist && !config->tokens.empty()) {
    // A record from an earlier version may hold presenter tokens in the clear.
    save(*config);
  }
  return std::move(*config);
}

Config ConfigStore::fresh() { return Config::fresh(QuickTunnel::binary().has_value()); }

void ConfigStore::save(const Config& config) {
  if (secrets_.set) {
    for (const auto& [slug, token] : config.tokens) {
      auto it = written_.find(slug);
      if (it != written_.end() && it->second == token) continue;
      secrets_.set(token, tokenAccount(slug));
      written_.insert_or_assign(slug, token);
    }
  }
  Config copy = config;
  copy.tokens.clear();
  std::string text;
  try {
    text = json::dump(json::encode(copy));
  } catch (const std::exception&) {
    return;
  }
  defaults_.set(storageKey, text);
}

std::optional<std::string> ConfigStore::presenterToken(const Config& config, const std::string& slug) const {
  if (auto it = config.tokens.find(slug); it != config.tokens.end()) return it->second;
  if (!secrets_.get) return std::nullopt;
  std::optional<std::string> token = secrets_.get(tokenAccount(slug));
  if (token && token->empty()) return std::nullopt;
  return token;
}

QCoro::Task<std::optional<std::string>> ConfigStore::fetchPresenterToken(Config config, std::string slug) const {
  if (auto it = config.tokens.find(slug); it != config.tokens.end()) co_return it->second;
  std::optional<std::string> token;
  if (secrets_.fetch) token = co_await secrets_.fetch(tokenAccount(slug));
  else if (secrets_.get) token = secrets_.get(tokenAccount(slug));
  if (token && token->empty()) co_return std::nullopt;
  co_return token;
}

namespace UnsavedSecrets {

namespace {

constexpr std::string_view tokenPrefix = "presenter-token:";

// The secret as the presenter knows it.
std::string describe(const std::string& account) {
  if (account == "join-wifi-password") return "the Wi-Fi password of the join card";
  if (account == "account-key") return "the account key of your branded links";
  if (account.starts_with(tokenPrefix))
    return "the presenter token of the room \u201C" + account.substr(tokenPrefix.size()) + "\u201D";
  return "the secret \u201C" + account + "\u201D";
}

}  // namespace

void record(UserDefaults& defaults, const std::vector<std::string>& accounts) {
  if (accounts.empty()) return;
  std::vector<std::string> all;
  if (std::optional<nlohmann::json> stored = defaults.value(storageKey); stored && stored->is_array()) {
    for (const nlohmann::json& a : *stored)
      if (a.is_string()) all.push_back(a.get<std::string>());
  }
  for (const std::string& a : accounts)
    if (std::find(all.begin(), all.end(), a) == all.end()) all.push_back(a);
  defaults.set(storageKey, all);
}

std::vector<std::string> take(UserDefaults& defaults) {
  std::vector<std::string> accounts;
  std::optional<nlohmann::json> stored = defaults.value(storageKey);
  if (!stored) return accounts;
  if (stored->is_array()) {
    for (const nlohmann::json& a : *stored)
      if (a.is_string()) accounts.push_back(a.get<std::string>());
  }
  defaults.remove(storageKey);
  return accounts;
}

std::optional<std::pair<std::string, std::string>> message(const std::vector<std::string>& accounts) {
  if (accounts.empty()) return std::nullopt;
  std::string list;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (i > 0) list += i + 1 == accounts.size() ? " and " : ", ";
    list += describe(accounts[i]);
  }
  const bool one = accounts.size() == 1;
  const auto tokens = std::count_if(accounts.begin(), accounts.end(), [](const std::string& a) {
    return a.starts_with(tokenPrefix);
  });
  const auto others = static_cast<std::ptrdiff_t>(accounts.size()) - tokens;
  std::string detail = "Quorvella quit before the keyring had stored " + list + ", so " +
                       (one ? "it is" : "they are") + " not saved.";
  if (others > 0) detail += std::string(" Enter ") + (others == 1 ? "it" : "them") + " again in Settings.";
  if (tokens > 0) detail += " A new presenter token is made when you go live.";
  return std::pair{std::string(one ? "A secret was not saved." : "Some secrets were not saved."), detail};
}

}  // namespace UnsavedSecrets

}  // namespace qv
