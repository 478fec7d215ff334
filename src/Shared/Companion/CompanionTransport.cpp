/*
 * Runs the direct TCP link between phone and computer: a key exchange based on the pairing code in
 * plain length-prefixed messages, then TLS keyed with its result, then typed frames. A channel
 * moves through its phases on socket signals and gathers bytes in one buffer that the exchange and
 * the frame reader share; its end is reported once, through finish. The listener accepts sockets,
 * turns peers away by failure count, pause or load, and hands new channels to its owner, who must
 * keep and start them. The browser passes on the services it finds.
 */
#include "Shared/Companion/CompanionTransport.h"

#include <cstdio>

#include <QHostAddress>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTimer>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "Platform/Bonjour/Bonjour.h"
#include "Shared/Companion/CompanionConstants.h"
#include "Shared/Companion/CompanionPairing.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/PskTls.h"

namespace qv::companion {

namespace {

using psktls::addressText;
using psktls::bytes;

// The length prefix could claim up to 4 GiB; this cap bounds what is buffered for a peer that has
// not yet proved the code.
constexpr std::size_t maxExchangeMessage = 256;
// How long a closed link's socket may go on sending what was written before it closed.
constexpr std::chrono::seconds lingerAfterClose{5};

std::string seconds(std::chrono::steady_clock::time_point since) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1fs",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
  return text;
}

// The name of the interface that holds a local address ("-" when none does).
std::string interfaceOf(const QHostAddress& local) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "-";
  std::string name = "-";
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || (it->ifa_addr->sa_family != AF_INET && it->ifa_addr->sa_family != AF_INET6)) continue;
    if (QHostAddress(it->ifa_addr).isEqual(local, QHostAddress::TolerantConversion)) {
      name = it->ifa_name;
      // Leaves the loop rather than the function, so that the list is still freed below.
      break;
    }
  }
  freeifaddrs(list);
  return name;
}

