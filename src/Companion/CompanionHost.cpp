/*
 * Runs the computer's side of the link with companion phones: it pairs them by a six-digit code,
 * takes in their commands, transcripts, pictures and sound, and sends session state and slide
 * pictures back. Starting opens a local listener and, when the room has a token, a relay source;
 * both hand new channels to accept. A channel waits in pending_ until its hello names a device,
 * then moves to channelOf_, which later messages are checked against. A timer compares state and
 * slide position with what was last sent and sends on a change. Both sources share one code, one
 * failure count and one pairing pause.
 */
#include "Companion/CompanionHost.h"

#include <QFile>
#include <QSysInfo>
#include <QTimer>

#include <openssl/rand.h>

#include <cstdio>

#include "App/AppModel.h"
#include "Captions/CaptionPipeline.h"
#include "Stage/StageWiring.h"
#include "Companion/CompanionParity.h"
#include "Platform/Defaults/UserDefaults.h"
#include "QA/QnaModel.h"
#include "Shared/Companion/CompanionAudio.h"
#include "Shared/Companion/CompanionCodec.h"
#include "Shared/Companion/CompanionConstants.h"
#include "Shared/Companion/CompanionRelay.h"
#include "Shared/Companion/CompanionTransport.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Language/Lang.h"
#include "Shared/RelayClient.h"
#include "Shared/Speech/TranscriptEvent.h"
#include "Slides/DeckModel.h"
#include "Stage/ProgramAudio.h"

