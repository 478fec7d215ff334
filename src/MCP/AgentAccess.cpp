/*
 * Decides who may call the server, and keeps the tokens, limits and logs behind that decision. A
 * remote request passes the lockout for its address, then the bearer token check against the
 * fingerprints, then that token's rate bucket; a local one skips all three. The token list and the
 * fingerprints are separate stores joined by id, so creating, rotating and revoking must keep both
 * in step. With loading on, fingerprints may arrive after construction, and callers that need them
 * await tokensRead() first.
 */
#include "MCP/AgentAccess.h"

#include <QPointer>
#include <QPromise>
#include <QtGlobal>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

#include "App/ConfigStore.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Keychain.h"
#include "Shared/Presentation.h"

namespace qv {

namespace {

constexpr double referenceDate = 978'307'200;  // 2001-01-01T00:00:00Z in seconds since 1970
// Both windows are in seconds. Ten failures within 300 s lock an address out.
constexpr double failureWindow = 300;
constexpr std::size_t failureLimit = 10;
constexpr double recentWindow = 600;

// White space and line breaks at both ends.
std::string trimAll(std::string_view s) { return std::string(trimmedOf(s, " \t\n\r\v\f")); }

// White space other than line breaks at both ends.

std::optional<std::string> fromHex(const std::string& text) {
  // Two digits make one byte, so an odd length can't be a whole value. "4a" gives 4 * 16 + 10 =
  // 74.
  if (text.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[i + std::size_t(k)];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      value = value * 16 + d;
    }
    out.push_back(char(value));
  }
  return out;
}

// Checks every character before converting, because stoll alone would accept "12abc" as 12 and
// skip leading spaces. A number too large for 64 bits makes it throw, which also gives none.
std::optional<std::int64_t> decimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  try {
    return std::stoll(text);
  } catch (...) {
    return std::nullopt;
  }
}

// A stored data value: JSON text, or (from a hand-edited file) the value itself.
std::optional<json::Json> storedJson(UserDefaults& defaults, std::string_view key) {
  auto v = defaults.value(key);
  if (!v) return std::nullopt;
  if (v->is_string()) {
    try {
      return json::parse(v->get<std::string>());
    } catch (...) {
      return std::nullopt;
    }
  }
  // Anything that isn't a string is passed on unparsed; the caller's decoding decides whether it
  // fits.
  return v;
}

}  // namespace

// 978307260 s since 1970 is 60 s here.
double secondsSince2001(Instant t) { return secondsSince1970(t) - referenceDate; }
Instant instantFromSecondsSince2001(double seconds) { return instantFromSecondsSince1970(seconds + referenceDate); }

// ---- records --------------------------------------------------------------------------------

namespace {

// A port, stored as an unsigned integer.
struct Port {
  json::Json write(std::uint16_t port) const { return port; }
  void read(const json::Json& j, std::uint16_t& out) const {
    // The unsigned check turns away negative and fractional numbers before the range check, so the
    // cast below can't wrap.
    if (!j.is_number_unsigned() || j.get<std::uint64_t>() > 65535) throw json::DecodingError("", "is not a port");
    out = static_cast<std::uint16_t>(j.get<std::uint64_t>());
  }
};

// A time stored as seconds since 2001, always with a fraction's form.
struct Seconds2001 {
  json::Json write(Instant t) const { return json::Json(secondsSince2001(t)); }
  void read(const json::Json& j, Instant& out) const {
    if (!j.is_number()) throw json::DecodingError("", "is not a date");
    out = instantFromSecondsSince2001(j.get<double>());
  }
};

}  // namespace

QV_JSON_FRESH_CODING(AgentAccessSettings,
    req("remoteEnabled", &R::remoteEnabled),
    req("shareNotes", &R::shareNotes),
    req("requestsPerMinute", &R::requestsPerMinute, json::Integer{}),
    opt("port", &R::port, Port{}))

