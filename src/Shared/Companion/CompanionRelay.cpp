/*
 * Links a phone and this computer through a relay's WebSocket when both know the same code. The
 * host keeps one socket for many phones and tells them apart by a four-byte channel number in
 * front of each binary message; the phone's own messages carry no such number. On each channel the
 * two sides swap SPAKE2 shares, then confirmations, then hellos with nonces, and after that just
 * sealed frames. An empty sealed frame from the host tells the phone that the link is ready. The
 * host reconnects after a loss and ends its channels, while a phone channel is used once.
 */
#include "Shared/Companion/CompanionRelay.h"

#include <algorithm>
#include <initializer_list>

#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include "Platform/Crypto/Crypto.h"
#include "Shared/Companion/CompanionConstants.h"
#include "Shared/Companion/CompanionPairing.h"
#include "Shared/Foundation/JsonFields.h"

namespace qv::companion {

namespace {

// One type byte and a 16-byte nonce.
constexpr std::size_t helloSize = 17;
// First bytes that tell the messages apart; 4 is the standard prefix of an uncompressed curve
// point. Confirmations have no such byte and are known by their size and the state of the
// exchange.
constexpr char phoneHello = 1, hostHello = 2, sealedFrame = 3, uncompressedPoint = 4;

QByteArray bytesCompanionRelay(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string text(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

std::string channelPrefix(std::uint32_t ch) {
  std::string out(4, '\0');
  // Highest byte first, as received() reads it: channel 258 becomes 0, 0, 1, 2.
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((ch >> (24 - 8 * i)) & 0xff);
  return out;
}

// The relay's control message, or null for text that is not a JSON object.
json::Json controlMessage(const QString& text) {
  // Malformed text ends here as null, so no decoding error escapes into the socket's signal
  // handler.
  try {
    json::Json j = json::parse(text.toStdString());
    return j.is_object() ? j : json::Json();
  } catch (const json::DecodingError&) {
    return json::Json();
  }
}

// The text with every occurrence of each secret blotted out.
std::string scrubbed(std::string text, std::initializer_list<std::string> secrets) {
  for (const std::string& secret : secrets) {
    // An empty string is found at every position, so the loop below would never end.
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
      text.replace(at, secret.size(), "…");
  }
  return text;
}

}  // namespace

// ---- target ---------------------------------------------------------------------------------

std::optional<CompanionRelayTarget> CompanionRelayTarget::fromJoinURL(std::string_view joinURL) {
  const QUrl url(QString::fromUtf8(joinURL.data(), static_cast<qsizetype>(joinURL.size())), QUrl::StrictMode);
  if (!url.isValid() || !url.scheme().startsWith("http")) return std::nullopt;
  const QString host = url.host(QUrl::FullyEncoded);
  if (host.isEmpty()) return std::nullopt;
  const QStringList parts = url.path(QUrl::FullyEncoded).split('/');
  // "/m/<slug>": "", "m", "<slug>", …
  if (parts.size() < 3 || !parts[0].isEmpty() || parts[1] != "m" || parts[2].isEmpty()) return std::nullopt;
  CompanionRelayTarget t;
  // Rebuilt from scheme, host and port, which leaves out user info, query and path.
  t.base = (url.scheme() + "://" + host).toStdString();
  if (url.port() >= 0) t.base += ":" + std::to_string(url.port());
  // Lower case gives both ends the same room and so the same pair id: the path "/m/My-Talk/x"
  // gives "my-talk".
  t.room = parts[2].toLower().toStdString();
  return t;
}

std::optional<std::string> CompanionRelayTarget::pipeURL(bool host, std::string_view token) const {
  const QUrl baseUrl(QString::fromStdString(base), QUrl::StrictMode);
  if (!baseUrl.isValid() || baseUrl.host().isEmpty()) return std::nullopt;
  QUrl url;
  url.setScheme(baseUrl.scheme() == "https" ? "wss" : "ws");
  url.setHost(baseUrl.host());
  // Without a port in the base this is -1, which QUrl takes as unset.
  url.setPort(baseUrl.port());
  url.setPath("/companion");
  QUrlQuery query;
  const auto add = [&](const char* key, std::string_view value) {
    // Encoded beforehand because QUrlQuery leaves a plus sign as it is, and many servers read that
    // as a space.
    query.addQueryItem(key, QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(std::string(value)))));
  };
  add("room", room);
  add("pair", CompanionSeal::pairId(room));
  add("role", host ? "host" : "phone");
  // The token goes into the host's URL alone; the phone proves itself by the code.
  if (host) add("token", token);
  url.setQuery(query);
  if (!url.isValid()) return std::nullopt;
  return url.toString(QUrl::FullyEncoded).toStdString();
}

QV_JSON_CODING(CompanionRelayTarget,
    req("base", &R::base),
    req("room", &R::room))

// ---- this computer's end --------------------------------------------------------------------

struct RelayCompanionHost::Pending {
  std::unique_ptr<CompanionPake> pake;
  bool confirmed = false;  // the phone's confirmation proved the code; its hello comes next
  std::uint64_t id = 0;    // tells a time-out of this exchange from one of a later exchange
};

// One phone's share of the host's socket. The owner's map and whoever took it from onChannel both
// hold it, so it can outlive the owner; hence the guarded pointer owner_.
class RelayCompanionHost::HostChannel : public CompanionChannel {
 public:
  std::string kind() const override { return "relay"; }
  std::string remoteDescription() const override { return "relay"; }