namespace qv {

using namespace companion;

namespace {

constexpr const char* byeReason = "The presenter ended the session";
constexpr const char* fullReason = "This computer can't take more phones right now";
// Failed pairings that one code may collect, over both sources together, before it is replaced.
constexpr int maxFailedPairings = 5;
// New pairings wait 1 s after the first round of failed pairings, twice as long after each
// further round, at most a minute; rounds further apart than ten minutes start again at 1 s.
constexpr int maxPauseSeconds = 60;
constexpr double calmSeconds = 600;

bool has(const std::vector<CompanionRole>& roles, CompanionRole role) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// The desktop's chosen computer name, when one is set.
std::optional<std::string> prettyHostName() {
  QFile file(QStringLiteral("/etc/machine-info"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QByteArray line = raw.trimmed();
    if (!line.startsWith("PRETTY_HOSTNAME=")) continue;
    // The key with its equals sign is 16 characters long. A matching pair of quotes around the
    // value is stripped, so "Front Desk" in quotes gives Front Desk, while a lone quote stays. An
    // empty value counts as not set.
    QByteArray value = line.mid(16);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.mid(1, value.size() - 2);
    if (!value.isEmpty()) return value.toStdString();
  }
  return std::nullopt;
}

}  // namespace

CompanionHost::CompanionHost(AppModel& model, Options options, QObject* parent)
    : QObject(parent), model_(model), options_(std::move(options)), listener_(std::make_unique<CompanionListener>()) {
  // The code is chosen in order: the environment, then the stored one, then a fresh draw. A code
  // from the environment is not written to the defaults, so it lasts for this run and leaves the
  // stored one as it was.
  clock_ = options_.clock ? options_.clock : systemClock();
  if (!options_.lanIP) options_.lanIP = [] { return std::optional<std::string>(); };
  if (auto fromEnv = env("QUORVELLA_COMPANION_CODE"); fromEnv && CompanionPairing::normalize(*fromEnv).size() == 6) {
    code_ = CompanionPairing::normalize(*fromEnv);
    return;
  }
  if (options_.defaults) {
    if (auto stored = options_.defaults->string(codeKey); stored && CompanionPairing::normalize(*stored).size() == 6) {
      // Kept as it was stored, since the length test looks at the normalized form; invite
      // normalizes again before handing the code out.
      code_ = *stored;
      return;
    }
  }
  code_ = drawCode();
  storeCode();
}

CompanionHost::~CompanionHost() {
  // Stopped first, so no tick runs while the links are being released.
  if (ticker_) ticker_->stop();
  // Links released here end without calling back (makeChannel's deleter).
  pending_.clear();
  channelOf_.clear();
}

std::optional<std::string> CompanionHost::env(const char* name) const {
  const auto& e = model_.environment();
  auto it = e.find(name);
  if (it == e.end()) return std::nullopt;
  return it->second;
}

void CompanionHost::log(const std::string& line) const { AppModel::trace("companion: " + line); }

// Turns four random bytes into a number and keeps its last six decimal digits, padded with zeros:
// 1234567 gives 234567 and 42 gives 000042. When OpenSSL has no random bytes to give,
// CompanionPairing draws the code instead.
std::string CompanionHost::drawCode() const {
  unsigned char bytes[4] = {};
  if (RAND_bytes(bytes, sizeof bytes) != 1) return CompanionPairing::newCode();
  const std::uint32_t n = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                          (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
  char text[8];
  std::snprintf(text, sizeof text, "%06u", unsigned(n % 1'000'000u));
  return text;
}

void CompanionHost::storeCode() {
  // Needs both a defaults store and the storeCode option; otherwise a drawn code lives as long as
  // this object.
  if (options_.defaults && options_.storeCode) options_.defaults->set(codeKey, code_);
}

// Reads a port strictly: one leading plus is allowed, then one to five digits and nothing else.
// "+8080" gives 8080 and "0" gives 0, while "80a", "65536" and an empty text fall back to the
// default. The five-digit limit keeps the sum below 100000, so it can't overflow before the range
// check.
std::uint16_t CompanionHost::portFrom(const std::optional<std::string>& value) {
  if (!value) return defaultPort;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 5) return defaultPort;
  std::uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return defaultPort;
    n = n * 10 + std::uint32_t(c - '0');
  }
  return n <= 65535 ? std::uint16_t(n) : defaultPort;
}

std::string CompanionHost::rolesText(const std::vector<CompanionRole>& roles) {
  std::string out;
  for (CompanionRole r : roles) {
    if (!out.empty()) out += ",";
    out += rawValue(r);
  }
  return out;
}

std::string CompanionHost::hostName() const {
  // The environment's name wins over the desktop's chosen one, which wins over the machine name.
  // The first two are read again at each call, so a changed name shows up in the next welcome or
  // invite.
  if (auto name = env("QUORVELLA_COMPANION_NAME")) return *name;
  if (auto pretty = prettyHostName()) return *pretty;
  const std::string machine = QSysInfo::machineHostName().toStdString();
  return machine.empty() ? "this computer" : machine;
}

std::optional<CompanionPairing::Invite> CompanionHost::invite() const {
  // No invite exists until the listener has bound a port; a relay link alone does not give one.
  // Without a known network address the invite points at this machine itself.
  if (!port_) return std::nullopt;
  CompanionPairing::Invite invite;
  invite.host = options_.lanIP().value_or("127.0.0.1");
  invite.port = *port_;
  invite.code = CompanionPairing::normalize(code_);
  invite.name = hostName();
  // The join address goes along only when a relay target can be made from it, as the phone could
  // do nothing with it as a relay route otherwise.
  if (model_.joinURL() && CompanionRelayTarget::fromJoinURL(*model_.joinURL())) invite.joinURL = model_.joinURL();
  return invite;
}

// ---- lifecycle ------------------------------------------------------------------------------

template <class Source>
void CompanionHost::listenTo(Source& source) {
  // Both sources get the same handlers, so a channel is treated alike wherever it came from and
  // failures on either count towards one total. The weak pointer turns a late call into nothing
  // once the host is gone.
  QPointer<CompanionHost> self(this);
  source.onLog = [self](const std::string& line) {
    if (self) self->log(line);
  };
  source.onChannel = [self](CompanionChannelPtr channel) {
    if (self) self->accept(channel);
  };
  source.onPairingFailed = [self] {
    if (self) self->pairingFailed();
  };
}

QCoro::Task<> CompanionHost::start() {
  if (running_) co_return;
  const std::uint16_t wanted = portFrom(env("QUORVELLA_COMPANION_PORT"));
  // The handlers go in before the listener starts, so a channel or failure reported right away is
  // not lost.
  listenTo(*listener_);
  // Comes before the listener is tried, so the relay can serve phones even when no local port can
  // be opened.
  startRelay();
  std::uint16_t bound = 0;
  try {
    bound = listener_->start(code_, wanted, hostName());
  } catch (const std::exception&) {
    try {
      // The wanted port may be taken, so the second try asks for port 0, by socket convention any
      // free one. The port actually bound is what port_ and the invite carry.
      bound = listener_->start(code_, 0, hostName());
    } catch (const std::exception& e) {
      assignIfChanged(lastError_, std::optional<std::string>("Companion link unavailable: " + std::string(e.what())),
                      this, &CompanionHost::lastErrorChanged);
      // running_ stays false on this path, so a later start tries again from the beginning.
      log(*lastError_);
      co_return;
    }
  }
  assignIfChanged(port_, std::optional<std::uint16_t>(bound), this, &CompanionHost::portChanged);
  assignIfChanged(running_, true, this, &CompanionHost::runningChanged);
  assignIfChanged(lastError_, std::optional<std::string>(), this, &CompanionHost::lastErrorChanged);
  log("listening on port " + std::to_string(bound) + " as \"" + hostName() + "\" (" +
      std::string(constants::serviceType) + ")");
  ticker_ = new QTimer(this);
  ticker_->setInterval(int(tickSeconds * 1000));
  connect(ticker_, &QTimer::timeout, this, &CompanionHost::tick);
  ticker_->start();
  // An unset variable differs from "0", so the panel opens unless it is turned off by exactly that
  // value.
  if (env("QUORVELLA_COMPANION_PANEL") != std::optional<std::string>("0") && showPanel) showPanel();
  co_return;
}

void CompanionHost::startRelay() {
  // An earlier relay host is taken down first, so at most one is held at a time and it carries the
  // present code.
  stopRelay();
  if (env("QUORVELLA_COMPANION_RELAY") == std::optional<std::string>("0")) return;
  // The relay needs a live room and that room's token, looked up by slug. Where one is missing the
  // method returns quietly and the local listener is the sole way in.
  if (!model_.room() || !model_.relay()) return;
  const auto token = model_.config().tokens.find(model_.room()->slug);
  if (token == model_.config().tokens.end()) return;
  std::string base = model_.relay()->base().toString().toStdString();
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto target = CompanionRelayTarget::fromJoinURL(base + "/m/" + model_.room()->slug);
  if (!target) return;
  relayHost_ = std::make_unique<RelayCompanionHost>(*target, token->second, code_);
  // Handlers and any running pause are set before start, so the relay has both from its first
  // pairing.
  listenTo(*relayHost_);
  relayHost_->pauseUntil(pausedUntil_);  // a restart does not cut a wait short
  relayHost_->start();
  assignIfChanged(relayFallback_, true, this, &CompanionHost::relayFallbackChanged);
}

void CompanionHost::stopRelay() {
  if (relayHost_) {
    relayHost_->stop();
    relayHost_.reset();
  }
  // Reports false even when no relay host existed; assignIfChanged keeps the signal quiet if
  // nothing changed.
  assignIfChanged(relayFallback_, false, this, &CompanionHost::relayFallbackChanged);
}

void CompanionHost::stop() {
  if (!running_) {
    // A relay fallback left up by a failed start keeps an old code usable: take it down too.
    stopRelay();
    return;
  }
  // Loops over copies here and below, because closing a link can report back through stateChanged,
  // which erases from these same maps. The copies also keep each link alive until its close
  // returns.
  const auto identified = channelOf_;
  for (const auto& [id, channel] : identified) {
    // Links that said hello get a goodbye before the close; those still pending are closed without
    // one.
    channel->send(HostMessage{HostMessage::Bye{byeReason}});
    channel->close();
  }
  const auto accepted = pending_;
  for (const auto& [key, channel] : accepted) channel->close();
  channelOf_.clear();
  pending_.clear();
  listener_->stop();
  stopRelay();
  if (ticker_) {
    ticker_->stop();
    ticker_->deleteLater();
    ticker_ = nullptr;
  }
  assignIfChanged(running_, false, this, &CompanionHost::runningChanged);
  assignIfChanged(port_, std::optional<std::uint16_t>(), this, &CompanionHost::portChanged);
  bool changed = false;
  // Phones stay listed as offline, so they can be recognised when they return. The |= form still
  // runs the assignment for every phone after the first change, where a short-circuiting or would
  // stop, and one signal covers them all.
  for (Phone& p : phones_) changed |= assignIfChanged(p.connected, false);
  if (changed) emit phonesChanged();
  if (closeWindows) closeWindows();
  log("stopped");
}

void CompanionHost::setPhones(std::vector<Phone> phones) {
  assignIfChanged(phones_, std::move(phones), this, &CompanionHost::phonesChanged);
}

void CompanionHost::setCode(std::string code) { assignIfChanged(code_, std::move(code), this, &CompanionHost::codeChanged); }

void CompanionHost::pairingFailed() {
  // Failures one to four just count; the fifth goes on to replace the code and start a pause.
  if (++failedPairings_ < maxFailedPairings) return;
  // Guesses at one code stay few. Phones already paired proved the old code and keep their
  // links; only new pairings need the new one.
  failedPairings_ = 0;
  assignIfChanged(code_, drawCode(), this, &CompanionHost::codeChanged);
  storeCode();
  // Both sources hold their own copy of the code, so each has to be told or the old one would
  // still pair there.
  listener_->setCode(code_);
  if (relayHost_) relayHost_->setCode(code_);
  // A new code alone does not slow guessing down: new pairings also wait, the longer the more
  // rounds of failures come one after another.
  const Instant at = now();
  // Measured from the previous round of failures, with the round count set back to zero after a
  // calm stretch.
  if (failureRounds_ > 0 && secondsBetween(lastFailureRound_, at) > calmSeconds) failureRounds_ = 0;
  lastFailureRound_ = at;
  // Rounds 0, 1, 2, 3, 4 and 5 wait 1, 2, 4, 8, 16 and 32 seconds; from round 6 on the shift gives
  // 64, cut to 60. Limiting the shift to 6 keeps it valid however many rounds follow.
  const int wait = std::min(1 << std::min(failureRounds_, 6), maxPauseSeconds);
  ++failureRounds_;
  // The deadline is on the steady clock, so changing the computer's time neither shortens nor
  // stretches the wait. It is kept in a field so that startRelay can pass it to a new relay host.
  pausedUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
  listener_->pauseUntil(pausedUntil_);
  if (relayHost_) relayHost_->pauseUntil(pausedUntil_);
  log("too many failed pairings: a new code was drawn; new pairings wait " + std::to_string(wait) + " s");
}

QCoro::Task<> CompanionHost::rotateCode() {
  // Earlier wrong guesses were aimed at the old code, so the new one starts with a full allowance.
  // The pause, if one is running, is left as it is.
  failedPairings_ = 0;
  assignIfChanged(code_, drawCode(), this, &CompanionHost::codeChanged);
  storeCode();
  if (!running_) {
    stopRelay();  // the old code must no longer get in
    co_return;
  }
  QPointer<CompanionHost> self(this);
  // A running host is restarted in full, which also ends the links of phones already paired; they
  // need the new code to come back. This differs from pairingFailed, which swaps the code and
  // leaves links up.
  stop();
  co_await start();
}

// ---- links and registry -----------------------------------------------------------------------

CompanionChannelPtr CompanionHost::shared(CompanionChannel* channel) const {
  // Finds the owning pointer for a raw one, first among links still waiting for hello, then among
  // named ones. Null means the host has already let go of the link.
  if (auto it = pending_.find(channel); it != pending_.end()) return it->second;
  for (const auto& [id, c] : channelOf_)
    if (c.get() == channel) return c;
  return nullptr;
}

void CompanionHost::accept(const CompanionChannelPtr& channel) {
  CompanionChannel* raw = channel.get();
  // Registered before the channel starts, because received looks the link up here and drops
  // messages from one it doesn't know.
  pending_[raw] = channel;
  QPointer<CompanionHost> self(this);
  // The channel owns these callbacks, so a strong pointer inside them would make it keep itself
  // alive. Locking in each callback holds the channel for the length of that call.
  std::weak_ptr<CompanionChannel> weak = channel;
  channel->onText = [self, weak](const std::string& bytes) {
    auto c = weak.lock();
    if (self && c) self->received(bytes, c.get());
  };
  channel->onBinary = [self, weak](const std::string& bytes) {
    auto c = weak.lock();
    if (self && c) self->receivedBinary(bytes, c.get());
  };
  channel->onState = [self, weak](const CompanionLinkState& state) {
    auto c = weak.lock();
    if (self && c) self->stateChanged(state, c.get());
  };
  channel->start();
}

std::optional<std::string> CompanionHost::deviceId(const CompanionChannel* channel) const {
  // None until the link has said hello, and none again once a newer link has taken over its id.
  for (const auto& [id, c] : channelOf_)
    if (c.get() == channel) return id;
  return std::nullopt;
}

void CompanionHost::updatePhone(const std::string& id, const std::function<void(Phone&)>& change) {
  for (Phone& p : phones_) {
    if (p.id != id) continue;
    // The change is made on a copy and compared with the entry, so phonesChanged goes out only
    // when something really differs. An unknown id does nothing.
    Phone next = p;
    change(next);
    if (assignIfChanged(p, std::move(next))) emit phonesChanged();
    return;
  }
}

void CompanionHost::stateChanged(const CompanionLinkState& state, CompanionChannel* channel) {
  // The two states of a link that is coming up or working need no action; any other is treated as
  // its end.
  if (state.kind == CompanionLinkState::Kind::connecting || state.kind == CompanionLinkState::Kind::ready) return;
  if (state.kind == CompanionLinkState::Kind::failed) log("link failed (" + state.message + ")");
  // Keep the link alive until this report is handled: erasing may drop its last owner.
  CompanionChannelPtr keep = shared(channel);
  pending_.erase(channel);
  // A link that was replaced by a newer one for the same phone is no longer found here, so its
  // late ending doesn't mark the phone offline.
  if (const std::optional<std::string> id = deviceId(channel)) unregister(*id);
}

void CompanionHost::unregister(const std::string& id) {
  channelOf_.erase(id);
  // The entry stays in the list with its name and roles; just the link is gone. Clearing cameraOn
  // keeps a returning phone from being shown as still filming.
  const auto p = phone(id);
  if (!p) return;
  updatePhone(id, [](Phone& ph) { ph.connected = false; });
  updatePhone(id, [](Phone& ph) { ph.cameraOn = false; });
  log(p->name + " disconnected");
}

std::optional<CompanionHost::Phone> CompanionHost::phone(const std::string& id) const {
  for (const Phone& p : phones_)
    if (p.id == id) return p;
  return std::nullopt;
}

void CompanionHost::forget(const std::string& id) {
  if (auto it = channelOf_.find(id); it != channelOf_.end()) {
    // This copy keeps the link alive while it closes, even if its closing report erases the map
    // entry. The erase that follows does nothing when that has already happened.
    CompanionChannelPtr link = it->second;
    link->close();
  }
  channelOf_.erase(id);
  const auto before = phones_.size();
  std::erase_if(phones_, [&](const Phone& p) { return p.id == id; });
  if (phones_.size() != before) emit phonesChanged();
}

// ---- handshake and dispatch -------------------------------------------------------------------

void CompanionHost::received(const std::string& data, CompanionChannel* channel) {
  PhoneMessage message;
  try {
    message = CompanionCodec::decode<PhoneMessage>(data);
  } catch (const std::exception&) {
    // Logs the size alone, so nothing a phone sent ends up in the log. The link stays open after a
    // message that can't be decoded.
    log("undecodable message (" + std::to_string(data.size()) + " bytes)");
    return;
  }
  CompanionChannelPtr link = shared(channel);
  if (!link) return;
  // Hello is the one message accepted from a link without a name; until it arrives, the others are
  // dropped below.
  if (auto* h = std::get_if<PhoneMessage::Hello>(&message.value)) {
    hello(link, *h);
    return;
  }
  const std::optional<std::string> id = deviceId(channel);
  if (!id || !phone(*id)) return;
  const Instant seen = now();
  // Every decoded message after hello counts as a sign of life, whatever it asks for.
  updatePhone(*id, [&](Phone& p) { p.lastSeen = seen; });
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, PhoneMessage::Roles>) {
          roles(*id, link, m.roles);
        } else if constexpr (std::is_same_v<T, PhoneMessage::Command>) {
          // Started without waiting for it, so a slow command doesn't hold up the link's next
          // messages. The sender's name is passed by value and outlives a phone that is forgotten
          // meanwhile.
          execute(m.command, phone(*id)->name, link);
        } else if constexpr (std::is_same_v<T, PhoneMessage::Transcript>) {
          // Phone speech enters the same caption path as a transcript event, final or still
          // changing as the phone marked it.
          model_.captions().onTranscript(m.final ? TranscriptEvent::makeFinal(m.text) : TranscriptEvent::makeVolatile(m.text));
        } else if constexpr (std::is_same_v<T, PhoneMessage::Music>) {
          updatePhone(*id, [&](Phone& p) { p.music = m.status; });
        }
      },
      message.value);
}

