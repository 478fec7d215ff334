/*
 * Keeps the settings record as JSON text in the user defaults, with room tokens split off into a
 * secret store, and works out where the account key comes from. What fetchPresenterToken learns
 * goes into written_ and unreadTokens_, and save consults both to decide which tokens to write, so
 * a fetch made earlier changes what a later save does. The UnsavedSecrets half keeps a second list
 * in the same kind of defaults: keyring writes that a run did not see finished. That list is built
 * by record, read by recorded, narrowed by stillUnsaved against the keyring's stamps, worded by
 * message and cleared by forget.
 */
#include "ConfigStore.h"

#include <unistd.h>

#include <algorithm>

#include "Enterprise/EnterpriseSettings.h"
#include "Link/QuickTunnel.h"
#include "MCP/AgentAccess.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Recap/Email/RecapEmailSettings.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Keychain.h"

namespace qv {

ConfigStore::ConfigStore() : ConfigStore(UserDefaults::standard(), keychainSecrets()) {}

// The defaults are held by reference and must outlive the store; the secret functions are moved
// in, and an empty one is tested for before each call.
ConfigStore::ConfigStore(UserDefaults& defaults, SecretStore secrets)
    : defaults_(defaults), secrets_(std::move(secrets)) {}

// Keychain::known nests two optionals: the outer is empty while the account has not been read, the
// inner when nothing is stored. value_or flattens them, so none from `get` can mean either;
// `unread` helps tell them apart.
SecretStore keychainSecrets() {
  // `get` answers from what this run knows (never asks the keyring); `fetch` reads off the main thread.
  return {[](const std::string& account) { return Keychain::known(account).value_or(std::nullopt); },
          [](const std::optional<std::string>& value, const std::string& account) {
            Keychain::setLater(value, account);
          },
          [](std::string account) { return Keychain::fetch(std::move(account)); },
          [](const std::string& account) { return Keychain::unreadBecause(account); }};
}

// The slug "main" gives "presenter-token:main". The prefix must stay equal to tokenPrefix below,
// or makerOf and describe no longer recognise room tokens; changing it also cuts off tokens
// already stored under the old accounts.
std::string ConfigStore::tokenAccount(std::string_view slug) { return "presenter-token:" + std::string(slug); }

std::optional<Config> ConfigStore::decode(std::string_view text) {
  try {
    return json::decodeText<Config>(text);
  } catch (const json::DecodingError&) {
    // Only a decoding error turns into none; an exception of another type goes on to the caller.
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
        // Read back from the defaults, so the rest of the load works on what was stored, as it
        // will at the next launch.
        stored = defaults_.string(storageKey);
      } else {
        stored = std::move(earlier);
      }
    }
  }
  // Set before the two early returns, so both a missing and an unreadable record leave it true;
  // only a successful decode clears it.
  loadedFresh_ = true;
  if (!stored) return fresh();
  std::optional<Config> config = decode(*stored);
  // Unreadable text is not erased here; it stays in the defaults until a save replaces it.
  if (!config) return fresh();
  loadedFresh_ = false;
  if (persist && !config->tokens.empty()) {
    // A record from an earlier version may hold presenter tokens in the clear.
    save(*config);
  }
  // save strips the tokens from its own copy, so the record returned here still carries them for
  // this run.
  return std::move(*config);
}

// The first record depends on the computer: its argument tells whether a tunnel program was found.
Config ConfigStore::fresh() { return Config::fresh(QuickTunnel::binary().has_value()); }

