/*
 * Takes one TCP connection from a plain SPAKE2 exchange through TLS with a pre-shared key to a
 * stream of messages. Both ends run the same class, and side_ decides who speaks first and who is
 * the TLS client. phase_ steers it all: it moves from tcp through exchange and tls to ready, with
 * refusing as the presenter's side branch and done as the end. Socket signals act according to the
 * phase, and a failure ends in finish, which reports through onEnd once; close ends the link
 * without a report.
 */
#include "Enterprise/Nodes/NodeTLS.h"

#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/Spake2.h"
#include "Shared/Foundation/PskTls.h"

namespace qv {

namespace {

using psktls::bytes;

// The exchange's fixed inputs; changing one unpairs every node.
constexpr std::string_view spakeSalt = "quorvella.node.spake2.v1";
constexpr std::string_view spakeNode = "quorvella-node";            // party A
constexpr std::string_view spakePresenter = "quorvella-presenter";  // party B
// On the wire these lengths also tell the kinds of message apart: 65 is a share, 32 a
// confirmation, 1 a refusal, 16 a re-link id. Two kinds with equal lengths would be confused in
// readExchange.
constexpr std::size_t shareSize = 65;
constexpr std::size_t confirmationSize = 32;
constexpr std::size_t refusalSize = 1;
constexpr std::size_t relinkIdSize = 16;
constexpr std::size_t relinkKeySize = 32;
// What keys the exchange: the code, or a re-link key; never one in place of the other.
constexpr std::string_view codeInfo = "w";
constexpr std::string_view relinkInfo = "relink w";
constexpr qint64 readLimit = 65'536;
constexpr int refusalLingerMs = 2000;

}  // namespace

// Derived under its own label, so the TLS key differs from the re-link id and key, which
// handleExchange draws from the same exchange key.
std::string NodeTLS::presharedKey(std::string_view exchangeKey) { return crypto::hmacSha256(exchangeKey, linkLabel); }

void NodeTLS::tuneSocket(qintptr descriptor) {
  const auto fd = static_cast<int>(descriptor);
  if (fd < 0) return;
  // The idle time is in seconds: keep-alive probes start after two quiet seconds, while their
  // spacing and number stay at the system's settings.
  const int on = 1, idle = 2;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
}

std::string NodeTLS::peerText(const QSslSocket& socket) {
  return psktls::addressText(socket.peerAddress()) + ":" + std::to_string(socket.peerPort());
}

// ---- the link -------------------------------------------------------------------------------

std::string NodeLink::refusalMessage(Refusal why) {
  // Built from single chars because a C string would end at the first zero. The bytes are 0, 0, 0,
  // 1 and then the reason, the same framing writeExchange gives.
  return std::string{'\0', '\0', '\0', char(refusalSize), char(why)};
}

std::string NodeLink::refusalText(std::uint8_t why) {
  // The number comes from the other end and may match no known reason; it then falls through to
  // the general text.
  switch (Refusal(why)) {
    case Refusal::tooManyAttempts:
      return std::string(nodeTexts::tooManyAttempts);
    case Refusal::tooManyNodes:
      return std::string(nodeTexts::tooManyNodes);
    case Refusal::busyPairing:
      return std::string(nodeTexts::busyPairing);
    case Refusal::unknownRelink:
      return std::string(nodeTexts::relinkUnknown);
  }
  return std::string(nodeTexts::refused);
}

NodeLink::NodeLink(Side side, QSslSocket* socket, std::string code, QObject* parent)
    : QObject(parent), side_(side), socket_(socket), code_(std::move(code)) {
  socket_->setParent(this);
  socket_->setSslConfiguration(psktls::configuration(NodeTLS::identity));
  socket_->setReadBufferSize(0);
}

NodeLink::~NodeLink() = default;

void NodeLink::connectTo(const std::string& host, std::uint16_t port) {
  peer_ = host + ":" + std::to_string(port);
  connect(socket_, &QAbstractSocket::connected, this, [this] {
    NodeTLS::tuneSocket(socket_->socketDescriptor());
    begin();
  });
  connect(socket_, &QAbstractSocket::errorOccurred, this, [this] { onSocketError(); });
  socket_->connectToHost(QString::fromStdString(host), port);
}

void NodeLink::startAccepted() {
  peer_ = NodeTLS::peerText(*socket_);
  NodeTLS::tuneSocket(socket_->socketDescriptor());
  connect(socket_, &QAbstractSocket::errorOccurred, this, [this] { onSocketError(); });
  begin();
}

void NodeLink::begin() {
  // Lets the handlers below be connected only once per link.
  if (phase_ != Phase::tcp) return;
  phase_ = Phase::exchange;
  // One timer covers both the exchange and the TLS handshake and stops when the link is encrypted.
  // handshakeTimeoutMs is read here, so it must be set before connectTo or startAccepted.
  watchdog_ = new QTimer(this);
  watchdog_->setSingleShot(true);
  connect(watchdog_, &QTimer::timeout, this, [this] {
    if (phase_ != Phase::ready) finish(End::Kind::timeout);
  });
  watchdog_->start(handshakeTimeoutMs);
  connect(socket_, &QAbstractSocket::disconnected, this, [this] {
    finish(phase_ == Phase::ready ? End::Kind::closed : End::Kind::pairing);
  });
  // The phase is tested anew at each step, since readExchange may have moved it on.
  connect(socket_, &QIODevice::readyRead, this, [this] {
    if (phase_ == Phase::refusing) socket_->readAll();
    if (phase_ == Phase::exchange) readExchange();
    if (phase_ == Phase::ready) readLines();
  });
  connect(socket_, &QSslSocket::preSharedKeyAuthenticationRequired, this, [this](QSslPreSharedKeyAuthenticator* auth) {
    if (side_ == Side::node) auth->setIdentity(bytes(NodeTLS::identity));
    auth->setPreSharedKey(bytes(psk_));
  });
  connect(socket_, &QSslSocket::encrypted, this, [this] {
    if (phase_ != Phase::tls) return;
    phase_ = Phase::ready;
    watchdog_->stop();
    // onReady may delete the link, so it is checked before the read. Data decrypted along with the
    // end of the handshake may already be waiting, and no further readyRead need announce it.
    QPointer<NodeLink> self(this);
    if (onReady) onReady();
    if (self && socket_->bytesAvailable() > 0) readLines();
  });
  // The presenter keys its side once the node's first message says how.
  if (side_ == Side::node) {
    try {
      if (relink_)
        keyWith(relink_->key_, relinkInfo);
      else
        keyWith(code_, codeInfo);
    } catch (const std::exception& e) {
      finish(End::Kind::error, e.what());
      return;
    }
    // The id must go ahead of the share: the presenter takes one only while it has no key yet, and
    // needs it to find the key.
    if (relink_) writeExchange(relink_->id_);
    writeExchange(spake_->message());
  }
  // Bytes that came in before readyRead was connected would otherwise wait for the next arrival.
  readExchange();
}

// Both sides must use the same secret, info and party names in the same order, and differ only in
// role; otherwise their confirmations do not match.
void NodeLink::keyWith(std::string_view secret, std::string_view info) {
  const std::string w = crypto::Spake2::passwordScalar(crypto::hkdfSha256(secret, spakeSalt, info, 40));
  spake_ = std::make_unique<crypto::Spake2>(side_ == Side::node ? crypto::Spake2::Role::A : crypto::Spake2::Role::B,
                                            spakeNode, spakePresenter, w);
}

// Runs on the presenter for the node's first message and returns true once spake_ is set. On false
// the link is refusing, has ended or is gone, and the caller must stop.
bool NodeLink::open(const std::optional<std::string>& relinkId) {
  Opening opening{std::nullopt, std::nullopt, code_};
  if (onOpening) {
    QPointer<NodeLink> self(this);
    opening = onOpening(relinkId);
    // The callback may have deleted or closed the link.
    if (!self || phase_ != Phase::exchange) return false;
  }
  // An id without a key is refused and never falls back to the code; this also guarantees that
  // relink_ is set where it is dereferenced below.
  if (relinkId && !opening.relink && !opening.refusal) opening.refusal = Refusal::unknownRelink;
  if (opening.refusal) {
    // The reply is half-closed and what the node still sends is read and dropped, so that the
    // close does not reset the link before the node has read why.
    refusal_ = static_cast<std::uint8_t>(*opening.refusal);
    // Set before the write, so that an error during it already ends as a refusal.
    phase_ = Phase::refusing;
    socket_->write(bytes(refusalMessage(*opening.refusal)));
    socket_->flush();
    ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
    socket_->readAll();
    // The watchdog restarts with two seconds in place of what was left of the handshake time. When
    // it fires, finish turns the timeout into the refusal.
    watchdog_->start(refusalLingerMs);
    return false;
  }
  try {
    if (relinkId) {
      relink_ = std::move(opening.relink);
      keyWith(relink_->key_, relinkInfo);
    } else {
      keyWith(opening.code, codeInfo);
    }
  } catch (const std::exception& e) {
    finish(End::Kind::error, e.what());
    return false;
  }
  return true;
}

void NodeLink::writeExchange(const std::string& message) {
  const auto n = static_cast<std::uint32_t>(message.size());
  // The length goes first, highest byte first: 65 becomes 0, 0, 0, 65.
  std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  socket_->write(bytes(out + message));
}

void NodeLink::readExchange() {
  exchangeBuffer_ += socket_->read(readLimit).toStdString();
  // One read may hold several messages or part of one. A re-link id and share arriving together
  // are 4 + 16 + 4 + 65 = 89 bytes: the first pass takes 20 and sets the key, the second takes the
  // share.
  while (phase_ == Phase::exchange && exchangeBuffer_.size() >= 4) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(exchangeBuffer_[std::size_t(i)]);
    // A refusal comes only from the presenter, only in place of its share.
    const bool refusal = length == refusalSize && side_ == Side::node && exchangeStep_ == 0;
    // A re-link id comes only from the node, only before its share.
    const bool relinkId = length == relinkIdSize && side_ == Side::presenter && !spake_;
    // Judged before the body is waited for, so a false length ends the link at once and does not
    // make it buffer up to that size.
    if (length != shareSize && length != confirmationSize && !refusal && !relinkId) return finish(End::Kind::malformed);
    if (exchangeBuffer_.size() < 4 + length) return;
    const std::string message = exchangeBuffer_.substr(4, length);
    exchangeBuffer_.erase(0, 4 + length);
    if (refusal) {
      const auto why = static_cast<std::uint8_t>(message[0]);
      return finish(End::Kind::refused, refusalText(why), why);
    }
    if (side_ == Side::presenter && !spake_) {
      if (!open(relinkId ? std::optional<std::string>(message) : std::nullopt)) return;
      // The id has done its work in open; without one, the message is already the share and goes
      // on to handleExchange.
      if (relinkId) continue;
    }
    handleExchange(message);
  }
}