bool CompanionHost::micWanted(const std::vector<CompanionRole>&) const {
  // Phone audio reaches nothing unless a program mix takes it.
  return programAudio_ != nullptr;
}

void CompanionHost::hello(const CompanionChannelPtr& channel, const PhoneMessage::Hello& h) {
  CompanionChannel* raw = channel.get();
  // Leaves the waiting map at once, whatever the outcome; the caller's own pointer keeps the link
  // alive until it is registered or turned away.
  pending_.erase(raw);
  // One link speaks for one phone: a link that names itself anew leaves its former id behind,
  // which ends as if its link had.
  std::optional<std::string> former = deviceId(raw);
  // A repeated hello under the same id is no change of identity, so nothing is unregistered.
  if (former && *former == h.deviceId) former.reset();
  if (former) unregister(*former);
  // The limit concerns ids not yet listed; a phone already in the list gets back in even when the
  // list is full.
  if (!phone(h.deviceId) && phones_.size() >= maxPhones) {
    // The registry is bounded: a new phone takes the place of this link's former entry, else of
    // the first-listed offline one, and is turned away while every listed phone is connected.
    auto oldest = std::find_if(phones_.begin(), phones_.end(), [&](const Phone& p) { return former && p.id == *former; });
    if (oldest == phones_.end())
      oldest = std::find_if(phones_.begin(), phones_.end(), [](const Phone& p) { return !p.connected; });
    if (oldest == phones_.end()) {
      log(h.name + " turned away: " + std::to_string(maxPhones) + " phones are connected already");
      channel->send(HostMessage{HostMessage::Bye{fullReason}});
      // Closed from the event loop, once the goodbye has left: this runs inside the link's read.
      QTimer::singleShot(0, this, [channel] { channel->close(); });
      return;
    }
    phones_.erase(oldest);
    emit phonesChanged();
  }
  if (auto it = channelOf_.find(h.deviceId); it != channelOf_.end() && it->second.get() != raw) {
    // Held here because closing may report back and erase the entry that owned it. The assignment
    // that follows puts the new link in place whether or not the entry is still there.
    CompanionChannelPtr older = it->second;
    older->close();
  }
  channelOf_[h.deviceId] = channel;
  // A relay link is labelled just "relay"; a direct one shows its remote description.
  const std::string link = channel->kind() == "relay" ? "relay" : channel->remoteDescription();
  const Instant seen = now();
  if (!phone(h.deviceId)) {
    Phone fresh;
    fresh.id = h.deviceId;
    fresh.name = h.name;
    fresh.model = h.model;
    fresh.roles = h.roles;
    fresh.connected = true;
    fresh.link = link;
    fresh.lastSeen = seen;
    phones_.push_back(std::move(fresh));
    emit phonesChanged();
    log(h.name + " paired via " + link + " (" + h.model + ", roles " +
        rolesText(h.roles) + ")");
  } else {
    updatePhone(h.deviceId, [&](Phone& p) {
      p.name = h.name;
      p.roles = h.roles;
      p.link = link;
      p.lastSeen = seen;
      p.connected = true;
    });
    log(h.name + " reconnected via " + link + " (roles " + rolesText(h.roles) + ")");
  }
  // Welcome goes first, then the full state, so a new phone has something to show at once instead
  // of waiting for the next change. Slides and the microphone request follow for the roles that
  // use them.
  channel->send(HostMessage{HostMessage::Welcome{hostName(), companionProtocolVersion}});
  // A differing protocol version is noted in the log and the link goes on.
  if (h.protocolVersion != companionProtocolVersion)
    log(h.name + " speaks companion protocol v" + std::to_string(h.protocolVersion) + ", this computer v" +
        std::to_string(companionProtocolVersion));
  channel->send(HostMessage{HostMessage::State{snapshot(seen)}});
  if (has(h.roles, CompanionRole::display)) channel->send(HostMessage{HostMessage::Slides{currentMirror()}});
  if (has(h.roles, CompanionRole::mic) && micWanted(h.roles)) channel->send(HostMessage{HostMessage::MicAudio{true}});
  if (env("QUORVELLA_COMPANION_AUTOCAMERA") && has(h.roles, CompanionRole::camera)) {
    QPointer<CompanionHost> self(this);
    // Copied out because the hello message is gone by the time the timer fires, half a second
    // later. A phone forgotten in between is ignored by setCamera.
    const std::string id = h.deviceId;
    QTimer::singleShot(500, this, [self, id] {
      if (self) self->setCamera(id, true);
    });
  }
  sendDoorPass(channel, h.roles);
}