// Tokens go to the secret store first, the record without them second. Only slugs present in the
// record are visited, so dropping a slug from it deletes no secret.
void ConfigStore::save(const Config& config) {
  if (secrets_.set) {
    for (const auto& [slug, token] : config.tokens) {
      // A settings save with unchanged tokens causes no keyring writes: after "abc" was written
      // for a room, only a different token for it passes this test.
      auto it = written_.find(slug);
      if (it != written_.end() && it->second == token) continue;
      // The keyring may hold this room's token still: one made while it was locked is this run's.
      if (unreadTokens_.contains(slug)) continue;
      secrets_.set(token, tokenAccount(slug));
      // Notes what was handed over, not what was confirmed: `set` returns before the store has
      // finished.
      written_.insert_or_assign(slug, token);
    }
  }
  // The caller's record must keep its tokens for this run, so only a copy is emptied.
  Config copy = config;
  copy.tokens.clear();
  std::string text;
  try {
    text = json::dump(json::encode(copy));
  } catch (const std::exception&) {
    // When encoding fails, the record stored earlier stays as it was, though the tokens above have
    // already been handed over.
    return;
  }
  defaults_.set(storageKey, text);
}

// An empty secret counts as none stored. This only reads, leaving written_ and unreadTokens_ as
// they are.
std::optional<std::string> ConfigStore::presenterToken(const Config& config, const std::string& slug) const {
  if (auto it = config.tokens.find(slug); it != config.tokens.end()) return it->second;
  if (!secrets_.get) return std::nullopt;
  std::optional<std::string> token = secrets_.get(tokenAccount(slug));
  if (token && token->empty()) return std::nullopt;
  return token;
}

// The record and slug are taken by value because the coroutine may suspend and outlast the
// caller's arguments. The store itself must outlive the task, since both maps are changed after
// the wait. A token found in the record ends the call before either map is touched.
QCoro::Task<std::optional<std::string>> ConfigStore::fetchPresenterToken(Config config, std::string slug) const {
  if (auto it = config.tokens.find(slug); it != config.tokens.end()) co_return it->second;
  std::optional<std::string> token;
  const std::string account = tokenAccount(slug);
  if (secrets_.fetch)
    token = co_await secrets_.fetch(account);
  else if (secrets_.get)
    token = secrets_.get(account);
  if (token && token->empty()) token.reset();
  // The reason is asked for only when no token came back; a token in hand means the read worked.
  std::optional<std::string> unread = token || !secrets_.unread ? std::nullopt : secrets_.unread(account);
  if (unread) {
    // insert_or_assign reports true only for a new slug, so repeated fetches under a locked
    // keyring log once, while the reason is still refreshed.
    if (unreadTokens_.insert_or_assign(slug, *unread).second) {
      log("keychain: the presenter token of the room \"" + slug + "\" could not be read (" + *unread +
          "); the stored one is kept, and one made for this run is not written over it");
    }
  } else {
    // The read gave an answer, even if that answer was "none stored", so save may write this
    // room's token again.
    unreadTokens_.erase(slug);
    // What the keychain gave back needs no write when going live keeps it.
    if (token) written_.insert_or_assign(slug, *token);
  }
  co_return token;
}

std::optional<std::string> ConfigStore::tokenUnreadBecause(const std::string& slug) const {
  auto it = unreadTokens_.find(slug);
  if (it == unreadTokens_.end()) return std::nullopt;
  return it->second;
}

void ConfigStore::readAccountKeyFrom(std::function<std::optional<std::string>()> given,
                                     const Environment& environment, bool keychainUsed) {
  givenAccountKey_ = std::move(given);
  auto it = environment.find("QUORVELLA_ACCOUNT_KEY");
  // A variable that is set but empty counts as absent. The value is captured once here, whereas
  // the `given` reader is called again at each use.
  environmentAccountKey_ =
      it != environment.end() && !it->second.empty() ? std::optional(it->second) : std::nullopt;
  keychainUsed_ = keychainUsed;
}

// `decided` tells the callers whether to stop here. True with no key means the given reader had
// none, and the keychain must not be asked instead; false means the keychain item is next.
std::optional<std::string> ConfigStore::accountKeyOutsideKeychain(bool& decided) const {
  decided = true;
  if (givenAccountKey_) {
    std::optional<std::string> key = givenAccountKey_();
    // An empty key from the reader is none, yet still decided.
    if (key && key->empty()) return std::nullopt;
    return key;
  }
  // Runs without a keychain (scripted ones too) take it from the environment, for this run only.
  if (Keychain::disabled() || !keychainUsed_) {
    if (environmentAccountKey_) return environmentAccountKey_;
  }
  decided = false;
  return std::nullopt;
}