// Node: share → (presenter share) → confirmation → (presenter confirmation) → TLS.
// Presenter: (node share) → share → (node confirmation) → confirmation → TLS.
void NodeLink::handleExchange(const std::string& message) {
  if (exchangeStep_ == 0) {
    if (message.size() != shareSize || !spake_->receive(message)) return finish(End::Kind::malformed);
    // The node holds both shares at this point and can confirm at once; the presenter has yet to
    // send its own.
    writeExchange(side_ == Side::presenter ? spake_->message() : spake_->confirmation());
    exchangeStep_ = 1;
    return;
  }
  if (message.size() != confirmationSize) return finish(End::Kind::malformed);
  exchangeStep_ = 2;
  // The presenter answers even a wrong confirmation, so the node learns that the codes differ;
  // the answer lets nobody test a code offline.
  if (side_ == Side::presenter) writeExchange(spake_->confirmation());
  if (!spake_->confirms(message)) {
    // finish closes the socket next, so the confirmation is pushed out first.
    socket_->flush();
    return finish(End::Kind::wrongCode);
  }
  const std::string ke = spake_->sharedKey();
  psk_ = NodeTLS::presharedKey(ke);
  // Only a pairing by code yields a re-link key. Both ends derive the same id and key from the
  // shared exchange key, so neither is sent here, and a re-link goes on using the key it came
  // with.
  if (!relink_) {
    NodeRelink learned;
    learned.id_ = crypto::hkdfSha256(ke, spakeSalt, "relink id", relinkIdSize);
    learned.key_ = crypto::hkdfSha256(ke, spakeSalt, "relink key", relinkKeySize);
    learned_ = std::move(learned);
  }
  spake_.reset();
  // Neither end may send more until TLS starts, so leftover bytes break the protocol. They are
  // already off the socket and TLS could not read them.
  if (!exchangeBuffer_.empty()) return finish(End::Kind::malformed);
  phase_ = Phase::tls;
  if (side_ == Side::node)
    socket_->startClientEncryption();
  else
    socket_->startServerEncryption();
}