void CompanionHost::roles(const std::string& id, const CompanionChannelPtr& channel, std::vector<CompanionRole> r) {
  updatePhone(id, [&](Phone& p) { p.roles = r; });
  log(phone(id)->name + " roles: " + rolesText(r));
  if (has(r, CompanionRole::display)) channel->send(HostMessage{HostMessage::Slides{currentMirror()}});
  // Sent with true or false each time, unlike in hello, because a phone that gives up the mic role
  // has to be told to stop.
  channel->send(HostMessage{HostMessage::MicAudio{has(r, CompanionRole::mic) && micWanted(r)}});
  // Losing the camera role ends a camera that is running, which also lets hideCamera run for that
  // phone.
  if (!has(r, CompanionRole::camera) && phone(id)->cameraOn) setCamera(id, false);
  sendDoorPass(channel, r);
}

void CompanionHost::sendDoorPass(const CompanionChannelPtr& channel, const std::vector<CompanionRole>& r) {
  if (!has(r, CompanionRole::door)) return;
  // Its own task: the handshake goes on, and the pass follows whatever came before it.
  [](QPointer<CompanionHost> self, std::weak_ptr<CompanionChannel> link) -> QCoro::Task<> {
    // The host and link come in as parameters, not captures: parameters are copied into the
    // coroutine and survive a wait, while captures would vanish with the temporary lambda. The
    // link is weak, so waiting for a grant does not keep a closed one alive.
    std::optional<DoorGrant> grant;
    if (self && self->doorGrant) grant = co_await self->doorGrant();
    // Sent even when there is no grant, so the phone gets an answer to its door role either way.
    if (auto c = link.lock()) c->send(HostMessage{HostMessage::Door{std::move(grant)}});
  }(QPointer<CompanionHost>(this), channel);
}

