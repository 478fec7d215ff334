/*
 * Keeps one WebSocket open to a chat service, sends commands over it, decodes the events coming
 * back, and reopens it after failures with a growing delay. A generation number captured by the
 * socket's handlers tells a live report from one by a replaced socket, which is dropped. Commands
 * sent while the link connects or waits to retry sit in an outbox that the connected handler
 * empties; after a close or a final failure, send hands them to onUndelivered. Errors,
 * disconnections and open timeouts meet in onFailure, which either schedules the next connect or
 * abandons what waits.
 */
#include "Chat/HostedChatLink.h"

#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/LoopbackHost.h"

namespace qv {

namespace {

// A handshake that never completes counts as a failed attempt.
constexpr std::chrono::seconds kOpenTimeout{15};

}  // namespace

HostedChatLink::HostedChatLink(std::string url, std::string secret, Schedule schedule, QObject* parent)
    : QObject(parent), url_(std::move(url)), secret_(std::move(secret)), schedule_(std::move(schedule)) {
  if (!schedule_) {
    // With this as the timer's context, Qt drops the shot if the link is destroyed first.
    schedule_ = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
      QTimer::singleShot(delay, this, std::move(fire));
    };
  }
  pending_.undelivered = [this](const ChatCommand& command) {
    // Calls a copy, so a callback that reassigns onUndelivered does not destroy the function being
    // run.
    if (auto callback = onUndelivered) callback(command);
  };
}

HostedChatLink::~HostedChatLink() {
  wanted_ = false;
  // Cleared before the outbox is emptied, so tearing the link down reports no commands to the
  // owner.
  pending_.undelivered = nullptr;
  pending_.discard();
  dropSocket();
}

bool HostedChatLink::connected() const {
  return task_ && task_->state() == QAbstractSocket::ConnectedState;
}

bool HostedChatLink::isSecureLink(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("wss")) return true;
  return scheme == QLatin1String("ws") && net::isLoopbackHost(url.host());
}

std::optional<QUrl> HostedChatLink::presenterURL(const std::string& url, const std::string& secret) {
  // StrictMode rejects a malformed address, where Qt's default mode would try to repair it.
  QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.isRelative()) return std::nullopt;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("role"), QStringLiteral("presenter"));
  // The secret is base64url: nothing in it needs escaping in a query.
  query.addQueryItem(QStringLiteral("secret"), QString::fromStdString(secret));
  query.addQueryItem(QStringLiteral("v"), QStringLiteral("2"));
  parsed.setQuery(query);
  if (!isSecureLink(parsed)) return std::nullopt;
  return parsed;
}

std::chrono::milliseconds HostedChatLink::retryDelay(int retry) {
  // Retry 1 waits 1500 ms and retry 6 waits 9000 ms; retry 7 would be 10500 ms and is cut to
  // 10000.
  return std::chrono::milliseconds(std::min<std::int64_t>(static_cast<std::int64_t>(retry) * 1500, 10000));
}

void HostedChatLink::connect() {
  wanted_ = true;
  // retry_ is left alone, because scheduled reconnections come through here and must keep their
  // count.
  gaveUp_ = false;
  std::optional<QUrl> address = presenterURL(url_, secret_);
  if (!address) return;
  dropSocket();
  const std::uint64_t generation = ++generation_;
  task_ = std::make_unique<QWebSocket>();
  QWebSocket* ws = task_.get();
  ++attempts_;
  QObject::connect(ws, &QWebSocket::textMessageReceived, this,
                   [this, generation](const QString& text) { onFrame(generation, text.toUtf8()); });
  QObject::connect(ws, &QWebSocket::binaryMessageReceived, this,
                   [this, generation](const QByteArray& bytes) { onFrame(generation, bytes); });
  QObject::connect(ws, &QWebSocket::disconnected, this, [this, generation] { onFailure(generation); });
  // One failure can raise both error and disconnected; the first report drops the socket, so the
  // second finds nothing to do.
  QObject::connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                   [this, generation](QAbstractSocket::SocketError) { onFailure(generation); });
  QObject::connect(ws, &QWebSocket::connected, this, [this, generation] {
    if (!task_ || generation != generation_) return;
    for (const QString& text : pending_.take()) task_->sendTextMessage(text);
  });
  QPointer<QWebSocket> guard(ws);
  QTimer::singleShot(kOpenTimeout, this, [this, guard, generation] {
    if (guard && generation == generation_ && guard->state() != QAbstractSocket::ConnectedState) onFailure(generation);
  });
  ws->open(*address);
}

void HostedChatLink::onFrame(std::uint64_t generation, const QByteArray& bytes) {
  if (!task_ || generation != generation_) return;
  // A received frame of any content starts the retry count over; a completed handshake alone does
  // not.
  retry_ = 0;
  const std::string_view frame(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  std::string type;
  try {
    json::Json envelope = json::parse(frame);
    if (!envelope.is_object()) return;
    auto it = envelope.find("type");
    if (it == envelope.end() || !it->is_string()) return;
    type = it->get<std::string>();
  } catch (const std::exception&) {
    return;
  }
  std::optional<ChatEvent> event = ChatEvent::decode(type, frame);
  if (event && onEvent) onEvent(*event);
}

void HostedChatLink::onFailure(std::uint64_t generation) {
  if (!task_ || generation != generation_) return;  // a replaced or closed socket
  dropSocket();
  // Without a frame in between, failures one to eight find retry_ at 0 to 7 and schedule another
  // attempt; the ninth finds 8 and gives up.
  if (!wanted_ || retry_ > 7) {
    // No further attempt: what waits will never go out.
    gaveUp_ = wanted_;
    pending_.abandon();
    return;
  }
  ++retry_;
  QPointer<HostedChatLink> self(this);
  schedule_(retryDelay(retry_), [self] {
    // A custom schedule may fire after the link is gone, closed or already reconnected, so all
    // three are checked.
    if (self && self->wanted_ && !self->task_) self->connect();
  });
}

void HostedChatLink::send(const ChatCommand& command) {
  std::string text;
  try {
    text = command.encode();
  } catch (const std::exception&) {
    return;
  }
  if (connected()) {
    task_->sendTextMessage(QString::fromStdString(text));
  } else if (wanted_ && !gaveUp_) {
    // Connecting, or waiting to retry: the command goes out once the link is back.
    pending_.push(QString::fromStdString(text), command);
  } else if (auto callback = onUndelivered) {
    callback(command);  // closed, or given up
  }
}

void HostedChatLink::close() {
  wanted_ = false;
  pending_.discard();
  dropSocket();
}

void HostedChatLink::dropSocket() {
  if (!task_) return;
  // Makes callbacks and timeouts that captured the old number stale.
  ++generation_;
  QWebSocket* ws = task_.release();
  // Disconnected before closing, so this deliberate close does not come back as a failure.
  // Deletion is deferred because a signal of this very socket may be what led here.
  ws->disconnect(this);
  if (ws->state() != QAbstractSocket::UnconnectedState) ws->close(QWebSocketProtocol::CloseCodeGoingAway);
  ws->deleteLater();
}

}  // namespace qv