AgentAccessSettings AgentAccessSettings::load(UserDefaults& defaults,
                                              const std::map<std::string, std::string>& environment) {
  // Three layers, later ones winning: the defaults, the stored value, the environment. A stored
  // value that can't be decoded counts as none, so startup goes on with the defaults.
  AgentAccessSettings s;
  if (auto stored = storedJson(defaults, storageKey)) {
    try {
      s = stored->get<AgentAccessSettings>();
    } catch (...) {
      s = {};
    }
  }
  // A variable that is present decides by itself: any text but "1" turns the setting off, even if
  // it was stored as on.
  if (auto it = environment.find("QUORVELLA_AGENT_REMOTE"); it != environment.end()) s.remoteEnabled = it->second == "1";
  if (auto it = environment.find("QUORVELLA_AGENT_SHARE_NOTES"); it != environment.end())
    s.shareNotes = it->second == "1";
  // Text that isn't a whole number leaves the earlier value. Zero and negative numbers are
  // accepted here, and take() raises them to a rate of one a minute.
  if (auto it = environment.find("QUORVELLA_AGENT_RPM"); it != environment.end())
    if (auto n = decimal(it->second)) s.requestsPerMinute = *n;
  return s;
}

void AgentAccessSettings::save(UserDefaults& defaults) const { defaults.set(storageKey, json::dump(json::Json(*this))); }

QV_JSON_FRESH_CODING(AgentToken,
    req("id", &R::id),
    req("name", &R::name),
    req("createdAt", &R::createdAt, Seconds2001{}),
    opt("lastUsed", &R::lastUsed, Seconds2001{}))

std::string AgentPeer::displayName() const {
  const std::string client = clientName ? trimAll(*clientName) : std::string();
  // For the name "Laptop", the client "laptop" adds nothing, while "editor" gives "Laptop
  // (editor)".
  if (client.empty() || asciiLowercased(client) == asciiLowercased(name)) return name;
  return name + " (" + client + ")";
}

// ---- access ---------------------------------------------------------------------------------

AgentAccess::AgentAccess(Options options, QObject* parent)
    : QObject(parent),
      defaults_(options.defaults ? options.defaults : &UserDefaults::standard()),
      environment_(options.environment ? *options.environment : processEnvironment()),
      clock_(options.clock ? options.clock : systemClock()) {
  // Settings are read whether or not options.load is set; that flag governs only tokens and
  // secrets.
  settings_ = AgentAccessSettings::load(*defaults_, environment_);
  if (options.load) {
    secrets_ = options.secrets ? *options.secrets
                               : Secrets{[](const std::string& a) { return Keychain::known(a).value_or(std::nullopt); },
                                         [](const std::optional<std::string>& v, const std::string& a) {
                                           Keychain::setLater(v, a);
                                         },
                                         [](std::string a) { return Keychain::fetch(std::move(a)); }};
    persists_ = true;
    // A scripted run starts without the user's stored tokens, and persist() has the same check, so
    // it doesn't overwrite their list either.
    if (!isScripted()) {
      if (auto stored = storedJson(*defaults_, tokensKey)) {
        try {
          tokens_ = stored->get<std::vector<AgentToken>>();
        } catch (...) {
          tokens_.clear();
        }
        // The list is available at once, but with an asynchronous reader verify() matches none of
        // these tokens until their fingerprints arrive.
        if (secrets_.fetch) {
          std::vector<Uuid> ids;
          for (const AgentToken& t : tokens_) ids.push_back(t.id);
          readFingerprints(std::move(ids), secrets_.fetch);
        } else {
          // A fingerprint that is absent, not hex or not 32 bytes long is skipped: the token stays
          // listed but can't be verified.
          for (const AgentToken& t : tokens_)
            if (auto hex = secrets_.get(account(t.id)))
              if (auto bytes = fromHex(*hex); bytes && bytes->size() == 32) hashes_[t.id] = *bytes;
        }
      }
    }
    const auto token = environment_.find("QUORVELLA_E2E_AGENT_TOKEN");
    // Accepted only with the keychain disabled and at least 24 bytes of secret. The variable's own
    // prefix makes the run scripted, so this token is never written to the user defaults.
    if (Keychain::disabled() && token != environment_.end() && token->second.size() >= 24) {
      const auto name = environment_.find("QUORVELLA_E2E_AGENT_NAME");
      AgentToken t{Uuid::random(), name != environment_.end() ? name->second : "e2e agent", now(), std::nullopt};
      hashes_[t.id] = fingerprint(token->second);
      tokens_.push_back(t);
    }
  } else {
    // Shared by both functions, so what one stores the other finds, and it lives as long as either
    // of them.
    auto memory = std::make_shared<std::map<std::string, std::string>>();
    secrets_ = options.secrets
                   ? *options.secrets
                   : Secrets{[memory](const std::string& a) -> std::optional<std::string> {
                               auto it = memory->find(a);
                               if (it == memory->end()) return std::nullopt;
                               return it->second;
                             },
                             [memory](const std::optional<std::string>& v, const std::string& a) {
                               if (v) (*memory)[a] = *v;
                               else memory->erase(a);
                             }};
  }
}