// ---- media ------------------------------------------------------------------------------------

void CompanionHost::receivedBinary(const std::string& data, CompanionChannel* channel) {
  const std::optional<std::string> id = deviceId(channel);
  // A first byte of 2 sends the data to the audio path; anything else is tried as a picture.
  // Either way, data from a link that has not said hello is dropped.
  if (!data.empty() && static_cast<unsigned char>(data[0]) == 2) {
    if (id) receivedAudio(data, *id);
    return;
  }
  if (!id || !phone(*id) || !decodePicture) return;
  std::optional<std::string> jpeg = CompanionCodec::jpeg(data);
  if (!jpeg) return;
  // A picture that can't be decoded is dropped here, so it neither replaces the last good frame
  // nor raises the frame count.
  const std::optional<std::pair<int, int>> size = decodePicture(*jpeg);
  if (!size) return;
  // Shared and constant, because Phone entries are copied often: each copy carries a pointer to
  // the picture, not its bytes.
  auto picture = std::make_shared<const std::string>(std::move(*jpeg));
  updatePhone(*id, [&](Phone& p) {
    p.lastFrame = picture;
    p.frameWidth = size->first;
    p.frameHeight = size->second;
    ++p.frames;
  });
  if (cameraPicture) cameraPicture(*picture);
  const Phone p = *phone(*id);
  if (p.frames == 1)
    log("camera: first frame from " + p.name + " " + std::to_string(size->first) + "\u00D7" +
        std::to_string(size->second));
  // Depends on cameraOn, so a frame still under way when the camera was switched off doesn't bring
  // its view back.
  if (p.cameraOn && showCamera) showCamera(*id);
}