void NodeLink::readLines() {
  QPointer<NodeLink> self(this);
  while (self && phase_ == Phase::ready && socket_->bytesAvailable() > 0) {
    const QByteArray chunk = socket_->read(readLimit);
    std::vector<NodeMsg> messages;
    try {
      messages = framer_.push(std::string_view(chunk.constData(), std::size_t(chunk.size())));
    } catch (const std::exception&) {
      return finish(End::Kind::badData);
    }
    for (const NodeMsg& m : messages) {
      // A handler may close or delete the link in the middle of a batch; the messages after that
      // are dropped.
      if (!self || phase_ != Phase::ready) return;
      if (onMessage) onMessage(m);
    }
  }
}

void NodeLink::send(const NodeMsg& message) { sendRaw(message.line()); }

void NodeLink::sendRaw(std::string_view data) {
  // Anything sent before the link is ready or after it ended is dropped without notice, and
  // nothing is queued.
  if (phase_ != Phase::ready) return;
  socket_->write(bytes(data));
}

void NodeLink::onSocketError() {
  if (phase_ == Phase::done) return;
  const auto error = socket_->error();
  const std::string text = socket_->errorString().toStdString();
  // Before begin has run there was no connection, so any error means that the host was not
  // reached.
  if (phase_ == Phase::tcp) return finish(End::Kind::unreachable, text);
  if (error == QAbstractSocket::RemoteHostClosedError)
    return finish(phase_ == Phase::ready ? End::Kind::closed : End::Kind::pairing);
  // Failed TLS counts as failed pairing, as the handshake rests on the key from the exchange.
  if (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError)
    return finish(End::Kind::pairing, text);
  finish(End::Kind::error, text);
}