AgentAccess::~AgentAccess() = default;

QCoro::Task<> AgentAccess::readFingerprints(std::vector<Uuid> ids,
                                            std::function<QCoro::Task<std::optional<std::string>>(std::string)> fetch) {
  // Leaves the future invalid, which tokensRead() takes as nothing to wait for.
  if (ids.empty()) co_return;
  auto promise = std::make_shared<QPromise<void>>();
  // This part runs before the first suspension, so the future is already in place when the
  // constructor returns and no early caller of tokensRead() can miss it.
  promise->start();
  fingerprintsRead_ = promise->future();
  std::vector<std::string> accounts;
  for (const Uuid& id : ids) accounts.push_back(account(id));
  Keychain::prefetch(accounts);
  // The object may be destroyed during an await, so the pointer is tested after each one before
  // any member is touched.
  QPointer<AgentAccess> self(this);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::optional<std::string> hex = co_await fetch(accounts[i]);
    // Dropping the unfinished promise cancels and finishes its future, so waiters are not left
    // hanging.
    if (!self) co_return;
    // A token revoked or rotated meanwhile keeps what this run made of it.
    const bool listed = std::any_of(tokens_.begin(), tokens_.end(), [&](const AgentToken& t) { return t.id == ids[i]; });
    if (!listed || hashes_.contains(ids[i]) || !hex) continue;
    if (auto bytes = fromHex(*hex); bytes && bytes->size() == 32) hashes_[ids[i]] = *bytes;
  }
  promise->finish();
}

QCoro::Task<> AgentAccess::tokensRead() const {
  if (!fingerprintsRead_.isValid() || fingerprintsRead_.isFinished()) co_return;
  // A copy in the coroutine's frame, so the wait doesn't depend on the member.
  QFuture<void> read = fingerprintsRead_;
  co_await read;
}

AgentAccess& AgentAccess::shared() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static AgentAccess* instance = new AgentAccess(Options{true, nullptr, std::nullopt, {}, std::nullopt});
  return *instance;
}

bool AgentAccess::scripted(const std::map<std::string, std::string>& environment) {
  for (const auto& [name, value] : environment) {
    (void)value;
    if (name.rfind("QUORVELLA_", 0) == 0 && name != "QUORVELLA_NO_MIC" && name != "QUORVELLA_DEBUG_WINDOWS") return true;
  }
  return false;
}

bool AgentAccess::scripted() { return scripted(processEnvironment()); }

void AgentAccess::setSettings(AgentAccessSettings next) {
  // Stopping at an equal value keeps signals, saving and onChange for real changes. onChange comes
  // last, so it sees the new value already stored, except in a scripted run, which keeps it in
  // memory.
  if (next == settings_) return;
  settings_ = std::move(next);
  emit settingsChanged();
  if (!isScripted()) settings_.save(*defaults_);
  if (onChange) onChange();
}

void AgentAccess::setRemoteStatus(std::string text) {
  assignIfChanged(remoteStatus_, std::move(text), this, &AgentAccess::remoteStatusChanged);
}

void AgentAccess::setRemoteURL(std::optional<std::string> url) {
  assignIfChanged(remoteURL_, std::move(url), this, &AgentAccess::remoteURLChanged);
}

std::string AgentAccess::generateSecret() {
  // randomBytes throws when the system has no random bytes to give: no token then.
  return "qvt_" + crypto::toBase64Url(crypto::randomBytes(32));
}

// The raw digest is what gets compared. For the secret store it becomes 64 hex digits, and
// fromHex() turns it back at the next start.
std::string AgentAccess::fingerprint(const std::string& secret) { return crypto::sha256(secret); }