void CompanionHost::setCamera(const std::string& id, bool on) {
  if (!phone(id)) return;
  // Recorded even when the phone has no link at the moment; the control message needs one and is
  // skipped without it.
  updatePhone(id, [&](Phone& p) { p.cameraOn = on; });
  if (auto it = channelOf_.find(id); it != channelOf_.end()) {
    CompanionChannelPtr link = it->second;
    link->send(HostMessage{HostMessage::Camera{on ? CameraControl::start(640, 10, 0.5) : CameraControl::stop()}});
  }
  if (on && showCamera) showCamera(id);
  if (!on && hideCamera) hideCamera(id);
}

void CompanionHost::setMusic(const std::string& id, const MusicControl& control) {
  auto it = channelOf_.find(id);
  // A phone without a link gets nothing, and the control is not kept for later.
  if (it == channelOf_.end()) return;
  CompanionChannelPtr link = it->second;
  link->send(HostMessage{HostMessage::Music{control}});
}

void CompanionHost::setProgramAudio(std::shared_ptr<ProgramAudioMixing> mix) {
  const bool before = programAudio_ != nullptr;
  // Receivers convert to one mix's format and feed only that mix: a new one gets its own.
  if (programAudio_ != mix) audioIn_.clear();
  programAudio_ = std::move(mix);
  const bool present = programAudio_ != nullptr;
  // Phones care whether a mix exists, not which one: going from one mix to another sends them
  // nothing, while gaining or losing the mix tells each phone with the mic role to start or stop.
  if (before == present) return;
  // Copied so that a send which ends a link can't disturb the loop.
  const auto identified = channelOf_;
  for (const auto& [id, link] : identified) {
    const auto p = phone(id);
    if (p && has(p->roles, CompanionRole::mic)) link->send(HostMessage{HostMessage::MicAudio{present}});
  }
  log(std::string("program audio ") + (present ? "on" : "off") + ": companion mic audio " +
      (present ? "requested" : "stopped"));
}