  void start() override {
    // The key exchange is already over, but ready is reported from the event loop, after start()
    // has returned. The channel may be closed by then, so closed_ is checked again.
    QTimer::singleShot(0, this, [this] {
      if (!closed_ && onState) onState(CompanionLinkState::ready());
    });
  }
  // Type 1 is text and type 2 binary, here and in both receiving paths.
  bool sendText(std::string_view payload) override { return sendFrame(1, payload); }
  bool sendBinary(std::string_view payload) override { return sendFrame(2, payload); }
  void close() override { finish(CompanionLinkState::closed()); }

  void receive(std::string_view body) {
    if (closed_) return;
    std::string plain;
    try {
      plain = session_.open(body);
    } catch (CompanionSeal::Failure) {
      return;  // another code, a changed frame or a replay: dropped without a word
    }
    const auto frame = CompanionSeal::unframe(plain);
    if (!frame) return;
    if (frame->first == 1 && onText) onText(frame->second);
    if (frame->first == 2 && onBinary) onBinary(frame->second);
  }

  void finish(const CompanionLinkState& state) {
    if (closed_) return;
    // Set before any callback, so a nested close() does nothing and the final state is reported
    // once.
    closed_ = true;
    if (owner_) {
      auto it = owner_->channels_.find(ch_);
      // The number may already belong to a newer channel, which must stay in the map.
      if (it != owner_->channels_.end() && it->second.get() == this) owner_->channels_.erase(it);
    }
    if (onState) onState(state);
  }

  bool closed_ = false;

 private:
  friend class RelayCompanionHost;
  template <class T, class... Args>
  friend std::shared_ptr<T> qv::companion::makeChannel(Args&&...);
  HostChannel(RelayCompanionHost* owner, std::uint32_t ch, CompanionSeal::Session session)
      : owner_(owner), ch_(ch), session_(std::move(session)) {}

  bool sendFrame(std::uint8_t type, std::string_view payload) {
    if (closed_ || !owner_) return false;
    const std::string framed = CompanionChannel::frame(type, payload);
    // Counts all that goes on the wire: the channel number, the seal's overhead and the framed
    // payload. Checked before sealing, so a refused message never reaches the session.
    if (4 + CompanionSeal::overhead + framed.size() > relayMaxMessage) {
      owner_->log("relay fallback: message of " + std::to_string(payload.size()) +
                  " bytes is too large for the relay; not sent");
      return false;
    }
    return owner_->write(ch_, session_.seal(framed));
  }