// Unlike finish, this calls no onEnd and aborts, so unsent data is lost. The phase changes and the
// signals are cut first, as abort may itself emit disconnected.
void NodeLink::close() {
  if (phase_ == Phase::done) return;
  phase_ = Phase::done;
  if (watchdog_) watchdog_->stop();
  socket_->disconnect(this);
  socket_->abort();
}

void NodeLink::finish(End::Kind kind, std::string text, std::uint8_t refusal) {
  if (phase_ == Phase::done) return;
  // Read before phase_ is overwritten; NodeServer uses it to tell a dropped link from a failed
  // pairing.
  const bool wasReady = phase_ == Phase::ready;
  // However a refusal ends (the node leaves, or the linger is over), it ends as one.
  if (phase_ == Phase::refusing) {
    kind = End::Kind::refused;
    text = refusalText(refusal_);
    refusal = refusal_;
  }
  phase_ = Phase::done;
  if (watchdog_) watchdog_->stop();
  socket_->disconnect(this);
  // A last confirmation goes out before the socket closes.
  socket_->disconnectFromHost();
  // True once the other end's share was accepted or a refusal was given, so a host that merely
  // took the connection does not count.
  const bool answered = exchangeStep_ > 0 || kind == End::Kind::refused;
  // Comes last because the handler may dispose of the link; no member is touched after it.
  if (onEnd) onEnd({kind, std::move(text), wasReady, relinking(), refusal, answered});
}

}  // namespace qv