const CompanionAudioReceiver* CompanionHost::audioReceiver(const std::string& id) const {
  const auto it = audioIn_.find(id);
  return it == audioIn_.end() ? nullptr : it->second.get();
}

void CompanionHost::receivedAudio(const std::string& data, const std::string& id) {
  // Sound that arrives before a mix exists, or after it was removed, is dropped without making a
  // receiver.
  if (!programAudio_) return;
  auto it = audioIn_.find(id);
  if (it == audioIn_.end()) {
    // Each phone gets its own receiver on its first frame, built for the mix's format at that
    // moment. If that fails nothing is stored, so the next frame tries again.
    const ProgramAudioFormat f = programAudio_->format();
    std::unique_ptr<CompanionAudioReceiver> receiver;
    try {
      receiver = std::make_unique<CompanionAudioReceiver>(audio::AudioFormat{double(f.sampleRate), f.channels});
    } catch (const std::exception& e) {
      log("companion mic audio: can't convert for the program mix (" + std::string(e.what()) + ")");
      return;
    }
    // Weakly: once the stream outputs drop the mix, what is still converted goes nowhere.
    std::weak_ptr<ProgramAudioMixing> weak = programAudio_;
    receiver->push = [weak](audio::PcmBufferPtr buffer) {
      auto mix = weak.lock();
      if (!mix || !buffer) return;
      const ProgramAudioFormat format{int(buffer->format.sampleRate), buffer->format.channelCount};
      mix->push(ProgramAudioBuffer{format, buffer->samples.data(), std::int64_t(buffer->frameLength())},
                ProgramAudioSource::companionMic);
    };
    it = audioIn_.emplace(id, std::move(receiver)).first;
  }
  CompanionAudioReceiver& receiver = *it->second;
  // A frame the receiver refuses isn't counted, and no signal goes out for it.
  if (!receiver.receive(data)) return;
  ++audioFrames_;
  emit audioFramesChanged();
  if (receiver.frames() == 1) {
    const auto p = phone(id);
    // Progress is logged at every 250th frame of this phone: 250, 500, 750 and so on.
    log("companion mic audio: first frame from " + (p ? p->name : id) + " \u2192 program mix");
  } else if (receiver.frames() % 250 == 0) {
    log("companion mic audio: " + std::to_string(receiver.frames()) + " frames, " + std::to_string(receiver.dropped()) +
        " dropped");
  }
}

// ---- state broadcast and slide mirror ---------------------------------------------------------

CompanionState CompanionHost::snapshot(Instant at) const {
  // Gathers everything a phone shows from the model in one go. It takes the time as an argument,
  // so the timer in the state and the caller's own bookkeeping use the same instant.
  CompanionState s;
  s.live = model_.isLive();
  s.title = model_.config().title;
  s.joinURL = model_.joinURL();
  s.micOn = model_.isTranscribing();
  s.attendees = model_.attendees();
  s.openQuestions = std::int64_t(model_.openQuestionCount());
  // The caption is the newest line alone, and is left unset while there are no lines.
  if (!model_.lines().empty()) s.caption = model_.captionText(model_.lines().back());
  if (auto pinned = model_.pinnedQuestion()) s.pinnedQuestion = CompanionParity::presenterText(model_, *pinned);
  s.slide = model_.stageWiring().deckPositionLabel();
  s.timer = TimerSnapshot::of(model_.timer(), at);
  for (const AlertCenter::Alert& a : model_.alerts().active) {
    CompanionAlert c;
    c.id = a.id;
    switch (a.kind) {
      case AlertCenter::Kind::pollMilestone: c.kind = CompanionAlert::Kind::pollMilestone; break;
      case AlertCenter::Kind::questions: c.kind = CompanionAlert::Kind::questions; break;
      case AlertCenter::Kind::overtime: c.kind = CompanionAlert::Kind::overtime; break;
      case AlertCenter::Kind::qaEnding: c.kind = CompanionAlert::Kind::qaEnding; break;
      case AlertCenter::Kind::problem: c.kind = CompanionAlert::Kind::problem; break;
    }
    c.message = a.message;
    c.at = a.at;
    c.count = a.count;
    s.alerts.push_back(std::move(c));
  }
  s.questions = CompanionParity::questions(model_);
  s.polls = CompanionParity::preparedPolls(model_);
  s.poll = CompanionParity::livePoll(model_);
  s.qaOpen = model_.qna().segmentOpen();
  return s;
}