  QPointer<RelayCompanionHost> owner_;
  std::uint32_t ch_;
  CompanionSeal::Session session_;
};

RelayCompanionHost::RelayCompanionHost(CompanionRelayTarget target, std::string token, std::string code)
    : target_(std::move(target)), token_(std::move(token)), code_(CompanionPairing::normalize(code)),
      pinger_(new QTimer(this)), reconnect_(new QTimer(this)) {
  pinger_->setInterval(std::chrono::seconds(15));
  connect(pinger_, &QTimer::timeout, this, [this] {
    // The timer keeps running between a loss and the next connection, when there is no socket.
    if (socket_) socket_->ping();
  });
  reconnect_->setSingleShot(true);
  connect(reconnect_, &QTimer::timeout, this, [this] { open(); });
}

RelayCompanionHost::~RelayCompanionHost() { stop(); }

void RelayCompanionHost::start() {
  if (running_) return;
  running_ = true;
  pinger_->start();
  open();
}

// Applies to exchanges begun from now on; a pending one keeps the code it started with, and open
// channels stay open.
void RelayCompanionHost::setCode(std::string code) { code_ = CompanionPairing::normalize(code); }

void RelayCompanionHost::stop() {
  // Cleared first, so that open() and lost() return at once if anything below leads back to them.
  running_ = false;
  pinger_->stop();
  reconnect_->stop();
  if (socket_) {
    QWebSocket* socket = socket_;
    socket_ = nullptr;
    // Disconnected before closing, or the close would come back as a lost link. Deletion is
    // deferred because stop() may run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCodeNormal);
    socket->deleteLater();
  }
  endAll();
}

// Neither the presenter token nor the pair id may reach a log line.
std::string RelayCompanionHost::scrub(std::string line) const {
  return scrubbed(std::move(line), {token_, CompanionSeal::pairId(target_.room)});
}

void RelayCompanionHost::open() {
  if (!running_) return;
  const auto url = target_.pipeURL(true, token_);
  if (!url) return;
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
  }
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  socket_ = socket;
  connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& message) {
    // Signals of a socket that has since been replaced are ignored.
    if (socket == socket_) received(message);
  });
  connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& message) {
    if (socket != socket_) return;
    // The waiting time is reset by the relay's first text message, not by the connection itself,
    // so a relay that accepts and drops at once still meets growing delays.
    retry_ = 0;
    control(message);
  });
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] { lost(socket, socket->errorString().toStdString()); });
  // One loss can raise both error and disconnected; the first call of lost() clears socket_, and
  // the second finds no match.
  connect(socket, &QWebSocket::disconnected, this, [this, socket] {
    lost(socket, socket->closeReason().isEmpty() ? "closed" : socket->closeReason().toStdString());
  });
  socket->open(QUrl(QString::fromStdString(*url)));
  // Names base and room instead of the full URL, which contains the token.
  log("relay fallback: listening on " + target_.base + " room " + target_.room);
}

void RelayCompanionHost::lost(QWebSocket* socket, const std::string& why) {
  if (!running_ || socket != socket_) return;
  // Cleared before endAll(), so a channel that tries to send from its closing callback gets false.
  socket_ = nullptr;
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  log(scrub("relay fallback: link lost (" + why + "), retrying"));
  endAll();
  ++retry_;
  // Waits of 1, 2, 4 and 8 seconds, then 10: the fifth would be 16 and is capped. Limiting the
  // exponent to 5 keeps the shift in range however long the relay is away.
  const double delay = std::min(0.5 * double(1 << std::min(retry_, 5)), 10.0);
  reconnect_->start(std::chrono::milliseconds(static_cast<long>(delay * 1000)));
}