std::optional<std::string> ConfigStore::accountKey() const {
  bool decided = false;
  std::optional<std::string> key = accountKeyOutsideKeychain(decided);
  if (decided) return key;
  std::optional<std::optional<std::string>> known = Keychain::known(accountKeyAccount);
  // Three cases end as none: not read yet, read with nothing stored, and stored but empty.
  if (!known || (*known && (*known)->empty())) return std::nullopt;
  return *known;
}

std::optional<std::string> ConfigStore::accountKeyUnreadBecause() const {
  bool decided = false;
  (void)accountKeyOutsideKeychain(decided);
  // Once the key is settled outside the keychain, the state of the keyring explains nothing, so no
  // reason is given.
  return decided ? std::nullopt : Keychain::unreadBecause(accountKeyAccount);
}

QCoro::Task<std::optional<std::string>> ConfigStore::fetchAccountKey() const {
  bool decided = false;
  std::optional<std::string> key = accountKeyOutsideKeychain(decided);
  if (decided) co_return key;
  // Reached only when no other source decided; the choice is made before the wait and not looked
  // at again after it.
  key = co_await Keychain::fetch(std::string(accountKeyAccount));
  if (key && key->empty()) co_return std::nullopt;
  co_return key;
}

namespace UnsavedSecrets {

namespace {

constexpr std::string_view tokenPrefix = "presenter-token:";
constexpr std::string_view agentPrefix = "agent-token.";

// What the presenter does about an unsaved secret, by who made it.
enum class Maker { settings, relay, agent, org, other };

// Picks which counter message raises, and so which advice is given: "presenter-token:main" is
// relay, "account-key" is settings. An account that matches nothing is other, which message counts
// together with settings.
Maker makerOf(const std::string& account) {
  if (account.starts_with(orgPrefix)) return Maker::org;
  if (account.starts_with(tokenPrefix)) return Maker::relay;
  if (account.starts_with(agentPrefix)) return Maker::agent;
  if (account == "join-wifi-password" || account == "account-key") return Maker::settings;
  for (EmailSecret secret : EmailSecrets::all)
    if (account == EmailSecrets::account(secret)) return Maker::settings;
  if (account.starts_with("provider-")) return Maker::settings;
  return Maker::other;
}

// The secret as the presenter knows it.
std::string describe(const std::string& account,
                     const std::function<std::optional<std::string>(const std::string&)>& agentName) {
  if (account.starts_with(orgPrefix)) {
    const std::string key = account.substr(orgPrefix.size());
    if (key == "state") return "this computer's organization enrolment";
    if (key == "device-key") return "this computer's organization signing key";
    if (key == "tokens") return "this computer's organization sign-in";
    // 7 is the length of "secret.", so "org:secret.wiki" is shown as "wiki".
    if (key.starts_with("secret.")) return "the organization's key \u201C" + key.substr(7) + "\u201D";
    return "an organization setting";
  }
  if (account == "join-wifi-password") return "the Wi-Fi password of the join card";
  if (account == "account-key") return "the account key of your branded links";
  if (account.starts_with(tokenPrefix))
    return "the presenter token of the room \u201C" + account.substr(tokenPrefix.size()) + "\u201D";
  if (account.starts_with(agentPrefix)) {
    // The lookup may be an empty function, or may not know the token; either way the text falls
    // back to one without a name.
    std::optional<std::string> name = agentName ? agentName(account) : std::nullopt;
    return name ? "the fingerprint of the agent token \u201C" + *name + "\u201D"
                : "the fingerprint of an agent token";
  }
  for (EmailSecret secret : EmailSecrets::all)
    if (account == EmailSecrets::account(secret)) return "the " + std::string(EmailSecrets::name(secret));
  // Speech providers are tried first, so an account that served both kinds would be described as a
  // speech key.
  for (SpeechProviderKind kind : allSpeechProviderKinds())
    if (keychainAccount(kind) == account) return "the " + displayName(kind) + " speech key";
  for (TranslationProviderKind kind : allTranslationProviderKinds())
    if (keychainAccount(kind) == account) return "the " + displayName(kind) + " translation key";
  // An unrecognised account is described without showing its raw name.
  return "a secret of Quorvella";
}

std::string listed(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with "and", the ones between with commas: three names give "a, b and
    // c", two give "a and b". An empty list gives empty text.
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

// These three field names are the ones decoded looks for; change them together, or entries already
// stored lose their meaning.
nlohmann::json encoded(const Unsaved& u) {
  return nlohmann::json{{"account", u.account}, {"removal", u.removal}, {"since", u.since}};
}

std::optional<Unsaved> decoded(const nlohmann::json& j) {
  if (j.is_string()) return Unsaved{j.get<std::string>(), false, 0};  // the earlier form: accounts only
  if (!j.is_object() || !j.contains("account") || !j["account"].is_string()) return std::nullopt;
  // Starts from the defaults, so a missing or mistyped "removal" or "since" does not lose the
  // entry.
  Unsaved u{j["account"].get<std::string>(), false, 0};
  if (auto r = j.find("removal"); r != j.end() && r->is_boolean()) u.removal = r->get<bool>();
  // A negative or fractional time is ignored and leaves 0, which stillUnsaved never accepts as
  // proof that a write arrived.
  if (auto t = j.find("since"); t != j.end() && t->is_number_unsigned()) u.since = t->get<std::uint64_t>();
  return u;
}

std::vector<Unsaved> stored(UserDefaults& defaults) {
  std::vector<Unsaved> all;
  // Unqualified storageKey is the one of UnsavedSecrets here, not ConfigStore's. A value that is
  // not an array reads as an empty list, and entries that don't decode are skipped, so the next
  // rewrite drops them.
  if (std::optional<nlohmann::json> list = defaults.value(storageKey); list && list->is_array()) {
    for (const nlohmann::json& j : *list)
      if (std::optional<Unsaved> u = decoded(j)) all.push_back(std::move(*u));
  }
  return all;
}

}  // namespace

void record(UserDefaults& defaults, const std::vector<Unsaved>& left) {
  if (left.empty()) return;
  std::vector<Unsaved> all = stored(defaults);
  for (const Unsaved& u : left) {
    // Removing before adding keeps one entry per account and moves it to the end: A, B with a new
    // A becomes B, A. It also merges repeats within `left`.
    std::erase_if(all, [&](const Unsaved& earlier) { return earlier.account == u.account; });
    all.push_back(u);
  }
  nlohmann::json list = nlohmann::json::array();
  for (const Unsaved& u : all) list.push_back(encoded(u));
  defaults.set(storageKey, list);
}

std::vector<Unsaved> recorded(UserDefaults& defaults) {
  if (!defaults.value(storageKey)) return {};
  return stored(defaults);
}

void forget(UserDefaults& defaults, const std::vector<Unsaved>& told) {
  if (!defaults.value(storageKey)) return;
  std::vector<Unsaved> all = stored(defaults);
  // Compares whole entries, not just accounts: being told of "account-key" given up at 100 leaves
  // an entry for "account-key" given up at 200 in the list.
  std::erase_if(all, [&](const Unsaved& u) { return std::find(told.begin(), told.end(), u) != told.end(); });
  if (all.empty()) {
    // An emptied list takes its key with it, so the defaults hold no empty array.
    defaults.remove(storageKey);
    return;
  }
  nlohmann::json list = nlohmann::json::array();
  for (const Unsaved& u : all) list.push_back(encoded(u));
  defaults.set(storageKey, list);
}

std::vector<Unsaved> stillUnsaved(
    std::vector<Unsaved> left,
    const std::function<SystemKeyring::Stamp(const std::string& account)>& changedAt) {
  using Status = SystemKeyring::Status;
  // Drops the entries the keyring did carry out. The stamp is asked once per entry, so the time
  // taken grows with the list.
  std::erase_if(left, [&](const Unsaved& u) {
    const SystemKeyring::Stamp stamp = changedAt(u.account);
    // Only a definite "not found" proves a removal; any other status keeps the entry.
    if (u.removal) return stamp.status == Status::notFound;
    // Changed after the run gave up waiting: the keyring took the write once the run had ended.
    return stamp.status == Status::ok && stamp.changedAt && u.since > 0 && *stamp.changedAt > u.since;
  });
  return left;
}

// Works in two steps: each entry is described and counted by maker in either the unsaved or the
// kept group, then each group that isn't empty gets its sentence, followed by advice for the
// counters above zero.
std::optional<std::pair<std::string, std::string>> message(
    const std::vector<Unsaved>& left,
    const std::function<std::optional<std::string>(const std::string&)>& agentName) {
  if (left.empty()) return std::nullopt;
  std::vector<std::string> unsaved;
  std::vector<std::string> kept;
  int again = 0;
  int tokens = 0;
  int agents = 0;
  int keptElsewhere = 0;
  int revoked = 0;
  int org = 0;
  int orgKept = 0;
  for (const Unsaved& u : left) {
    const Maker maker = makerOf(u.account);
    if (u.removal) {
      kept.push_back(describe(u.account, agentName));
      if (maker == Maker::agent)
        ++revoked;
      else if (maker == Maker::org)
        ++orgKept;
      else
        ++keptElsewhere;
      // A removal belongs to the kept group only and must not reach the counters for lost writes.
      continue;
    }
    unsaved.push_back(describe(u.account, agentName));
    if (maker == Maker::relay)
      ++tokens;
    else if (maker == Maker::agent)
      ++agents;
    else if (maker == Maker::org)
      ++org;
    else
      ++again;
  }
  std::string detail;
  if (!unsaved.empty()) {
    const bool one = unsaved.size() == 1;
    detail = "Quorvella quit before the keyring had stored " + listed(unsaved) + ", so " +
             (one ? "it is" : "they are") + " not saved.";
    // `again` counts only what can be typed in again, so its "it" or "them" can differ from the
    // sentence before: one speech key and one room token give "they are not saved", then "Enter it
    // again".
    if (again > 0) detail += std::string(" Enter ") + (again == 1 ? "it" : "them") + " again in Settings.";
    if (tokens > 0) detail += " Going live uses the token stored before, or makes a new one.";
    if (org > 0)
      detail += " If Settings \u203A Organization shows this computer signed out, sign in to the organization again.";
    if (agents > 0) {
      detail += agents == 1
                    ? " Its agent can't connect with that token: give it a new one with Rotate in Settings "
                      "\u203A Agents."
                    : " Their agents can't connect with those tokens: give each a new one with Rotate in "
                      "Settings \u203A Agents.";
    }
  }
  if (!kept.empty()) {
    const bool one = kept.size() == 1;
    if (!detail.empty()) detail += " ";
    detail += "Quorvella quit before the keyring had removed " + listed(kept) + ", so " +
              (one ? "it is" : "they are") + " still stored in the keyring.";
    if (keptElsewhere > 0)
      detail += std::string(" Remove ") + (keptElsewhere == 1 ? "it" : "them") + " again in Settings.";
    if (orgKept > 0) detail += " Sign out of the organization again in Settings \u203A Organization.";
    if (revoked > 0)
      detail += revoked == 1 ? " The revoked token stays revoked." : " The revoked tokens stay revoked.";
  }
  // Counts both groups, but is used only when one of them is empty; a mix has its own headline.
  const bool one = left.size() == 1;
  std::string headline;
  if (kept.empty())
    headline = one ? "A secret was not saved." : "Some secrets were not saved.";
  else if (unsaved.empty())
    headline = one ? "A secret was not removed." : "Some secrets were not removed.";
  else
    headline = "Some secrets were not saved or removed.";
  return std::pair{headline, detail};
}

}  // namespace UnsavedSecrets

}  // namespace qv
