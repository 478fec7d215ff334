/*
 * Keeps this computer's enrolment in an organisation: it signs in with a device code, keeps
 * tokens, keys and secrets in the vault, and turns the signed policy into the ManagedState it
 * hands to onChange and managedChanged. start reads the vault first and then either resumes a
 * stored enrolment with heartbeatLoop or stays signed out. signIn leads through requestCode,
 * pollLoop and enroll to the same loop, whose beats call syncPolicy when the policy version
 * differs. Coroutines working for an enrolment hold a QPointer and, after a wait, compare
 * generation_ with the value they began with. wipe advances that counter, so replies still under
 * way cannot write into the state that follows.
 */
#include "Shared/Org/OrgManager.h"

#include <QCoroTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSysInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Platform/Crypto/Curve25519.h"
#include "Platform/Crypto/Hpke.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/Log.h"
#include "Shared/LoopbackHost.h"

namespace qv::org {

namespace {

// Set by shared() and cleared by the destructor. sharedIfMade and managed only read it, so asking
// for the managed state never creates a manager or touches the vault.
OrgManager* sharedInstance = nullptr;

std::string hostName() {
  // PRETTY_HOSTNAME of /etc/machine-info is the name the user gave this computer.
  QFile info(QStringLiteral("/etc/machine-info"));
  if (info.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : info.readAll().split('\n')) {
      if (!line.startsWith("PRETTY_HOSTNAME=")) continue;
      // 16 is the length of "PRETTY_HOSTNAME=". The value may stand in single or double quotes,
      // and one matching pair is taken off, so "Office PC" in quotes becomes Office PC. A value
      // left empty does not return here, and the machine's host name is used instead.
      QByteArray value = line.mid(16).trimmed();
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
      }
      if (!value.isEmpty()) return value.toStdString();
    }
  }
  const QString host = QSysInfo::machineHostName();
  return host.isEmpty() ? std::string("computer") : host.toStdString();
}

// Writes the text as a JSON string and reads it back: the reader rejects invalid UTF-8, so a
// failed round trip means the bytes are not text.
bool isUtf8(const std::string& s) { return OrgJSON::parse(OrgJSON(s).canonical()).has_value(); }

// Takes the names by value, so sorting leaves the caller's order alone. Sorting b and a gives
// ["a", "b"], and an empty list gives [].
std::string quotedList(std::vector<std::string> names, bool sort) {
  if (sort) std::sort(names.begin(), names.end());
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
  return out + "]";
}

const char* problemName(PolicyDocument::Problem::Kind k) {
  switch (k) {
    case PolicyDocument::Problem::Kind::malformed: return "malformed";
    case PolicyDocument::Problem::Kind::badSignature: return "badSignature";
    case PolicyDocument::Problem::Kind::wrongOrg: return "wrongOrg";
    case PolicyDocument::Problem::Kind::rollback: return "rollback";
  }
  return "";
}

// What start reads first: the identity, the tokens and the state that names the secrets.
std::vector<std::string> enrolmentKeys() { return {"device-key", "tokens", "state"}; }

std::string unansweredTrace(const std::string& why) {
  return "the keyring did not answer (" + why + "); signed out for this run";
}

std::string unansweredMessage(const std::string& why) {
  return "The organization enrolment could not be read from the keyring (" + why +
         "). This computer stays signed out until Quorvella is started again with the keyring unlocked.";
}

}  // namespace

// The service sets the poll's pace; a sign-in code lives minutes, so no wait needs to be longer.
constexpr std::int64_t kLongestPoll = 600;

const char* phaseName(OrgManager::Phase phase) {
  switch (phase) {
    case OrgManager::Phase::signedOut: return "signedOut";
    case OrgManager::Phase::requestingCode: return "requestingCode";
    case OrgManager::Phase::awaitingApproval: return "awaitingApproval";
    case OrgManager::Phase::enrolled: return "enrolled";
  }
  return "";
}

OrgManager::OrgManager(std::unique_ptr<OrgVault> vault, QNetworkAccessManager& network)
    : OrgManager(std::move(vault), network, Options{}) {}

// The first source that is present decides, even when its address is refused: a variable that is
// set but not acceptable leaves apiBase_ empty and does not fall back to the stored setting.
// Without an address makeClient returns null and a sign-in ends with "not configured".
OrgManager::OrgManager(std::unique_ptr<OrgVault> vault, QNetworkAccessManager& network, Options options)
    : vault_(std::move(vault)), network_(&network), options_(std::move(options)) {
  // Given, else the variable for this run, else the presenter's setting.
  if (options_.apiBase) apiBase_ = options_.apiBase;
  else if (addressFromEnvironment()) apiBase_ = apiFromEnvironment();
  else if (auto stored = UserDefaults::standard().string(serviceSettingKey); stored && !stored->empty())
    apiBase_ = acceptableAddress(*stored);
  deviceName_ = options_.deviceName.value_or(hostName());
  appVersion_ = options_.appVersion;
  clock_ = now();
}