void RelayCompanionHost::control(const QString& text) {
  const json::Json j = controlMessage(text);
  if (!j.is_object() || j.value("type", json::Json()) != "companion.phone") return;
  const json::Json ch = j.value("ch", json::Json()), open = j.value("open", json::Json());
  // Acts on open = false alone. An opening needs no step here, as a channel begins with the
  // phone's share.
  if (!ch.is_number_unsigned() || !open.is_boolean() || open.get<bool>()) return;
  const auto n = ch.get<std::uint64_t>();
  // The casts below would cut a larger number down to another phone's channel: 4294967297 would
  // end channel 1.
  if (n > 0xffffffffu) return;
  pending_.erase(static_cast<std::uint32_t>(n));
  // A phone that later gets this number starts with a fresh guess.
  spent_.erase(static_cast<std::uint32_t>(n));
  endChannel(static_cast<std::uint32_t>(n));
}

void RelayCompanionHost::received(const QByteArray& message) {
  // Four bytes of channel number and at least one of body, so body[0] below exists.
  if (message.size() < 5) return;
  const std::string all = text(message);
  std::uint32_t ch = 0;
  for (int i = 0; i < 4; ++i) ch = (ch << 8) | static_cast<unsigned char>(all[static_cast<std::size_t>(i)]);
  const std::string body = all.substr(4);
  auto pending = pending_.find(ch);

  if (body.size() == constants::spakeShareSize && body[0] == uncompressedPoint) {
    // One guess per channel: a phone whose exchange failed must come back on a new one, which
    // the relay admits only a few at a time.
    if (spent_.count(ch)) return;
    // New pairings wait after rounds of failed ones; the phone tries again on a new channel.
    if (std::chrono::steady_clock::now() < pausedUntil_) return;
    // A phone starts (or starts again) its key exchange on this channel.
    endChannel(ch);
    auto p = std::make_unique<Pending>();
    // A fresh run for each attempt, made with the code in force now.
    p->pake = std::make_unique<CompanionPake>(CompanionPake::Side::host, code_);
    if (!p->pake->receiveShare(body)) {
      pending_.erase(ch);
      return;
    }
    write(ch, p->pake->share());
    p->id = ++nextPending_;
    // If the phone starts again, exchange 8 replaces 7 on the same channel; the timer of 7 then
    // finds id 8 and leaves it alone. A phone that confirmed but sent no hello also times out.
    const std::uint64_t id = p->id;
    pending_[ch] = std::move(p);
    QTimer::singleShot(handshakeTimeout, this, [this, ch, id] {
      const auto it = pending_.find(ch);
      if (it == pending_.end() || it->second->id != id) return;
      pending_.erase(it);
      spent_.insert(ch);
      log("relay fallback: no pairing on channel " + std::to_string(ch) + " in time; giving up");
    });
    return;
  }
  if (pending != pending_.end() && !pending->second->confirmed && body.size() == constants::spakeConfirmationSize) {
    // Answered even when wrong, so the phone can tell the codes differ; it proves nothing to a guesser.
    write(ch, pending->second->pake->confirmation());
    if (!pending->second->pake->confirms(body)) {
      pending_.erase(pending);
      spent_.insert(ch);
      log("relay fallback: pairing failed on channel " + std::to_string(ch));
      if (onPairingFailed) onPairingFailed();
      return;
    }
    // The exchange's key is used from here on, and not before the check above.
    pending->second->confirmed = true;
    return;
  }
  if (pending != pending_.end() && pending->second->confirmed && body.size() == helloSize && body[0] == phoneHello) {
    const std::string hostNonce = crypto::randomBytes(16);
    auto session = CompanionSeal::Session::host(pending->second->pake->key(), body.substr(1), hostNonce);
    // Must follow the making of the session, as it destroys the exchange that holds the key. The
    // pending time-out then finds nothing to end.
    pending_.erase(pending);
    auto channel = makeChannel<HostChannel>(this, ch, std::move(session));
    channels_[ch] = channel;
    // The hello goes first: the phone needs this nonce to build its session and open the empty
    // sealed frame that follows.
    write(ch, std::string(1, hostHello) + hostNonce);
    write(ch, channel->session_.seal(""));
    log("relay fallback: phone on channel " + std::to_string(ch));
    // Comes last, so a receiver that sends at once finds the channel registered and the phone
    // already able to read.
    if (onChannel) onChannel(channel);
    return;
  }
  auto channel = channels_.find(ch);
  // Whatever fits no step of an exchange counts as a sealed frame; without a channel of that
  // number it is dropped.
  if (channel != channels_.end()) channel->second->receive(body);
}