void tuneSocket(QSslSocket* socket) {
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  const auto fd = static_cast<int>(socket->socketDescriptor());
  // The options need a live descriptor, so the phone's end calls this once connected and the
  // host's end from start().
  if (fd < 0) return;
  // On an idle link a vanished peer is noticed after about 5 + 3 × 2 = 11 seconds.
  const int idle = 5, interval = 2, count = 3;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace

// ---- channel --------------------------------------------------------------------------------

std::shared_ptr<LocalCompanionChannel> LocalCompanionChannel::connectTo(std::string host, std::uint16_t port,
                                                                        std::string code) {
  // Nothing is dialled yet, so the caller can set callbacks and the timeout before start().
  auto channel = makeChannel<LocalCompanionChannel>(Side::phone, new QSslSocket, std::move(code));
  channel->host_ = std::move(host);
  channel->port_ = port;
  return channel;
}

LocalCompanionChannel::LocalCompanionChannel(Side side, QSslSocket* socket, std::string code)
    : side_(side), socket_(socket), code_(std::move(code)) {
  socket_->setParent(this);
  socket_->setSslConfiguration(psktls::configuration(constants::pskLabel));
}

LocalCompanionChannel::~LocalCompanionChannel() {
  // Bytes written last (a goodbye) are still in the socket's buffers, waiting for the event loop:
  // the socket outlives its channel until it has sent them and closed, or the linger is over.
  if (socket_->state() == QAbstractSocket::UnconnectedState) return;
  // A local copy, because the timer's lambda below runs after the channel is gone.
  QSslSocket* socket = socket_;
  socket->disconnect(this);
  // As a child the socket would be deleted with the channel, together with its unsent bytes.
  socket->setParent(nullptr);
  QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
  // The socket is also the timer's context: if it closes and is deleted earlier, the abort does
  // not run.
  QTimer::singleShot(lingerAfterClose, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
}

std::string LocalCompanionChannel::remoteDescription() const {
  if (side_ == Side::phone) return host_;
  return addressText(socket_->peerAddress());
}

std::string LocalCompanionChannel::pathDescription() const {
  if (socket_->state() != QAbstractSocket::ConnectedState) return "no path yet";
  const QHostAddress peer = socket_->peerAddress();
  return "remote " + addressText(peer) + ":" + std::to_string(socket_->peerPort()) + " via " +
         interfaceOf(socket_->localAddress()) + " (satisfied)";
}

// Silent once the channel is closed, so callers log the last state before they call finish.
void LocalCompanionChannel::logState(const std::string& state) {
  if (!closed_) log("link " + remoteDescription() + ": " + state + " after " + seconds(startedAt_) + " · " + pathDescription());
}

// Set the callbacks before this call: on the host's end the exchange begins at once, and a failure
// can be reported before start() returns. A handshakeTimeout of zero or less runs without a
// watchdog, which otherwise covers everything from connecting to the end of the TLS handshake.
void LocalCompanionChannel::start() {
  if (closed_ || phase_ != Phase::tcp || watchdog_) return;
  startedAt_ = std::chrono::steady_clock::now();
  QPointer<LocalCompanionChannel> self(this);
  if (handshakeTimeout.count() > 0) {
    watchdog_ = new QTimer(this);
    watchdog_->setSingleShot(true);
    connect(watchdog_, &QTimer::timeout, this, [this] {
      if (ready_ || closed_) return;
      log("link " + remoteDescription() + ": no handshake after " + seconds(startedAt_) + " (stuck in " +
          (phase_ == Phase::tcp ? "connecting" : phase_ == Phase::exchange ? "key exchange" : "tls") + ", " +
          pathDescription() + "); giving up");
      finish(CompanionLinkState::failed(std::string(texts::handshakeTimedOut)));
    });
    watchdog_->start(handshakeTimeout);
  }
  connect(socket_, &QAbstractSocket::errorOccurred, this, [this] { onSocketError(); });
  connect(socket_, &QAbstractSocket::disconnected, this, [this] {
    if (!closed_) {
      logState("closed");
      finish(CompanionLinkState::closed());
    }
  });
  // In the tls phase neither branch runs, so the bytes stay in the socket for the TLS handshake.
  connect(socket_, &QIODevice::readyRead, this, [this] {
    if (phase_ == Phase::exchange) readExchange();
    if (phase_ == Phase::ready) readFrames();
  });
  // Qt reads the authenticator when this handler returns, so psk_ must be set before encryption
  // starts. The identity is the client's to send, hence the phone's end alone sets it.
  connect(socket_, &QSslSocket::preSharedKeyAuthenticationRequired, this,
          [this](QSslPreSharedKeyAuthenticator* auth) {
            if (side_ == Side::phone) auth->setIdentity(bytes(constants::pskLabel));
            auth->setPreSharedKey(bytes(psk_));
          });
  connect(socket_, &QSslSocket::encrypted, this, [this] {
    if (closed_) return;
    // Phase and flag change before onState, so that the owner can send from inside that callback;
    // writeFrame refuses until ready_ is set.
    phase_ = Phase::ready;
    ready_ = true;
    if (watchdog_) watchdog_->stop();
    logState("ready");
    if (onState) onState(CompanionLinkState::ready());
    // Frames that were decrypted along with the end of the handshake may bring no further
    // readyRead, so they are read here.
    if (socket_->bytesAvailable() > 0) readFrames();
  });
  if (side_ == Side::phone) {
    connect(socket_, &QAbstractSocket::connected, this, [this] {
      tuneSocket(socket_);
      logPath();
      beginExchange();
    });
    if (onState) onState(CompanionLinkState::connecting());
    socket_->connectToHost(QString::fromStdString(host_), port_);
  } else {
    tuneSocket(socket_);
    logPath();
    beginExchange();
  }
}

void LocalCompanionChannel::logPath() {
  // The path is known once the TCP connection stands; later changes of it are not logged.
  if (!closed_ && !ready_) log("link " + remoteDescription() + ": path " + pathDescription());
}

// Creates the exchange state from the code; if that throws, the link ends as failed with the
// error's text. The phone speaks first and the host waits for its share.
void LocalCompanionChannel::beginExchange() {
  if (closed_) return;
  phase_ = Phase::exchange;
  try {
    pake_ = std::make_unique<CompanionPake>(side_ == Side::phone ? CompanionPake::Side::phone : CompanionPake::Side::host,
                                            code_);
  } catch (const Err& e) {
    finish(CompanionLinkState::failed(e.what()));
    return;
  }
  logState("key exchange");
  if (side_ == Side::phone) writeExchange(pake_->share());
  // The peer's first message may have arrived before the readyRead handler was connected, so
  // whatever is there is read now.
  readExchange();
}

// The type byte is dropped because the order of the exchange already gives each message its
// meaning: 32 bytes go out as 00 00 00 20 and then the bytes.
void LocalCompanionChannel::writeExchange(const std::string& message) {
  std::string out = CompanionChannel::frame(0, message).substr(1);  // the 4-byte length and the bytes
  socket_->write(bytes(out));
}

void LocalCompanionChannel::readExchange() {
  buffer_ += socket_->readAll().toStdString();
  // The phase is checked on each pass because handling a message can end the link or start TLS,
  // after which the remaining bytes are no exchange messages.
  while (phase_ == Phase::exchange && buffer_.size() >= 4) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(buffer_[static_cast<std::size_t>(i)]);
    if (length > maxExchangeMessage) {
      finish(CompanionLinkState::failed("The companion handshake was malformed"));
      return;
    }
    // An incomplete message stays in the buffer until the next readyRead.
    if (buffer_.size() < 4 + length) return;
    const std::string message = buffer_.substr(4, length);
    // Removed before it is handled: beginTls treats whatever is left in the buffer as an error.
    buffer_.erase(0, 4 + length);
    handleExchange(message);
  }
}

// Phone: share → (host share) → confirmation → (host confirmation) → TLS.
// Host: (phone share) → share → (phone confirmation) → confirmation → TLS.
void LocalCompanionChannel::handleExchange(const std::string& message) {
  const auto malformed = [this] { finish(CompanionLinkState::failed("The companion handshake was malformed")); };
  const auto mismatch = [this] {
    if (onPairing) onPairing(false);
    finish(CompanionLinkState::failed(std::string(texts::codeMismatch)));
  };
  const bool isShare = message.size() == constants::spakeShareSize;
  const bool isConfirmation = message.size() == constants::spakeConfirmationSize;
  // Step 0 awaits the peer's share, step 1 its confirmation, and step 2 takes nothing more.
  // Messages carry no type, so their size has to fit the step.
  if (exchangeStep_ == 0) {
    if (!isShare || !pake_->receiveShare(message)) return malformed();
    // The phone's share went out in beginExchange, so its answer here is already the confirmation;
    // the host still owes its share and confirms after the phone has.
    if (side_ == Side::host) writeExchange(pake_->share());
    if (side_ == Side::phone) writeExchange(pake_->confirmation());
    exchangeStep_ = 1;
    return;
  }
  if (exchangeStep_ != 1 || !isConfirmation) return malformed();
  exchangeStep_ = 2;
  // This computer answers even a wrong confirmation: the phone then learns the codes differ,
  // and an answer made with the right code tells a guessing peer nothing it can test offline.
  if (side_ == Side::host) writeExchange(pake_->confirmation());
  if (!pake_->confirms(message)) {
    // Pushes the host's confirmation out before mismatch closes the link.
    socket_->flush();
    return mismatch();
  }
  if (onPairing) onPairing(true);
  // Must come before beginTls, since the handshake asks for this key.
  psk_ = CompanionPairing::pskKey(pake_->key());
  beginTls();
}

void LocalCompanionChannel::beginTls() {
  phase_ = Phase::tls;
  logState("tls");
  // Neither end sends anything between the last confirmation and TLS: the phone starts TLS after
  // reading the host's confirmation, and the host then waits for it. Bytes already taken from the
  // socket could not be given back to the TLS layer either.
  if (!buffer_.empty()) {
    finish(CompanionLinkState::failed("The companion handshake was malformed"));
    return;
  }
  if (side_ == Side::phone)
    socket_->startClientEncryption();
  else
    socket_->startServerEncryption();
}

// Delivers each complete frame and keeps the rest. With 12 bytes buffered and a first payload of
// 3, one frame of 8 bytes is delivered, 4 bytes are too few for a header, and those 4 remain for
// the next call.
void LocalCompanionChannel::readFrames() {
  buffer_ += socket_->readAll().toStdString();
  std::size_t at = 0;
  while (!closed_ && buffer_.size() - at >= 5) {
    std::uint32_t length = 0;
    for (std::size_t i = 1; i <= 4; ++i) length = (length << 8) | static_cast<unsigned char>(buffer_[at + i]);
    // Checked on the header alone, so an oversized frame ends the link before its payload is
    // gathered.
    if (length > maxFramePayload) {
      finish(CompanionLinkState::failed(std::string(texts::frameTooLarge)));
      return;
    }
    if (buffer_.size() - at < 5 + std::size_t{length}) break;
    const auto type = static_cast<unsigned char>(buffer_[at]);
    const std::string payload = buffer_.substr(at + 5, length);
    at += 5 + length;
    // A handler may release the last reference to this channel; then neither buffer_ nor closed_
    // may be touched again. Frames of other types are consumed without a call.
    QPointer<LocalCompanionChannel> self(this);
    if (type == 1 && onText) onText(payload);
    if (type == 2 && onBinary) onBinary(payload);
    if (!self) return;
  }
  // Erased once after the loop, which spares moving the buffer for each frame.
  buffer_.erase(0, at);
}

// True means the frame was handed to the socket, not that it arrived. A payload that is too large
// is refused and logged, but the link stays open.
bool LocalCompanionChannel::writeFrame(std::uint8_t type, std::string_view payload) {
  if (closed_ || !ready_) return false;
  if (payload.size() > maxFramePayload) {
    log("link " + remoteDescription() + ": message of " + std::to_string(payload.size()) + " bytes is too large; not sent");
    return false;
  }
  socket_->write(bytes(CompanionChannel::frame(type, payload)));
  return true;
}

bool LocalCompanionChannel::sendText(std::string_view bytes) { return writeFrame(1, bytes); }
bool LocalCompanionChannel::sendBinary(std::string_view bytes) { return writeFrame(2, bytes); }

void LocalCompanionChannel::onSocketError() {
  if (closed_) return;
  const auto error = socket_->error();
  // The peer hanging up counts as a normal end, not a failure.
  if (error == QAbstractSocket::RemoteHostClosedError) {
    logState("closed");
    finish(CompanionLinkState::closed());
    return;
  }
  std::string message;
  // The TLS key comes from the code exchange, so a failed TLS handshake is shown as differing
  // codes; the log line below keeps the socket's own wording.
  if (error == QAbstractSocket::ConnectionRefusedError)
    message = texts::refused;
  else if (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError)
    message = texts::codeMismatch;
  else
    message = socket_->errorString().toStdString();
  logState("failed (" + socket_->errorString().toStdString() + ")");
  finish(CompanionLinkState::failed(message));
}

void LocalCompanionChannel::close() { finish(CompanionLinkState::closed()); }

// The flag is set first, so a close() from inside onState does nothing, and later endings are
// ignored.
void LocalCompanionChannel::finish(const CompanionLinkState& state) {
  if (closed_) return;
  closed_ = true;
  phase_ = Phase::done;
  if (watchdog_) watchdog_->stop();
  // Cuts the handlers first, so that the disconnect which follows is not reported as a second end.
  socket_->disconnect(this);
  // Let written bytes (a last confirmation, a goodbye) go out before the socket closes.
  socket_->disconnectFromHost();
  // Comes last because the owner may drop the channel in this callback.
  if (onState) onState(state);
}

// ---- listener -------------------------------------------------------------------------------

CompanionListener::CompanionListener() = default;
CompanionListener::~CompanionListener() = default;

// Restarts if already running. When listening fails it throws and the listener stays stopped. With
// port 0 the system picks one, so the port advertised and returned is the server's actual one.
std::uint16_t CompanionListener::start(std::string code, std::uint16_t port, const std::string& serviceName) {
  stop();
  code_ = std::move(code);
  auto server = std::make_unique<DescriptorServer>([this](qintptr descriptor) { accept(descriptor); });
  if (!server->listen(QHostAddress::Any, port))
    throw Err("The companion listener could not use port " + std::to_string(port) + ": " +
              server->errorString().toStdString());
  server_ = std::move(server);
  advertiser_ = std::make_unique<bonjour::ServiceAdvertiser>();
  advertiser_->onLog = [this](const std::string& line) { log("companion listener: " + line); };
  advertiser_->publish(serviceName, std::string(constants::serviceType), server_->serverPort());
  return server_->serverPort();
}

// Withdraws the advertisement before closing the port. Channels already handed out live on,
// because pending_ holds weak references; the failure counts are kept too.
void CompanionListener::stop() {
  advertiser_.reset();
  if (server_) server_->close();
  server_.reset();
  pending_.clear();
}

bool CompanionListener::isListening() const { return server_ && server_->isListening(); }

// Looks up without inserting, so asking about an unknown address adds no entry.
int CompanionListener::failures(const std::string& address) const {
  const auto it = failures_.find(address);
  return it == failures_.end() ? 0 : it->second;
}

void CompanionListener::accept(qintptr descriptor) {
  auto* socket = new QSslSocket;
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  const std::string address = addressText(socket->peerAddress());
  // Links that are gone, ready or closed no longer count towards the limit on pairing links.
  std::erase_if(pending_, [](const std::weak_ptr<LocalCompanionChannel>& weak) {
    const auto c = weak.lock();
    return !c || c->isReady() || c->closed_;
  });
  // Refusal happens before a channel exists, so the owner hears of it through the log alone.
  const auto refuse = [&](const std::string& why) {
    log("link " + address + ": " + why);
    socket->abort();
    socket->deleteLater();
  };
  if (failures(address) >= maxFailuresPerAddress) return refuse("refused after too many failed pairings");
  if (std::chrono::steady_clock::now() < pausedUntil_) return refuse("refused, pairing paused after failed pairings");
  if (static_cast<int>(pending_.size()) >= maxPendingLinks) return refuse("refused, too many links still pairing");
  log("connection from " + address);
  // The channel gets its own copy of the code; a later start() with another code does not change
  // links already pairing.
  auto channel = makeChannel<LocalCompanionChannel>(LocalCompanionChannel::Side::host, socket, code_);
  // The channel can outlive the listener, so its callback checks this pointer first.
  QPointer<CompanionListener> self(this);
  channel->onPairing = [self, address](bool paired) {
    if (!self || paired) return;
    // When the table is full and the address is new, entries below the limit are dropped; those at
    // the limit stay, so their addresses remain refused.
    if (self->failures_.size() >= maxFailureEntries && !self->failures_.count(address))
      std::erase_if(self->failures_, [](const auto& entry) { return entry.second < maxFailuresPerAddress; });
    const int count = ++self->failures_[address];
    self->log("link " + address + ": pairing failed (" + std::to_string(count) + " from this address)");
    if (self->onPairingFailed) self->onPairingFailed();
  };
  // A weak reference: unless the owner keeps the channel in onChannel, it ends when this function
  // returns.
  pending_.push_back(channel);
  if (onChannel)
    onChannel(channel);
  else
    channel->close();
}

// ---- browser --------------------------------------------------------------------------------

CompanionBrowser::CompanionBrowser() : browser_(std::make_unique<bonjour::ServiceBrowser>()) {
  // Converts the platform's results to this class's own type. The owner's callbacks are looked up
  // on each call, so they can be set after construction.
  browser_->onResults = [this](const std::vector<bonjour::ServiceBrowser::Found>& found) {
    std::vector<Found> list;
    for (const auto& f : found) list.push_back({f.name, f.address, f.port});
    if (onResults) onResults(list);
  };
  browser_->onError = [this](const std::string& e) {
    if (onError) onError(e);
  };
}

CompanionBrowser::~CompanionBrowser() = default;

bool CompanionBrowser::start() { return browser_->browse(std::string(constants::serviceType)); }

}  // namespace qv::companion