OrgManager::~OrgManager() {
  ++generation_;
  if (sharedInstance == this) sharedInstance = nullptr;
}

OrgManager& OrgManager::shared() {
  if (!sharedInstance) {
    // The network manager is static and separate from the OrgManager, so a shared manager made
    // anew after the first was destroyed uses the same one.
    static QNetworkAccessManager* network = new QNetworkAccessManager();
    sharedInstance = new OrgManager(makeDefaultVault(), *network);
  }
  return *sharedInstance;
}

OrgManager* OrgManager::sharedIfMade() { return sharedInstance; }

ManagedState OrgManager::managed() { return sharedInstance ? sharedInstance->managedState() : ManagedState::none(); }

// Accepts https to any host and http only to a loopback host, since tokens travel over this
// address. The host must be present, and a user name or password in the address is refused.
// Surrounding blanks are trimmed before the strict parse.
std::optional<QUrl> OrgManager::acceptableAddress(const std::string& text) {
  const QUrl url(QString::fromStdString(text).trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  bool acceptable = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty();
  if (acceptable && scheme == "http") {
    acceptable = net::isLoopbackHost(url.host());
  } else if (scheme != "https") {
    acceptable = false;
  }
  if (!acceptable) return std::nullopt;
  return url;
}

// A variable that is set but empty counts as not set, so the stored setting applies again.
bool OrgManager::addressFromEnvironment() {
  const char* value = std::getenv("QUORVELLA_ORG_API");
  return value && *value;
}

std::optional<QUrl> OrgManager::apiFromEnvironment() {
  if (!addressFromEnvironment()) return std::nullopt;
  auto url = acceptableAddress(std::getenv("QUORVELLA_ORG_API"));
  if (!url)
    trace("QUORVELLA_ORG_API is not an https address (http only to this computer); the organization service is off");
  return url;
}

std::string OrgManager::serviceAddress() const {
  return apiBase_ ? apiBase_->toString().toStdString() : std::string();
}

// Returns false only for text that is no acceptable address; the stored setting then stays as it
// was. Empty text removes the setting. A true result means the setting was saved, not that it is
// already in use.
bool OrgManager::setServiceAddress(const std::string& text) {
  const QString trimmed = QString::fromStdString(text).trimmed();
  std::optional<QUrl> url;
  if (!trimmed.isEmpty()) {
    url = acceptableAddress(trimmed.toStdString());
    if (!url) {
      assign(lastError_, std::optional<std::string>(
                             "The organization service address must start with https:// (http:// only to this computer)."));
      return false;
    }
  }
  if (trimmed.isEmpty()) UserDefaults::standard().remove(serviceSettingKey);
  else UserDefaults::standard().set(serviceSettingKey, trimmed.toStdString());
  assign(lastError_, std::optional<std::string>());
  // The saved address waits for a later construction when the variable or the options override it,
  // or when a sign-in or enrolment is under way. Switching then would send the requests of a
  // running enrolment to another service.
  if (addressFromEnvironment() || options_.apiBase || phase_ != Phase::signedOut || apiBase_ == url) return true;
  apiBase_ = url;
  // Before start the identity has not been read, so the client is left for finishStart to make
  // from the new apiBase_.
  if (started_) client_ = makeClient();
  emit changed();
  return true;
}

void OrgManager::trace(const std::string& message) {
  const std::string line = "quorvella-org: " + escapeLogText(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

QCoro::Task<> OrgManager::sleep(double seconds) {
  if (options_.sleep) {
    co_await options_.sleep(seconds);
  } else {
    // The clamp comes before the conversion to whole milliseconds, so a negative wait becomes 0
    // and a huge one stays within a day: 0.25 gives 250 ms, and 100000 gives 86400000 ms. A sleep
    // given in the options gets the seconds unclamped.
    co_await QCoro::sleepFor(std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp(seconds, 0.0, 86400.0) * 1000)));
  }
}

// ---- derived state ----------------------------------------------------------------------

std::optional<GraceWindow> OrgManager::grace() const {
  // There is no window before enrolment or without a sync time, and graceExpired reads that as not
  // expired. The length is the policy's graceDays when it names one, else 14 days.
  if (phase_ != Phase::enrolled || !lastSync_) return std::nullopt;
  std::int64_t days = 14;
  if (document_ && document_->policy.graceDays) days = *document_->policy.graceDays;
  return GraceWindow{secondsSince1970(*lastSync_), days};
}

bool OrgManager::graceExpired() const {
  const std::optional<GraceWindow> g = grace();
  if (!g) return false;
  // Uses the later of the last clock tick and the present time. If the system clock steps back
  // between two ticks, the earlier reading still counts until clockLoop replaces it.
  return g->expired(std::max(secondsSince1970(clock_), secondsSince1970(now())));
}

bool OrgManager::orgFeaturesActive() const { return phase_ == Phase::enrolled && document_ && !graceExpired(); }

bool OrgManager::upgradeRequired() const {
  if (phase_ != Phase::enrolled || !document_) return false;
  const std::optional<std::string>& min = document_->policy.minAppVersion;
  return min && !min->empty() && AppVersion::isOlder(appVersion_, *min);
}

// An expired grace window does not remove the policy: the document and name are still passed on,
// with the last argument false. Only a missing enrolment, document or organisation name gives
// none.
ManagedState OrgManager::managedState() const {
  if (phase_ != Phase::enrolled || !document_ || !orgName_) return ManagedState::none();
  return ManagedState(*document_, *orgName_, !graceExpired());
}

// The keys a policy may be verified with, as raw bytes. A key that names another organisation or
// another algorithm is skipped, while one that leaves these fields out is let through. Text that
// is not Base64 or not a valid Ed25519 point is dropped without an error, so the result may be
// empty.
std::vector<std::string> OrgManager::orgKeys() const {
  std::vector<std::string> out;
  for (const OrgPublicKey& k : keys_) {
    if (k.orgId && k.orgId != orgId_) continue;
    if (k.alg && *k.alg != "Ed25519") continue;
    std::optional<std::string> raw = base64Decode(k.publicKey);
    if (!raw || !crypto::ed25519ValidPublicKey(*raw)) continue;
    out.push_back(std::move(*raw));
  }
  return out;
}

// ---- start, identity, publish, persist, wipe ----------------------------------------------

DeviceIdentity OrgManager::loadIdentity() {
  std::optional<DeviceIdentity> id;
  if (std::optional<std::string> raw = vault_->data("device-key")) id = DeviceIdentity::fromRaw(*raw);
  if (!id) {
    id = DeviceIdentity::generate();
    vault_->set(id->raw(), "device-key");
  }
  identity_ = id;
  return *id;
}

// Null without an address or an identity, so callers must check. A new client carries no device
// id; finishStart and enroll set it once the tokens are known.
std::shared_ptr<OrgClient> OrgManager::makeClient() {
  if (!apiBase_ || !identity_) return nullptr;
  return std::make_shared<OrgClient>(*apiBase_, *identity_, *network_, options_.now);
}

void OrgManager::setTokensFields(const DeviceTokens& tokens) {
  assign(orgId_, std::optional<std::string>(tokens.orgId));
  assign(orgName_, std::optional<std::string>(tokens.orgName));
  assign(deviceId_, std::optional<std::string>(tokens.deviceId));
}

// Follows the constructor's order of variable, then setting, without needing a manager. A refused
// variable gives false even when a good setting is stored.
bool OrgManager::configuredForLaunch() {
  if (addressFromEnvironment()) return apiFromEnvironment().has_value();
  std::optional<std::string> stored = UserDefaults::standard().string(serviceSettingKey);
  return stored && acceptableAddress(*stored).has_value();
}

void OrgManager::start() {
  if (started_) return;
  started_ = true;
  loadAndStart();
}

// Loads in two steps because the names of the secrets are in "state": only after the first load
// can their keys, such as "secret.vpn" for the name vpn, be asked for. A failure in either step
// leaves the manager signed out with vaultFailure_ set, which stops persist and signIn.
QCoro::Task<> OrgManager::loadAndStart() {
  QPointer<OrgManager> self(this);
  std::optional<std::string> failure = co_await vault_->load(enrolmentKeys());
  if (!self) co_return;
  if (!failure) {
    std::vector<std::string> secretKeys;
    if (std::optional<OrgPersisted> state = vault_->json<OrgPersisted>("state"))
      for (const std::string& name : state->secretNames) secretKeys.push_back("secret." + name);
    if (!secretKeys.empty()) {
      failure = co_await vault_->load(std::move(secretKeys));
      if (!self) co_return;
    }
  }
  if (failure) {
    // No answer says nothing of what is stored: no key is made, nothing is written over.
    vaultFailure_ = failure;
    trace(unansweredTrace(*failure));
    assign(lastError_, std::optional<std::string>(unansweredMessage(*failure)));
    ready_ = true;
    emit changed();
    publish();
  } else {
    finishStart();
    ready_ = true;
    emit changed();
  }
  std::vector<std::function<void()>> waiting;
  // Swapped out before running, so a callback that adds another one does not change the list being
  // walked. The callbacks run after a failed load too, because a waiting signIn must leave
  // requestingCode.
  waiting.swap(whenReady_);
  for (auto& run : waiting) run();
}

// Order matters here. The identity comes before the client that uses it, and orgId_ and keys_ come
// before the policy check, since orgKeys filters by both. Stored tokens alone decide whether the
// computer counts as enrolled; state only adds to them.
void OrgManager::finishStart() {
  loadIdentity();
  client_ = makeClient();
  std::optional<DeviceTokens> tokens = vault_->json<DeviceTokens>("tokens");
  std::optional<OrgPersisted> state = vault_->json<OrgPersisted>("state");
  if (tokens) {
    tokens_ = tokens;
    setTokensFields(*tokens);
    const OrgJSON::Object claims = tokens->claims();
    std::optional<std::string> role;
    if (auto it = claims.find("role"); it != claims.end() && it->second.asString()) role = *it->second.asString();
    else if (state) role = state->role;
    assign(role_, role);
    keys_ = state ? state->keys : std::vector<OrgPublicKey>{};
    if (state && state->lastSync) assign(lastSync_, std::optional<Instant>(instantFromSecondsSince1970(*state->lastSync)));
    std::map<std::string, std::string> fingerprints;
    for (const std::string& name : state ? state->secretNames : std::vector<std::string>{}) {
      std::optional<std::string> text = vault_->data("secret." + name);
      // A secret that is missing or not UTF-8 is left out of secrets_ without ending the start.
      // Its name stays in the stored state until the next persist.
      if (!text || !isUtf8(*text)) continue;
      secrets_[name] = *text;
      fingerprints[name] = OrgCrypto::fingerprint(*text);
    }
    assign(secretFingerprints_, fingerprints);
    if (state && state->policy) {
      try {
        // No version floor is given because no document is held yet. Later fetches are measured
        // against the version restored here.
        assign(document_, std::optional<PolicyDocument>(PolicyDocument::verify(*state->policy, orgKeys(), orgId_, std::nullopt)));
      } catch (const PolicyDocument::Problem&) {
        // A stored policy that no longer verifies is dropped; the next sync brings one.
      }
    }
    assign(phase_, Phase::enrolled);
    if (client_) client_->setDeviceId(tokens->deviceId);
    publish();
    heartbeatLoop(generation_);
  } else {
    assign(notice_, state ? state->notice : std::nullopt);
    publish();
  }
  clockLoop();
}

// Reports a state only when it differs from the last one reported, so callers may publish after
// every step and every clock tick. The first call always reports, even for none. lastApplied_ is
// set before the callbacks, so a publish from inside one of them does not repeat the same state.
void OrgManager::publish() {
  const ManagedState state = managedState();
  if (lastApplied_ && *lastApplied_ == state) return;
  lastApplied_ = state;
  if (onChange) onChange(state);
  emit managedChanged(state);
}

void OrgManager::persist() {
  // Nothing is written over an enrolment this run could not read.
  if (vaultFailure_) return;
  // Signed out with nothing to tell the user, there is no state to keep and the entry is removed.
  // With a notice it is still written, so the notice survives a restart.
  if (phase_ != Phase::enrolled && !notice_) {
    vault_->set(std::nullopt, "state");
    return;
  }
  OrgPersisted state;
  state.role = role_;
  state.keys = keys_;
  if (document_) state.policy = document_->raw;
  if (lastSync_) state.lastSync = secondsSince1970(*lastSync_);
  // Only the names go into the state; the texts are stored under their own "secret." keys.
  // loadAndStart needs these names to find them again.
  for (const auto& [name, text] : secrets_) state.secretNames.push_back(name);
  state.notice = notice_;
  vault_->setJSON(std::optional<OrgPersisted>(state), "state");
}

void OrgManager::dismissNotice() {
  assign(notice_, std::optional<OrgNotice>());
  persist();
}

void OrgManager::wipe(std::optional<OrgNotice> notice, bool rotateKey) {
  // The counters move first, so polls, beats and fetches that are still waiting find themselves
  // outdated and stop instead of filling the cleared fields again.
  ++generation_;
  ++pollGeneration_;
  ++beatGeneration_;
  std::vector<std::string> names;
  for (const auto& [name, text] : secrets_) names.push_back(name);
  // Names from the stored state are added because a secret may be in the vault without having been
  // usable in this run. They must be collected before persist below replaces or removes that
  // entry. A name found in both places is just removed twice.
  if (std::optional<OrgPersisted> stored = vault_->json<OrgPersisted>("state")) {
    names.insert(names.end(), stored->secretNames.begin(), stored->secretNames.end());
  }
  for (const std::string& name : names) vault_->set(std::nullopt, "secret." + name);
  vault_->set(std::nullopt, "tokens");
  secrets_.clear();
  tokens_.reset();
  keys_.clear();
  assign(secretFingerprints_, {});
  assign(document_, std::optional<PolicyDocument>());
  assign(orgId_, std::optional<std::string>());
  assign(orgName_, std::optional<std::string>());
  assign(role_, std::optional<std::string>());
  assign(deviceId_, std::optional<std::string>());
  assign(lastSync_, std::optional<Instant>());
  assign(lastHeartbeat_, std::optional<Instant>());
  assign(lastError_, std::optional<std::string>());
  assign(code_, std::optional<DeviceCodeResponse>());
  assign(codeExpiresAt_, std::optional<Instant>());
  assign(busy_, false);
  assign(phase_, Phase::signedOut);
  assign(notice_, notice);
  // With the stored key gone, loadIdentity makes a new one, and the client must be rebuilt because
  // it was made with the old identity. Without rotation the same client stays and only loses its
  // device id.
  if (rotateKey) {
    vault_->set(std::nullopt, "device-key");
    loadIdentity();
    client_ = makeClient();
  } else if (client_) {
    client_->setDeviceId(std::nullopt);
  }
  // Comes after the phase and notice are set, as persist chooses by them between writing the state
  // and removing it.
  persist();
  publish();
}

// ---- sign-in ------------------------------------------------------------------------------

void OrgManager::signIn() {
  // Allowed while a code awaits approval too: the user then gets a fresh code, and the new poll
  // generation ends the loop of the old one.
  if (phase_ != Phase::signedOut && phase_ != Phase::awaitingApproval) return;
  if (!started_) start();
  // The enrolment this run could not read may still be stored: no second identity over it.
  if (vaultFailure_) return;
  ++pollGeneration_;
  assign(phase_, Phase::requestingCode);
  assign(lastError_, std::optional<std::string>());
  assign(notice_, std::optional<OrgNotice>());
  if (!ready_) {
    // The vault is still being read: the code is asked for once the identity is known.
    QPointer<OrgManager> self(this);
    const std::uint64_t generation = generation_;
    const std::uint64_t poll = pollGeneration_;
    whenReady_.push_back([self, generation, poll] {
      // cancelSignIn or a wipe may have come before the vault answered. Either changes a counter
      // compared here, and the request is then dropped.
      if (!self || self->generation_ != generation || self->pollGeneration_ != poll ||
          self->phase_ != Phase::requestingCode)
        return;
      if (self->vaultFailure_) {
        self->assign(self->phase_, Phase::signedOut);
        return;
      }
      self->requestCode(generation);
    });
    return;
  }
  requestCode(generation_);
}

// Must be entered in requestingCode. After the wait it goes on only if generation and phase are
// unchanged, so a code or an error that arrives after cancelling is ignored.
QCoro::Task<> OrgManager::requestCode(std::uint64_t generation) {
  QPointer<OrgManager> self(this);
  std::shared_ptr<OrgClient> client = client_;
  if (!client) {
    assign(phase_, Phase::signedOut);
    assign(lastError_, std::optional<std::string>("The organization service is not configured."));
    co_return;
  }
  try {
    DeviceCodeResponse code = co_await client->requestCode("linux", deviceName_, appVersion_);
    if (!self || self->generation_ != generation || self->phase_ != Phase::requestingCode) co_return;
    assign(code_, std::optional<DeviceCodeResponse>(code));
    // The service's interval is kept between 1 and 600 seconds: 0 becomes 1, so the loop cannot
    // spin, 5 stays 5, and 3600 becomes 600.
    assign(pollInterval_, std::clamp<std::int64_t>(code.interval, 1, kLongestPoll));
    assign(codeExpiresAt_, std::optional<Instant>(addSeconds(now(), static_cast<double>(code.expiresIn))));
    assign(phase_, Phase::awaitingApproval);
    // The user code is shown to the user anyway; the device code never reaches the log.
    trace("code " + code.userCode + " uri=" + code.verificationUri + " interval=" + std::to_string(code.interval) +
          "s expires=" + std::to_string(code.expiresIn) + "s");
    pollLoop(generation_, ++pollGeneration_);
  } catch (const Err& e) {
    if (!self || self->generation_ != generation || self->phase_ != Phase::requestingCode) co_return;
    assign(phase_, Phase::signedOut);
    assign(lastError_, std::optional<std::string>(e.what()));
    trace(std::string("code request failed: ") + e.what());
  }
}

// Waits first and polls afterwards, reading pollInterval_ anew each round so that a slowDown
// answer lengthens the very next wait. Approval, denial, expiry and cancelling all change the
// phase or the poll generation, and that ends the loop.
QCoro::Task<> OrgManager::pollLoop(std::uint64_t generation, std::uint64_t pollGeneration) {
  QPointer<OrgManager> self(this);
  auto current = [&] {
    return self && self->generation_ == generation && self->pollGeneration_ == pollGeneration &&
           self->phase_ == Phase::awaitingApproval;
  };
  while (current()) {
    co_await sleep(static_cast<double>(pollInterval_));
    if (!current()) co_return;
    // Expiry is judged by the local clock before asking, so a code past its time is dropped even
    // when the service cannot be reached.
    if (codeExpiresAt_ && now() >= *codeExpiresAt_) {
      expireCode();
      co_return;
    }
    co_await pollOnce(generation);
  }
}

void OrgManager::expireCode() {
  trace("code expired");
  assign(code_, std::optional<DeviceCodeResponse>());
  assign(codeExpiresAt_, std::optional<Instant>());
  assign(phase_, Phase::signedOut);
  assign(notice_, std::optional<OrgNotice>(OrgNotice::codeExpired()));
}

QCoro::Task<> OrgManager::pollOnce(std::uint64_t generation) {
  QPointer<OrgManager> self(this);
  std::shared_ptr<OrgClient> client = client_;
  if (!client || !code_) co_return;
  try {
    TokenPoll poll = co_await client->pollToken(code_->deviceCode);
    if (!self || self->generation_ != generation || self->phase_ != Phase::awaitingApproval) co_return;
    switch (poll.kind) {
      case TokenPoll::Kind::pending: assign(lastError_, std::optional<std::string>()); break;
      // Each such answer adds 5 seconds, so 5 becomes 10, and 598 becomes 600, where it stays.
      case TokenPoll::Kind::slowDown: assign(pollInterval_, std::min<std::int64_t>(pollInterval_ + 5, kLongestPoll)); break;
      case TokenPoll::Kind::expired: expireCode(); break;
      case TokenPoll::Kind::denied:
        assign(phase_, Phase::signedOut);
        assign(code_, std::optional<DeviceCodeResponse>());
        assign(notice_, std::optional<OrgNotice>(OrgNotice::denied()));
        trace("code denied");
        break;
      case TokenPoll::Kind::approved: co_await enroll(*poll.tokens, generation); break;
    }
  } catch (const Err& e) {
    if (!self || self->generation_ != generation) co_return;
    // The phase is left alone: an error in one poll is shown, and pollLoop asks again until the
    // code expires.
    assign(lastError_, std::optional<std::string>(e.what()));
  }
}

void OrgManager::cancelSignIn() {
  ++pollGeneration_;
  assign(code_, std::optional<DeviceCodeResponse>());
  assign(codeExpiresAt_, std::optional<Instant>());
  if (phase_ != Phase::enrolled) assign(phase_, Phase::signedOut);
}

// The tokens are stored before anything is fetched, so an enrolment survives a failure in the
// steps after it. Keys come before the policy because syncPolicy verifies against them. Neither
// fetch undoes the enrolment when it fails; with no document held, the next successful beat
// fetches the policy again.
QCoro::Task<> OrgManager::enroll(DeviceTokens tokens, std::uint64_t generation) {
  QPointer<OrgManager> self(this);
  tokens_ = tokens;
  vault_->setJSON(std::optional<DeviceTokens>(tokens), "tokens");
  setTokensFields(tokens);
  const OrgJSON::Object claims = tokens.claims();
  std::optional<std::string> role;
  if (auto it = claims.find("role"); it != claims.end() && it->second.asString()) role = *it->second.asString();
  assign(role_, role);
  assign(code_, std::optional<DeviceCodeResponse>());
  assign(codeExpiresAt_, std::optional<Instant>());
  if (client_) client_->setDeviceId(tokens.deviceId);
  assign(phase_, Phase::enrolled);
  // Starts the grace window at enrolment. The phase is already enrolled at this point, which
  // persist needs in order to write the state rather than remove it.
  assign(lastSync_, std::optional<Instant>(now()));
  persist();
  trace("enrolled org=" + tokens.orgId + " name=" + tokens.orgName + " device=" + tokens.deviceId +
        " role=" + role.value_or("-"));
  co_await refreshKeys();
  if (!self || self->generation_ != generation) co_return;
  co_await syncPolicy();
  if (!self || self->generation_ != generation) co_return;
  publish();
  heartbeatLoop(generation);
}

// Replaces the whole list on success and keeps the old keys on failure, so a lost connection does
// not make the held policy's keys disappear.
QCoro::Task<> OrgManager::refreshKeys() {
  QPointer<OrgManager> self(this);
  std::shared_ptr<OrgClient> client = client_;
  if (!client) co_return;
  const std::uint64_t generation = generation_;
  try {
    std::vector<OrgPublicKey> keys = co_await client->keys();
    if (!self || self->generation_ != generation) co_return;
    keys_ = std::move(keys);
    persist();
  } catch (const Err& e) {
    trace(std::string("keys fetch failed: ") + e.what());
  }
}

// ---- heartbeat, policy, revocation --------------------------------------------------------

template <class T>
QCoro::Task<T> OrgManager::authed(std::function<QCoro::Task<T>(std::shared_ptr<OrgClient>, std::string)> body) {
  // Runs body with the access token and, after a 401 other than "revoked", refreshes the tokens
  // once and runs body again; body must therefore be callable twice. An error from the second run
  // goes to the caller without another refresh. The client and tokens are copied because wipe may
  // replace or clear the members during a wait.
  QPointer<OrgManager> self(this);
  std::shared_ptr<OrgClient> client = client_;
  if (!client || !tokens_) throw OrgAPIError(401, "not_enrolled");
  const DeviceTokens tokens = *tokens_;
  const std::uint64_t generation = generation_;
  // Kept outside the handler because C++ does not allow co_await inside a catch block. The same
  // holds for refreshRefused below.
  std::optional<OrgAPIError> refused;
  try {
    co_return co_await body(client, tokens.accessToken);
  } catch (const OrgAPIError& e) {
    if (e.status != 401) throw;
    refused = e;
  }
  if (!self || self->generation_ != generation) throw *refused;
  if (refused->code == "revoked") {
    co_await handleRevoked();
    throw OrgAPIError(401, "revoked");
  }
  DeviceTokens fresh;
  std::optional<OrgAPIError> refreshRefused;
  try {
    fresh = co_await client->refresh(tokens);
  } catch (const OrgAPIError& e) {
    // Only 401 and 403 mean that the service no longer accepts this device, and they end the
    // enrolment. Other refusals are passed on and leave it in place, to be tried again with a
    // later beat.
    if (e.status != 401 && e.status != 403) throw;
    refreshRefused = e;
  }
  if (refreshRefused) {
    if (self && self->generation_ == generation) co_await self->handleRevoked();
    throw *refreshRefused;
  }
  // If the enrolment ended during the refresh, the fresh tokens are not stored, as they would
  // bring back an entry that wipe removed.
  if (!self || self->generation_ != generation) throw *refused;
  tokens_ = fresh;
  vault_->setJSON(std::optional<DeviceTokens>(fresh), "tokens");
  trace("tokens refreshed");
  co_return co_await body(client, fresh.accessToken);
}

QCoro::Task<> OrgManager::handleRevoked() {
  // A revocation can be noticed in authed and in the heartbeat answer; the phase check makes a
  // second call do nothing. The name is copied first because wipe clears orgName_.
  if (phase_ != Phase::enrolled) co_return;
  const std::string name = orgName_.value_or("your organization");
  trace("revoked by " + name);
  wipe(OrgNotice::revoked(name), true);
}

QCoro::Task<> OrgManager::heartbeatLoop(std::uint64_t generation) {
  QPointer<OrgManager> self(this);
  // Taking a new number ends any earlier loop at its next check, so only the latest one goes on
  // beating. The first beat is sent at once, before any sleep.
  const std::uint64_t mine = ++beatGeneration_;
  auto current = [&] {
    return self && self->generation_ == generation && self->beatGeneration_ == mine && self->phase_ == Phase::enrolled;
  };
  while (current()) {
    co_await beat(false);
    if (!current()) co_return;
    co_await sleep(options_.heartbeatInterval);
  }
}

// Runs until the manager is destroyed, enrolled or not. Its publish is what reports an expired
// grace window when no heartbeat gets through.
QCoro::Task<> OrgManager::clockLoop() {
  QPointer<OrgManager> self(this);
  while (self) {
    co_await sleep(options_.clockInterval);
    if (!self) co_return;
    assign(clock_, now());
    publish();
  }
}

void OrgManager::refreshNow() {
  if (phase_ == Phase::enrolled) beat(true);
}

// One heartbeat, followed by a policy fetch when needed. The version held and the live flag are
// read before the request, and an isLive that is not set counts as false. Each way out clears
// busy_ if the manager still exists.
QCoro::Task<> OrgManager::beat(bool forcePolicy) {
  QPointer<OrgManager> self(this);
  if (phase_ != Phase::enrolled) co_return;
  const std::uint64_t generation = generation_;
  assign(busy_, true);
  const bool live = isLive ? isLive() : false;
  const std::optional<std::int64_t> held = document_ ? std::optional<std::int64_t>(document_->version) : std::nullopt;
  HeartbeatResponse answer;
  try {
    // Named, not a temporary of the co_await expression: g++ 12 mishandles those across suspension.
    const std::string version = appVersion_;
    std::function<QCoro::Task<HeartbeatResponse>(std::shared_ptr<OrgClient>, std::string)> body =
        [version, held, live](std::shared_ptr<OrgClient> c, std::string token) {
          return c->heartbeat(std::move(token), version, held, live);
        };
    answer = co_await authed<HeartbeatResponse>(std::move(body));
  } catch (const Err& e) {
    if (!self) co_return;
    // When authed found a revocation, wipe has already advanced generation_. This check then keeps
    // the error from being set on the signed-out state, where the notice tells the user what
    // happened.
    if (self->generation_ == generation && self->phase_ == Phase::enrolled) {
      assign(lastError_, std::optional<std::string>(e.what()));
      trace(std::string("heartbeat failed: ") + e.what());
      publish();
    }
    assign(busy_, false);
    co_return;
  }
  if (!self) co_return;
  if (self->generation_ != generation) {
    assign(busy_, false);
    co_return;
  }
  if (answer.revoked) {
    co_await handleRevoked();
    if (self) assign(busy_, false);
    co_return;
  }
  const Instant at = now();
  assign(lastHeartbeat_, std::optional<Instant>(at));
  // A successful heartbeat renews the grace window by itself, even when no policy is fetched.
  assign(lastSync_, std::optional<Instant>(at));
  assign(lastError_, std::optional<std::string>());
  persist();
  trace("heartbeat ok policyVersion=" + (answer.policyVersion ? std::to_string(*answer.policyVersion) : std::string("-")) +
        " live=" + (live ? "true" : "false"));
  // Fetches when told to, when no document is held, or when the versions differ: holding 4 and
  // hearing 5 fetches, hearing 4 does not. An answer without a version leaves a held document
  // alone.
  if (forcePolicy || !document_ || (answer.policyVersion && *answer.policyVersion != document_->version)) {
    co_await syncPolicy();
    if (!self) co_return;
  }
  publish();
  assign(busy_, false);
}

QCoro::Task<> OrgManager::syncPolicy() {
  QPointer<OrgManager> self(this);
  if (phase_ != Phase::enrolled) co_return;
  const std::uint64_t generation = generation_;
  std::string raw;
  try {
    std::function<QCoro::Task<std::string>(std::shared_ptr<OrgClient>, std::string)> body =
        [](std::shared_ptr<OrgClient> c, std::string token) { return c->policy(std::move(token)); };
    raw = co_await authed<std::string>(std::move(body));
  } catch (const Err& e) {
    if (self && self->generation_ == generation && self->phase_ == Phase::enrolled) {
      assign(lastError_, std::optional<std::string>(e.what()));
    }
    trace(std::string("policy fetch failed: ") + e.what());
    co_return;
  }
  if (!self || self->generation_ != generation) co_return;
  // Read after the fetch, so it is the version held at this moment. verify gets it as the floor,
  // and a rollback problem is logged in the form rollback(current: 7, got: 5).
  const std::optional<std::int64_t> floor = document_ ? std::optional<std::int64_t>(document_->version) : std::nullopt;
  std::optional<PolicyDocument> doc;
  std::optional<PolicyDocument::Problem> problem;
  try {
    doc = PolicyDocument::verify(raw, orgKeys(), orgId_, floor);
  } catch (const PolicyDocument::Problem& p) {
    problem = p;
  }
  // Only a bad signature is worth a second look, and only one. The text already fetched is checked
  // again with the new keys, without another download.
  if (problem && problem->kind == PolicyDocument::Problem::Kind::badSignature) {
    // The organisation may have rotated its key: learn the keys once more and look again.
    co_await refreshKeys();
    if (!self || self->generation_ != generation) co_return;
    problem.reset();
    try {
      doc = PolicyDocument::verify(raw, orgKeys(), orgId_, floor);
    } catch (const PolicyDocument::Problem& p) {
      problem = p;
    }
  }
  if (problem) {
    const PolicyDocument::Problem& p = *problem;
    assign(lastError_, std::optional<std::string>(p.what()));
    std::string name = problemName(p.kind);
    if (p.kind == PolicyDocument::Problem::Kind::rollback) {
      name += "(current: " + std::to_string(p.current) + ", got: " + std::to_string(p.got) + ")";
    }
    trace("policy rejected: " + name);
    // A rejected policy changes nothing but the error message: the document and secrets already
    // held stay in force.
    co_return;
  }
  // Must come before persist, which takes the secret names for the stored state from secrets_.
  openSecrets(*doc);
  assign(document_, doc);
  assign(lastSync_, std::optional<Instant>(now()));
  assign(lastError_, std::optional<std::string>());
  persist();
  if (upgradeRequired()) {
    trace("upgrade required: app " + appVersion_ + " < minAppVersion " + doc->policy.minAppVersion.value_or(""));
  }
  std::vector<std::string> secretNames;
  for (const auto& [name, sealed] : doc->secrets) secretNames.push_back(name);
  trace("policy v" + std::to_string(doc->version) + " linkModes=" + quotedList(doc->policy.linkModes, false) +
        " locked=" + quotedList(doc->locked, true) + " secrets=" + quotedList(secretNames, true) +
        " minApp=" + doc->policy.minAppVersion.value_or("-"));
  publish();
}

void OrgManager::openSecrets(const PolicyDocument& doc) {
  // The organisation, device and secret name go into the info a secret is opened with, so without
  // them none could be opened. Returning here keeps the stored secrets instead of treating them
  // all as gone.
  if (!identity_ || !orgId_ || !deviceId_) return;
  std::map<std::string, std::string> opened;
  for (const auto& [name, sealed] : doc.secrets) {
    try {
      std::string text = OrgCrypto::openSecret(sealed, identity_->raw(), OrgCrypto::secretInfo(*orgId_, *deviceId_, name));
      if (isUtf8(text)) opened.emplace(name, std::move(text));
    } catch (const Err& e) {
      // One secret that fails does not stop the others. It is absent from opened, though, so the
      // loop below removes its earlier text from the vault as it does for a name the policy no
      // longer has.
      trace("secret " + name + " could not be opened: " + e.what());
    }
  }
  for (const auto& [name, text] : secrets_) {
    if (!opened.count(name)) vault_->set(std::nullopt, "secret." + name);
  }
  std::map<std::string, std::string> fingerprints;
  for (const auto& [name, text] : opened) {
    vault_->set(text, "secret." + name);
    fingerprints[name] = OrgCrypto::fingerprint(text);
  }
  secrets_ = std::move(opened);
  assign(secretFingerprints_, fingerprints);
  // The log gets the fingerprint, never the text of the secret.
  for (const auto& [name, fp] : fingerprints) trace("secret " + name + " sha=" + fp);
}

}  // namespace qv::org