bool RelayCompanionHost::write(std::uint32_t ch, std::string_view bytes) {
  if (!socket_) return false;
  socket_->sendBinaryMessage(QByteArray::fromStdString(channelPrefix(ch) + std::string(bytes)));
  // True means handed to the socket, not that the phone received it.
  return true;
}

void RelayCompanionHost::endChannel(std::uint32_t ch) {
  auto it = channels_.find(ch);
  if (it == channels_.end()) return;
  // This copy keeps the channel alive through finish() once the map has let go of it.
  const auto channel = it->second;
  channels_.erase(it);
  channel->finish(CompanionLinkState::closed());
}

void RelayCompanionHost::endAll() {
  pending_.clear();
  spent_.clear();
  // Moved out first, because finish() looks into channels_ and its callbacks may change it during
  // the loop.
  auto channels = std::move(channels_);
  channels_.clear();
  for (auto& [ch, channel] : channels) channel->finish(CompanionLinkState::closed());
}

// ---- the phone's end ------------------------------------------------------------------------

std::shared_ptr<RelayCompanionChannel> RelayCompanionChannel::make(CompanionRelayTarget target, std::string code) {
  return makeChannel<RelayCompanionChannel>(std::move(target), std::move(code));
}

RelayCompanionChannel::RelayCompanionChannel(CompanionRelayTarget target, std::string code)
    : target_(std::move(target)), code_(CompanionPairing::normalize(code)) {}

RelayCompanionChannel::~RelayCompanionChannel() = default;

void RelayCompanionChannel::start() {
  // Finishing leaves socket_ and closed_ set, so a channel can't be started twice.
  if (socket_ || closed_) return;
  const auto url = target_.pipeURL(false);
  if (!url) {
    finish(CompanionLinkState::failed("Bad relay address"));
    return;
  }
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& t) { control(t); });
  connect(socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& m) { received(m); });
  // Serves both signals; the guard in finish() lets the first one through and ignores the second.
  const auto lost = [this] {
    finish(CompanionLinkState::failed(scrubbed("Relay link lost (" + socket_->errorString().toStdString() + ")",
                                               {CompanionSeal::pairId(target_.room)})));
  };
  connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, lost);
  connect(socket_, &QWebSocket::disconnected, this, lost);
  if (onState) onState(CompanionLinkState::connecting());
  socket_->open(QUrl(QString::fromStdString(*url)));
  pinger_ = new QTimer(this);
  connect(pinger_, &QTimer::timeout, this, [this] {
    if (socket_) socket_->ping();
  });
  pinger_->start(std::chrono::seconds(15));
  deadline_ = new QTimer(this);
  deadline_->setSingleShot(true);
  // One limit for the whole way to ready, whether the host is offline or the exchange stalls.
  connect(deadline_, &QTimer::timeout, this, [this] {
    if (!confirmed_) finish(CompanionLinkState::failed("This computer didn't answer through the relay. Is it live?"));
  });
  deadline_->start(deadline);
}

void RelayCompanionChannel::control(const QString& text) {
  const json::Json j = controlMessage(text);
  if (!j.is_object() || j.value("type", json::Json()) != "companion.host") return;
  const json::Json online = j.value("online", json::Json());
  if (online.is_boolean() && online.get<bool>()) {
    // The host may come online again during a link, and its earlier session is gone then.
    // Everything from that session is cleared before a new exchange starts.
    session_.reset();
    confirmed_ = false;
    phoneNonce_.clear();
    pake_ = std::make_unique<CompanionPake>(CompanionPake::Side::phone, code_);
    phase_ = Phase::share;
    sendRaw(pake_->share());
    return;
  }
  // Before confirmation an offline host is no failure: the phone waits until it appears or the
  // deadline passes.
  if (confirmed_) finish(CompanionLinkState::failed("This computer went offline"));
}