void AgentAccess::addActivity(std::string agent, std::string address, std::string action, bool ok, std::string detail) {
  // Newest first, so the resize below drops the oldest entry once there are 301.
  activity_.insert(activity_.begin(), AgentActivity{Uuid::random(), now(), std::move(agent), std::move(address),
                                                    std::move(action), ok, cutToCharacters(detail, detailLimit)});
  if (activity_.size() > activityLimit) activity_.resize(activityLimit);
  emit activityChanged();
}

void AgentAccess::persist() {
  // Needs both loading and an unscripted run; otherwise changes to the list last only as long as
  // the object.
  if (!persists_ || isScripted()) return;
  defaults_->set(tokensKey, json::dump(json::Json(tokens_)));
}

std::pair<AgentToken, std::string> AgentAccess::createToken(const std::string& name) {
  // Made before anything changes: if it throws, no half-made token is left in the list.
  const std::string secret = generateSecret();
  std::string trimmed = trimAll(name);
  if (trimmed.empty()) trimmed = "Agent";
  AgentToken token{Uuid::random(), trimmed, now(), std::nullopt};
  tokens_.push_back(token);
  hashes_[token.id] = fingerprint(secret);
  secrets_.set(crypto::toHex(hashes_[token.id]), account(token.id));
  persist();
  emit tokensChanged();
  addActivity(trimmed, "this computer", "token created", true, "");
  // The only moment the secret itself leaves this class; afterwards only its fingerprint remains,
  // so a lost secret has to be rotated.
  return {token, secret};
}

std::optional<std::string> AgentAccess::rotate(const Uuid& id) {
  auto it = std::find_if(tokens_.begin(), tokens_.end(), [&](const AgentToken& t) { return t.id == id; });
  if (it == tokens_.end()) return std::nullopt;
  const std::string secret = generateSecret();
  // Overwriting the fingerprint ends the old secret at once. The id stays, and with it the token's
  // name, rate bucket and call count.
  hashes_[id] = fingerprint(secret);
  secrets_.set(crypto::toHex(hashes_[id]), account(id));
  it->createdAt = now();
  // Copied because a slot on the signal below may change the list and invalidate the iterator.
  const std::string name = it->name;
  persist();
  emit tokensChanged();
  addActivity(name, "this computer", "token rotated", true, "");
  return secret;
}

void AgentAccess::revoke(const Uuid& id) {
  auto it = std::find_if(tokens_.begin(), tokens_.end(), [&](const AgentToken& t) { return t.id == id; });
  if (it == tokens_.end()) return;
  // Copied first, since the erase below invalidates the iterator and the log entry still needs the
  // name.
  const std::string name = it->name;
  std::erase_if(tokens_, [&](const AgentToken& t) { return t.id == id; });
  hashes_.erase(id);
  secrets_.set(std::nullopt, account(id));
  // noteCall() files token calls under this same id text, so the agent leaves the connected list
  // right away.
  if (seen_.erase(id.string())) emit seenChanged();
  persist();
  emit tokensChanged();
  addActivity(name, "this computer", "token revoked", true, "");
}

std::optional<AgentToken> AgentAccess::verify(const std::string& secret) const {
  const std::string presented = fingerprint(secret);
  std::optional<Uuid> match;
  // No early exit on a match: every fingerprint is compared in constant time, so the duration
  // doesn't show which one matched.
  for (const auto& [id, hash] : hashes_)
    if (crypto::constantTimeEquals(presented, hash)) match = id;
  if (!match) return std::nullopt;
  // A fingerprint alone isn't enough; its id must still be in the list.
  for (const AgentToken& t : tokens_)
    if (t.id == *match) return t;
  return std::nullopt;
}