void CompanionHost::broadcastState(bool force) {
  // With no phones linked nothing is marked as seen or sent, so an alert raised meanwhile still
  // goes out later if it is active when one is there.
  if (channelOf_.empty()) return;
  const Instant at = now();
  CompanionState s = snapshot(at);
  const bool due = force || secondsBetween(lastSentAt_, at) > refreshSeconds;
  // A state is sent when it is the first, when it is forced or due for a refresh, or when the
  // timer changed in shape. The timer is judged by sameShape, since its plain values may differ at
  // every tick.
  bool changed = !lastState_ || due || !s.timer.sameShape(lastState_->timer);
  if (!changed) {
    CompanionState a = s, b = *lastState_;
    // Both timers are blanked before comparing, so a clock that merely moved on does not count as
    // a change in the rest of the state.
    a.timer = b.timer = TimerSnapshot{};
    changed = a != b;
  }
  std::vector<CompanionAlert> fresh;
  for (const CompanionAlert& a : s.alerts)
    if (seenAlerts_.insert(a.id).second) fresh.push_back(a);
  if (fresh.empty() && !changed) return;
  // The links are gathered first, so sending does not walk the map while a failing link may be
  // erased from it.
  std::vector<CompanionChannelPtr> links;
  for (const auto& [id, link] : channelOf_) links.push_back(link);
  if (changed) sendAll(links, HostMessage{HostMessage::State{s}});
  for (const CompanionAlert& a : fresh) sendAll(links, HostMessage{HostMessage::Alert{a}});
  lastState_ = std::move(s);
  lastSentAt_ = at;
}

void CompanionHost::sendAll(const std::vector<CompanionChannelPtr>& links, const HostMessage& message) {
  if (links.empty()) return;
  // Coded once for every phone: a mirror carries two pictures.
  const std::string text = CompanionCodec::encode(message);
  // An empty text is the sign that encoding failed; no phone gets a broken message.
  if (text.empty()) {
    log("message \"" + std::string(message.caseName()) + "\" could not be encoded; not sent");
    return;
  }
  for (const CompanionChannelPtr& link : links) link->sendText(text);
}

void CompanionHost::tick() {
  // State goes before slides; each half decides by itself whether there is anything to send.
  broadcastState(false);
  pushMirrorIfChanged();
}

std::string CompanionHost::mirrorKey() const {
  const DeckModel& deck = model_.deck();
  if (!deck.deck()) return "none";
  const SlidePosition at = deck.position();
  // Names what is on show by deck, slide and frame, so slide 3 at frame 1 ends in "/3/1". A move
  // to another frame of the same slide changes the key as well.
  return deck.deck()->id.string() + "/" + std::to_string(at.slide) + "/" + std::to_string(at.frame);
}

std::optional<SlideMirror> CompanionHost::currentMirror() {
  const std::string key = mirrorKey();
  // The mirror is made once for each position and then reused, so phones asking for it through
  // hello or a role change do not cause the pictures to be drawn again. An absent mirror is
  // remembered in the same way.
  if (lastMirrorKey_ == key) return lastMirror_;
  lastMirror_ = CompanionParity::slideMirror(model_, slidePicture);
  lastMirrorKey_ = key;
  return lastMirror_;
}

void CompanionHost::pushMirrorIfChanged() {
  if (lastMirrorKey_ == mirrorKey()) return;
  // Made even when no phone has the display role, which also records the new key and keeps later
  // ticks quiet until the slide moves.
  const std::optional<SlideMirror> mirror = currentMirror();
  std::vector<CompanionChannelPtr> displays;
  for (const auto& [id, link] : channelOf_) {
    const auto p = phone(id);
    if (p && has(p->roles, CompanionRole::display)) displays.push_back(link);
  }
  sendAll(displays, HostMessage{HostMessage::Slides{mirror}});
  const std::size_t count = displays.size();
  if (count > 0)
    log("slide mirror " + (mirror ? mirror->label : std::string("none")) + " \u2192 " + std::to_string(count) +
        " display phone(s)");
}

// ---- remote commands --------------------------------------------------------------------------

QCoro::Task<> CompanionHost::execute(RemoteCommand command, std::string sender, CompanionChannelPtr via) {
  QPointer<CompanionHost> self(this);
  // The strong pointer is given up before the wait, so a command that takes long doesn't keep a
  // closed link alive. If the link has gone by the end, the acknowledgement is skipped and the
  // rest still happens.
  std::weak_ptr<CompanionChannel> link = via;
  via.reset();
  CompanionParity::Outcome outcome;
  // Switching the microphone spans a wait, so a second toggle during it is refused. Two
  // overlapping ones could both start from the same state. Other commands may overlap freely.
  if (command.kind == RemoteCommand::Kind::toggleMic && micToggling_) {
    outcome = {false, "The microphone is still switching"};
  } else {
    const bool mic = command.kind == RemoteCommand::Kind::toggleMic;
    if (mic) micToggling_ = true;
    QPointer<AppModel> model(&model_);
    outcome = co_await CompanionParity::apply(command, model_);
    // Either object can be destroyed during the wait, and both are used below, so the coroutine
    // ends here if one is gone.
    if (!self || !model) co_return;
    if (mic) micToggling_ = false;
  }
  // Reads like "Ann: Next slide", with an arrow and the outcome's text added when there is one.
  // The same line serves lastCommand_ and the log.
  std::string line = sender + ": " + std::string(command.label());
  if (outcome.second) line += " \u2192 " + *outcome.second;
  assignIfChanged(lastCommand_, std::optional<std::string>(line), this, &CompanionHost::lastCommandChanged);
  log("command from " + line + " [" + (outcome.first ? "ok" : "not done") + "]");
  if (auto c = link.lock()) c->send(HostMessage{HostMessage::Ack{command, outcome.first, outcome.second}});
  // Forced, so phones see the effect of the command right after the acknowledgement instead of at
  // the next tick, and even when the state came out the same.
  broadcastState(true);
}

}  // namespace qv