void RelayCompanionChannel::received(const QByteArray& message) {
  if (closed_ || message.isEmpty()) return;
  const std::string body = text(message);
  const auto mismatch = [this] { finish(CompanionLinkState::failed(std::string(texts::codeMismatch))); };
  switch (phase_) {
    case Phase::share:
      // Messages of another shape are skipped, not treated as errors; an invalid point of the
      // right shape ends the link.
      if (body.size() != constants::spakeShareSize || body[0] != uncompressedPoint) return;
      if (!pake_->receiveShare(body)) return mismatch();
      sendRaw(pake_->confirmation());
      // The host answers even a wrong confirmation with its own, so the next step can report
      // differing codes.
      phase_ = Phase::confirmation;
      return;
    case Phase::confirmation:
      if (body.size() != constants::spakeConfirmationSize) return;
      if (!pake_->confirms(body)) return mismatch();
      phoneNonce_ = crypto::randomBytes(16);
      sendRaw(std::string(1, phoneHello) + phoneNonce_);
      phase_ = Phase::hostHello;
      return;
    case Phase::hostHello:
      if (body.size() != helloSize || body[0] != hostHello) return;
      // Takes the phone's nonce before the host's; this end supplies the one it kept, the hello
      // the other.
      session_ = CompanionSeal::Session::phone(pake_->key(), phoneNonce_, body.substr(1));
      phase_ = Phase::sealedConfirmation;
      return;
    case Phase::sealedConfirmation:
    case Phase::ready:
      break;
    case Phase::waiting:
      return;
  }
  if (body[0] != sealedFrame || !session_) return;
  std::string plain;
  try {
    plain = session_->open(body);
  } catch (CompanionSeal::Failure) {
    // Stricter than the host, which drops such a frame and goes on: here one frame that doesn't
    // open ends the link.
    return mismatch();
  }
  // Opening the empty frame shows that both ends hold the same session keys. A repeated one
  // changes nothing.
  if (plain.empty()) {
    if (confirmed_) return;
    confirmed_ = true;
    phase_ = Phase::ready;
    if (deadline_) deadline_->stop();
    if (onState) onState(CompanionLinkState::ready());
    return;
  }
  // Payload that arrives ahead of the empty frame is dropped, as onState hasn't reported ready
  // yet.
  if (!confirmed_) return;
  const auto frame = CompanionSeal::unframe(plain);
  if (!frame) return;
  if (frame->first == 1 && onText) onText(frame->second);
  if (frame->first == 2 && onBinary) onBinary(frame->second);
}

void RelayCompanionChannel::sendRaw(std::string_view data) {
  if (socket_) socket_->sendBinaryMessage(bytesCompanionRelay(data));
}

bool RelayCompanionChannel::sendFrame(std::uint8_t type, std::string_view payload) {
  if (closed_ || !confirmed_ || !session_) return false;
  const std::string framed = CompanionChannel::frame(type, payload);
  // No channel number is counted, since the phone doesn't send one.
  if (CompanionSeal::overhead + framed.size() > relayMaxMessage) {
    log("relay fallback: message of " + std::to_string(payload.size()) + " bytes is too large for the relay; not sent");
    return false;
  }
  sendRaw(session_->seal(framed));
  return true;
}

bool RelayCompanionChannel::sendText(std::string_view bytes) { return sendFrame(1, bytes); }
bool RelayCompanionChannel::sendBinary(std::string_view bytes) { return sendFrame(2, bytes); }
void RelayCompanionChannel::close() { finish(CompanionLinkState::closed()); }

void RelayCompanionChannel::finish(const CompanionLinkState& state) {
  if (closed_) return;
  closed_ = true;
  if (pinger_) pinger_->stop();
  if (deadline_) deadline_->stop();
  if (socket_) {
    // Without this, closing the socket would call lost. The socket itself stays a child of the
    // channel and is deleted with it.
    socket_->disconnect(this);
    socket_->close(QWebSocketProtocol::CloseCodeNormal);
  }
  if (onState) onState(state);
}

}  // namespace qv::companion