// A token bucket per key: each request costs one token, and time refills them. None means the
// request may go on, a number is the seconds to wait.
std::optional<std::int64_t> AgentAccess::take(const std::string& key, Instant at) {
  const std::int64_t rpm = settings_.requestsPerMinute;
  // A quarter of the minute's allowance may come in one burst, but never fewer than 10: 240 a
  // minute gives 60, while 40 gives 10. The rate is per second, so 240 gives 4.
  const double capacity = rpm < 44 ? 10.0 : double(rpm / 4);
  const double rate = double(std::max<std::int64_t>(1, rpm)) / 60.0;
  auto found = buckets_.find(key);
  // A new key starts full, so its first burst is not refused.
  if (found == buckets_.end()) found = buckets_.emplace(key, Bucket{capacity, at}).first;
  Bucket& b = found->second;
  // Refills for the time since the last request and caps at the current capacity, so a lowered
  // setting takes effect on the next request.
  b.tokens = std::min(capacity, b.tokens + rate * secondsBetween(b.at, at));
  b.at = at;
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return std::nullopt;
  }
  // Rounded up so that a retry after the wait finds a whole token. At 6 a minute the rate is 0.1,
  // and with 0.25 left the wait is 0.75 / 0.1 = 7.5, returned as 8.
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil((1 - b.tokens) / rate)));
}

AgentAccess::Decision AgentAccess::authorize(bool remote, const std::string& address,
                                             const std::optional<std::string>& authorization, Instant at) {
  // Local callers need no token and touch neither the failure list nor a bucket.
  if (!remote) return AgentPeer{AgentPeer::Scope::local, "Local agent", std::nullopt, address, std::nullopt};
  auto& failed = failures_[address];
  std::erase_if(failed, [&](Instant t) { return secondsBetween(t, at) >= failureWindow; });
  // Checked before the token, so even a right one is refused during a lockout. Refusals here are
  // not recorded, so the lock can run out: with failures at seconds 0 to 9, a request at 10 is
  // refused, but at 300 the first has expired and nine remain. The 300 is fixed, not the exact
  // time left.
  if (failed.size() >= failureLimit) return Denial{RateLimited{300}};

  std::string token(trimmedOf(authorization.value_or(""), " \t\v\f"));
  // The scheme matches in any letter case. "Bearer" with nothing after it has lost its space to
  // the trimming, so it counts as a missing token.
  if (asciiLowercased(token).rfind("bearer ", 0) == 0)
    token = std::string(trimmedOf(std::string_view(token).substr(7), " \t\v\f"));
  else token.clear();

  if (!token.empty()) {
    if (auto record = verify(token)) {
      // A valid token over its limit isn't a failure and doesn't count towards the lockout.
      if (auto wait = take(record->id.string(), at)) return Denial{RateLimited{*wait}};
      // verify() returned a copy, so the time is set on the listed token. It reaches the user
      // defaults with the next create, rotate or revoke.
      for (AgentToken& t : tokens_)
        if (t.id == record->id) {
          t.lastUsed = at;
          break;
        }
      emit tokensChanged();
      return AgentPeer{AgentPeer::Scope::remote, record->name, record->id, address, std::nullopt};
    }
  }
  // Missing and wrong tokens count alike, and a later success doesn't clear them; they only age
  // out.
  failed.push_back(at);
  addActivity("unknown", address, "rejected", false, token.empty() ? "no bearer token" : "wrong token");
  return Denial{Unauthorized{token.empty() ? missingToken : invalidToken}};
}

void AgentAccess::noteCall(const AgentPeer& peer, const std::string& action, bool ok, const std::string& detail) {
  // Local callers share no token id, so the client name keeps them apart, as in "local:editor".
  // This differs from AgentPeer::key(), which is plain "local" for them all.
  const std::string key = peer.tokenID ? peer.tokenID->string() : "local:" + peer.clientName.value_or("");
  auto it = seen_.find(key);
  if (it == seen_.end()) it = seen_.emplace(key, AgentSeen{peer, now(), 0}).first;
  // Replaced on each call, so the entry shows the latest address and client name.
  it->second.peer = peer;
  it->second.at = now();
  it->second.calls += 1;
  emit seenChanged();
  addActivity(peer.displayName(), peer.address, action, ok, detail);
}

std::vector<AgentSeen> AgentAccess::connected() const {
  std::vector<AgentSeen> out;
  const Instant t = now();
  for (const auto& [key, entry] : seen_) {
    (void)key;
    // Old entries are only left out of the result; they stay in the map with their call counts.
    if (secondsBetween(entry.at, t) < recentWindow) out.push_back(entry);
  }
  // Stable, so peers with equal times keep the map's key order.
  std::stable_sort(out.begin(), out.end(), [](const AgentSeen& a, const AgentSeen& b) { return a.at > b.at; });
  return out;
}

}  // namespace qv
