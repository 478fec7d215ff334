/*
 * Runs one WebSocket connection and turns its signals into awaited frames and send completions.
 * Outgoing frames are held until the handshake finishes, then go straight to the socket; incoming
 * ones queue until receive takes them. The first reason recorded in ended_ is final: later sends
 * complete with it, and receive throws it once the queue is empty.
 */
#include "Enterprise/Providers/WebSocketTransport.h"

#include <QNetworkRequest>
#include <QUrl>


#include "Enterprise/EnterpriseSettings.h"
#include "Shared/Foundation/Err.h"

namespace qv {

WSConnector webSocketConnector() {
  return [](const WSRequest& request) -> std::shared_ptr<WSTransport> { return WebSocketTransport::open(request); };
}

std::shared_ptr<WebSocketTransport> WebSocketTransport::open(const WSRequest& request) {
  return std::shared_ptr<WebSocketTransport>(new WebSocketTransport(request),
                                             [](WebSocketTransport* t) { t->deleteLater(); });
}

WebSocketTransport::WebSocketTransport(const WSRequest& request) {
  socket_.setMaxAllowedIncomingMessageSize(maxMessageBytes);
  socket_.setMaxAllowedIncomingFrameSize(maxMessageBytes);
  connect(&socket_, &QWebSocket::connected, this, [this] {
    connected_ = true;
    handshakeTimer_.stop();
    // The list is moved out first, so a completion that sends again cannot alter the list being
    // walked.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& [message, completion] : waiting) sendNow(std::move(message), std::move(completion));
  });
  connect(&socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
    incoming_.push_back(WSMessage::text(text.toStdString()));
    changed();
  });
  connect(&socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& bytes) {
    incoming_.push_back(WSMessage::binary(bytes.toStdString()));
    changed();
  });
  // An error is usually followed by disconnected. Since end keeps the first reason, the specific
  // error text is not replaced by the general closing one.
  connect(&socket_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
    end(socket_.errorString().toStdString());
  });
  connect(&socket_, &QWebSocket::disconnected, this, [this] {
    std::string reason = socket_.closeReason().toStdString();
    end(reason.empty() ? "The connection was closed" : "The connection was closed: " + reason);
  });
  handshakeTimer_.setSingleShot(true);
  connect(&handshakeTimer_, &QTimer::timeout, this, [this] {
    // The reason is recorded before the abort, which may itself report a disconnect.
    end("The connection timed out");
    socket_.abort();
  });
  handshakeTimer_.start(std::chrono::milliseconds(qint64(request.timeoutSeconds * 1000)));

  const QUrl url(QString::fromStdString(request.url));
  // Audio and keys travel encrypted; plain ws only to this computer.
  if (url.scheme() != "wss" && !(url.scheme() == "ws" && ProviderEndpoints::isLoopbackHost(url.host().toStdString()))) {
    // Queued, so the failure arrives after open has returned the object, by the same route as a
    // network failure.
    QMetaObject::invokeMethod(this, [this] { end("Only wss reaches a speech provider (plain ws only to this computer)"); },
                              Qt::QueuedConnection);
    return;
  }
  QNetworkRequest r(url);
  for (const auto& [name, value] : request.headers) r.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  socket_.open(r);
}

void WebSocketTransport::changed() {
  if (!waiter_) return;
  // The handle is cleared as it is taken, so several frames arriving in one turn resume the
  // coroutine once. With nobody waiting, the frame simply stays in incoming_.
  QMetaObject::invokeMethod(this, [h = std::exchange(waiter_, {})] { h.resume(); }, Qt::QueuedConnection);
}

void WebSocketTransport::end(std::string reason) {
  if (ended_) return;
  // Set before the completions run, so a send made from one of them is answered at once and not
  // added to waiting_.
  ended_ = std::move(reason);
  handshakeTimer_.stop();
  for (auto& [message, completion] : waiting_) {
    if (completion) completion(*ended_);
  }
  waiting_.clear();
  changed();
}

void WebSocketTransport::send(WSMessage message, std::function<void(std::optional<std::string>)> completion) {
  // QWebSocket belongs to the main thread: frames from the audio thread are posted there.
  QMetaObject::invokeMethod(
      this, [this, m = std::move(message), c = std::move(completion)]() mutable { sendNow(std::move(m), std::move(c)); },
      Qt::AutoConnection);
}

void WebSocketTransport::sendNow(WSMessage message, std::function<void(std::optional<std::string>)> completion) {
  if (ended_) {
    if (completion) completion(*ended_);
    return;
  }
  if (!connected_) {
    // At 256 held frames the oldest gives way to the newest.
    if (waiting_.size() >= maxWaitingFrames) waiting_.erase(waiting_.begin());
    waiting_.emplace_back(std::move(message), std::move(completion));
    return;
  }
  qint64 sent = message.kind == WSMessage::Kind::text
                    ? socket_.sendTextMessage(QString::fromStdString(message.data))
                    : socket_.sendBinaryMessage(QByteArray::fromStdString(message.data));
  if (completion) completion(sent < 0 ? std::optional<std::string>("The message could not be sent") : std::nullopt);
}

// Frames that arrived before the end are delivered before the error is thrown. There is one
// waiter_ slot, so only one receive may be pending at a time.
QCoro::Task<WSMessage> WebSocketTransport::receive() {
  while (incoming_.empty() && !ended_) co_await Wake{this};
  if (!incoming_.empty()) {
    WSMessage m = std::move(incoming_.front());
    incoming_.pop_front();
    co_return m;
  }
  throw Err(*ended_);
}

void WebSocketTransport::close() {
  handshakeTimer_.stop();
  // Recorded before the socket closes, so the disconnected signal that follows finds the
  // connection already ended. The changed call below wakes a pending receive, which then throws
  // this text.
  if (!ended_) ended_ = "The connection was closed";
  waiting_.clear();
  socket_.close(QWebSocketProtocol::CloseCodeNormal);
  changed();
}

}  // namespace qv
