#include "Shared/RelayClient.h"

#include "Shared/Language/LanIP.h"

#include <QCoreApplication>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QSysInfo>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <optional>
#include <vector>

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslSocket>
#endif

#include <qcoro/qcorofuture.h>

#include "Shared/LinkNetwork.h"
#include "Platform/ServiceThread.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayMessage.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

constexpr auto kCreateRoomTimeout = 10s;
constexpr auto kRandomNameTimeout = 60s;  // the network stack's ordinary request time-out
constexpr auto kOpenTimeout = 60s;        // a WebSocket handshake that never completes
constexpr auto kCloseTimeout = 5s;        // how long a closing socket may take to flush and close

std::string str(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// One process-wide network session, like the platform's shared URL session, on a thread of its
// own. Qt hands a request's body over from the thread that sent it and runs the transfer time-out
// there, firing it once due even when progress waits behind it: sent from the main thread, 10 s
// of our own work there would fail a room creation the relay answers at once.
QNetworkAccessManager*& sessionNetwork() {
  static QNetworkAccessManager* network = nullptr;  // on the session's thread only
  return network;
}

ServiceThread& sessionThread() {
  static ServiceThread& shared = ServiceThread::forProcess("quorvella.network", [] {
    delete sessionNetwork();
    sessionNetwork() = nullptr;
  });
  return shared;
}

// What a finished transfer left, handed back to the thread that awaits it.
struct Answer {
  QNetworkReply::NetworkError error = QNetworkReply::OperationCanceledError;
  std::string errorText = "Operation canceled";
  std::optional<int> status;  // none when the answer was not an HTTP response
  QByteArray body;
};

// GET, or POST with the body, through the shared session; resumes on the caller's thread.
QCoro::Task<Answer> transfer(QNetworkRequest request, std::optional<QByteArray> body) {
  struct Outcome {
    Answer answer;
    QPromise<void> promise;
  };
  auto outcome = std::make_shared<Outcome>();
  outcome->promise.start();
  QFuture<void> done = outcome->promise.future();
  sessionThread().post([outcome, request = std::move(request), body = std::move(body)] {
    QNetworkAccessManager*& network = sessionNetwork();
    if (!network) network = new QNetworkAccessManager;
    QNetworkReply* reply = body ? network->post(request, *body) : network->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [outcome, reply] {
      Answer& answer = outcome->answer;
      answer.error = reply->error();
      answer.errorText = reply->errorString().toStdString();
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      if (status.isValid()) answer.status = status.toInt();
      // An aborted reply is closed: nothing to read.
      if (reply->isOpen()) answer.body = reply->readAll();
      reply->deleteLater();
      outcome->promise.finish();
    });
  });
  co_await done;
  co_return std::move(outcome->answer);
}

// https and wss always verify the certificate chain and the host name; TLS errors are never ignored.
template <class Target>
void requireVerifiedTls([[maybe_unused]] Target& target, [[maybe_unused]] const QUrl& url) {
#if QT_CONFIG(ssl)
  if (url.scheme() == "https" || url.scheme() == "wss") {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    target.setSslConfiguration(tls);
  }
#endif
}

std::string defaultComputerName() { return QSysInfo::machineHostName().toStdString(); }

// The relay's refusal text: the body's "error" string, else the whole body (invalid UTF-8 replaced).
std::string refusalText(const QByteArray& body) {
  try {
    json::Json j = json::parse(str(body));
    if (j.is_object()) {
      auto it = j.find("error");
      if (it != j.end() && it->is_string()) return it->get<std::string>();
    }
  } catch (const std::exception&) {
    // not JSON: the body itself is the message
  }
  return QString::fromUtf8(body).toStdString();
}

// Closes a socket that the client no longer uses without losing what was handed to it: frames
// waiting for the handshake are sent once it completes, buffered frames are flushed, then the
// close (1001) goes out. The socket deletes itself when closed, or after kCloseTimeout.
void closeGracefully(QWebSocket* ws, std::vector<QString> pending) {
  ws->setParent(QCoreApplication::instance());
  auto finish = [ws] {
    ws->abort();
    ws->deleteLater();
  };
  QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
  QTimer::singleShot(kCloseTimeout, ws, finish);
  auto sendAndClose = [ws, pending = std::move(pending)] {
    for (const auto& text : pending) ws->sendTextMessage(text);
    ws->flush();
    ws->close(QWebSocketProtocol::CloseCodeGoingAway);
  };
  switch (ws->state()) {
    case QAbstractSocket::ConnectedState:
      sendAndClose();
      break;
    case QAbstractSocket::UnconnectedState:
      ws->deleteLater();
      break;
    default:  // still connecting: finish the handshake, deliver, close
      QObject::connect(ws, &QWebSocket::connected, ws, sendAndClose);
      QObject::connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), ws, finish);
      break;
  }
}

}  // namespace

// ---- RelayError ---------------------------------------------------------------------------

RelayError::RelayError(Kind kind, int code, std::string message, const std::string& description)
    : Err(description), kind_(kind), code_(code), message_(std::move(message)) {}

RelayError RelayError::http(int code, std::string message) {
  std::string description = "Relay " + std::to_string(code) + ": " + message;
  return RelayError(Kind::http, code, std::move(message), description);
}

RelayError RelayError::badURL() { return RelayError(Kind::badURL, 0, {}, "Invalid relay URL"); }

// ---- the socket in use --------------------------------------------------------------------

struct RelayClient::Socket {
  QWebSocket* ws = nullptr;  // owned; handed to closeGracefully or deleteLater when dropped
  std::uint64_t generation = 0;
  QTimer openTimer;
  // The relay answers each ping with a pong in order, and a pong says nothing else: the n-th
  // pong on this socket answers its n-th ping.
  std::uint64_t pingsSent = 0;
  std::uint64_t pongsSeen = 0;
};

// ---- RelayClient --------------------------------------------------------------------------

RelayClient::RelayClient(std::string_view baseUrl, QObject* parent)
    : RelayClient(baseUrl, Options{}, parent) {}

RelayClient::RelayClient(std::string_view baseUrl, Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  if (!options_.lanAddress) options_.lanAddress = Lang::lanIP;
  if (!options_.computerName) options_.computerName = defaultComputerName;

  // Spaces and tabs only: a line break makes the text no URL at all.
  auto first = baseUrl.find_first_not_of(" \t");
  auto last = baseUrl.find_last_not_of(" \t");
  std::string_view trimmed =
      first == std::string_view::npos ? std::string_view{} : baseUrl.substr(first, last - first + 1);
  QUrl url(qs(trimmed), QUrl::StrictMode);
  if (trimmed.empty() || !url.isValid() || !url.scheme().startsWith("http")) throw RelayError::badURL();

  // A relay on this machine is always reached over loopback, even when named by its LAN address.
  const QString host = url.host(QUrl::FullyEncoded);
  if (!host.isEmpty()) {
    auto lan = options_.lanAddress();
    bool local = lan && host == qs(*lan);
    if (!local) {
      const QString name = qs(options_.computerName());
      local = !name.isEmpty() && host.compare(name, Qt::CaseInsensitive) == 0;
    }
    if (local) {
      QUrl loopback = url;
      loopback.setHost("127.0.0.1");
      if (loopback.isValid()) url = loopback;
    }
  }
  base_ = url;

  outbox_ = std::make_unique<Outbox<PresenterMessage>>();
  outbox_->setLimits({options_.outboxWait, options_.outboxLimit});
  outbox_->undelivered = [this](const PresenterMessage& message) {
    if (auto callback = onUndelivered) callback(message);
  };

  pingTimer_ = new QTimer(this);
  pingTimer_->setInterval(options_.pingInterval);
  connect(pingTimer_, &QTimer::timeout, this, [this] { (void)sendPing(); });
}

RelayClient::~RelayClient() {
  // The owner disconnects first; a socket still here is closed like a disconnect would.
  answerPongWaiters(false);
  outbox_->undelivered = nullptr;
  if (task_) {
    QObject::disconnect(task_->ws, nullptr, this, nullptr);
    closeGracefully(task_->ws, outbox_->take());
  }
}

std::chrono::milliseconds RelayClient::reconnectDelay(int retry) {
  int n = std::clamp(retry, 1, 5);
  return std::min<std::chrono::milliseconds>(500ms * (1 << n), 10s);
}

void RelayClient::report(State state) {
  if (auto callback = onState) callback(state);
}

void RelayClient::stopPing() { pingTimer_->stop(); }

QCoro::Task<CreateRoomResponse> RelayClient::createRoom(CreateRoomRequest request) const {
  // Everything needed is copied first: nothing of the client is touched after the await.
  QNetworkRequest http(appendingPath(base_, "api/rooms"));
  http.setRawHeader("content-type", "application/json");
  if (options_.creationKey) http.setRawHeader("x-quorvella-creation-key", QByteArray::fromStdString(*options_.creationKey));
  http.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kCreateRoomTimeout).count()));
  requireVerifiedTls(http, http.url());
  const std::string body = json::dump(json::Json(request));

  const Answer answer = co_await transfer(std::move(http), QByteArray::fromStdString(body));

  if (!answer.status) {
    if (answer.error != QNetworkReply::NoError)
      throw Err("The relay could not be reached: " + answer.errorText);
    throw RelayError::http(0, refusalText(answer.body));
  }
  if (*answer.status != 200) throw RelayError::http(*answer.status, refusalText(answer.body));
  co_return json::decodeText<CreateRoomResponse>(str(answer.body));
}

QCoro::Task<std::optional<std::string>> RelayClient::randomName(std::string baseUrl) {
  QUrl base(qs(baseUrl), QUrl::StrictMode);
  if (baseUrl.empty() || !base.isValid()) co_return std::nullopt;
  QNetworkRequest http(appendingPath(base, "api/names/random"));
  http.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kRandomNameTimeout).count()));
  requireVerifiedTls(http, http.url());

  const Answer answer = co_await transfer(std::move(http), std::nullopt);

  // The status is not looked at: any answer with a "slug" string will do.
  if (!answer.status) co_return std::nullopt;
  try {
    json::Json j = json::parse(str(answer.body));
    if (j.is_object()) {
      auto it = j.find("slug");
      if (it != j.end() && it->is_string()) co_return it->get<std::string>();
    }
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

QUrl RelayClient::webSocketUrl() const {
  QUrl url = appendingPath(base_, "ws");
  url.setScheme(base_.scheme() == "https" ? "wss" : "ws");
  // Items in this order, values fully percent-encoded.
  auto item = [](const char* key, const std::string& value) {
    return QString::fromLatin1(key) + '=' + QString::fromLatin1(QUrl::toPercentEncoding(qs(value)));
  };
  url.setQuery(item("room", slug_) + '&' + item("role", "presenter") + '&' + item("token", token_) + '&' +
                   item("v", std::to_string(relayProtocolVersion)),
               QUrl::StrictMode);
  url.setFragment(QString());
  return url;
}

void RelayClient::open() {
  const QUrl url = webSocketUrl();
  if (!url.isValid()) return;

  if (task_) {
    // A socket still open is replaced, not cut off; what waits goes out on the new one.
    QObject::disconnect(task_->ws, nullptr, this, nullptr);
    closeGracefully(task_->ws, {});
    task_.reset();
  }
  reconnecting_ = false;
  auto socket = std::make_unique<Socket>();
  socket->ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, nullptr);
  socket->generation = ++generation_;
  const std::uint64_t generation = socket->generation;
  task_ = std::move(socket);

  QPointer<RelayClient> self(this);
  report(State::connecting);
  if (!self || !task_ || task_->generation != generation) return;

  pingTimer_->stop();
  pingTimer_->start();

  arm(*task_);
  requireVerifiedTls(*task_->ws, url);
  task_->openTimer.start(kOpenTimeout);
  // Last: a failure reported from inside open() may already have replaced or ended everything.
  task_->ws->open(url);
}

void RelayClient::arm(Socket& socket) {
  QWebSocket* ws = socket.ws;
  const std::uint64_t generation = socket.generation;
  connect(ws, &QWebSocket::textMessageReceived, this,
          [this, generation](const QString& text) { onFrame(generation, text.toUtf8()); });
  connect(ws, &QWebSocket::binaryMessageReceived, this,
          [this, generation](const QByteArray& bytes) { onFrame(generation, bytes); });
  connect(ws, &QWebSocket::disconnected, this, [this, generation] { onFailure(generation); });
  connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
          [this, generation](QAbstractSocket::SocketError) { onFailure(generation); });
  connect(ws, &QWebSocket::connected, this, [this, generation] {
    if (!task_ || task_->generation != generation) return;
    task_->openTimer.stop();
    // What waited for the socket goes out first, in the order it was sent.
    for (const auto& text : outbox_->take()) task_->ws->sendTextMessage(text);
  });
  socket.openTimer.setSingleShot(true);
  connect(&socket.openTimer, &QTimer::timeout, this, [this, generation] { onFailure(generation); });
}

void RelayClient::onFrame(std::uint64_t generation, const QByteArray& bytes) {
  if (!task_ || task_->generation != generation) return;  // a stale completion
  retry_ = 0;
  QPointer<RelayClient> self(this);
  report(State::connected);
  if (!self) return;

  const std::string frame = str(bytes);
  if (frame.size() < 64 && frame.find("pong") != std::string::npos) {
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    if (object.value("type").toString() == "pong") {
      answerPongsUpTo(++task_->pongsSeen);
      if (!self) return;
    }
  }
  if (auto hello = RelayMessage::hello(frame)) relayHello_ = std::move(hello);
  auto deliver = onMessage;
  if (!deliver) return;
  for (const auto& message : RelayMessage::decodeAll(frame)) {
    deliver(message);
    if (!self) return;
  }
}

void RelayClient::onFailure(std::uint64_t generation) {
  if (!task_ || task_->generation != generation) return;  // stale: after a disconnect or a reconnect
  scheduleReconnect();
}

void RelayClient::answerPongWaiters(bool answered) {
  std::vector<PongWaiter> waiters = std::exchange(pongWaiters_, {});
  for (auto& waiter : waiters) waiter.answer(answered);
}

void RelayClient::answerPongsUpTo(std::uint64_t pong) {
  std::vector<PongWaiter> answered;
  for (auto it = pongWaiters_.begin(); it != pongWaiters_.end();) {
    if (it->ping <= pong) {
      answered.push_back(std::move(*it));
      it = pongWaiters_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& waiter : answered) waiter.answer(true);
}

std::optional<std::uint64_t> RelayClient::sendPing() {
  if (!task_ || !task_->ws || task_->ws->state() != QAbstractSocket::ConnectedState) return std::nullopt;
  task_->ws->sendTextMessage(qs(PresenterMessage{PresenterMessage::Ping{}}.encode()));
  return ++task_->pingsSent;
}

QCoro::Task<bool> RelayClient::handledSoFar(std::chrono::milliseconds bound) {
  const std::optional<std::uint64_t> ping = sendPing();
  if (!ping) co_return false;
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  QFuture<bool> answered = promise->future();
  auto finish = [promise](bool value) {
    if (promise->future().isFinished()) return;
    promise->addResult(value);
    promise->finish();
  };
  pongWaiters_.push_back({*ping, finish});
  QTimer::singleShot(bound, this, [finish] { finish(false); });
  co_return co_await answered;
}

void RelayClient::dropSocket() {
  answerPongWaiters(false);
  if (!task_) return;
  QWebSocket* ws = task_->ws;
  QObject::disconnect(ws, nullptr, this, nullptr);
  task_.reset();
  if (ws->state() != QAbstractSocket::UnconnectedState) ws->abort();  // a handshake that timed out
  ws->deleteLater();
}

void RelayClient::scheduleReconnect() {
  dropSocket();
  stopPing();
  QPointer<RelayClient> self(this);
  report(wantConnected_ ? State::connecting : State::disconnected);
  if (!self) return;
  if (!wantConnected_) {
    outbox_->abandon();
    return;
  }

  reconnecting_ = true;
  retry_ += 1;
  const auto delay = reconnectDelay(retry_);
  log("relay: connection lost; reconnecting in " + std::to_string(delay.count() / 1000) + " s");
  auto fire = [self] {
    if (!self || !self->wantConnected_ || self->task_) return;
    self->open();
  };
  if (options_.scheduleReconnect) {
    options_.scheduleReconnect(delay, fire);
  } else {
    QTimer::singleShot(delay, this, fire);
  }
}

void RelayClient::send(const PresenterMessage& message) {
  if (!task_ && !reconnecting_) return;  // never opened, or ended: nothing to wait for
  // Counted, so that each pong answers its own ping; never held for a socket to come.
  if (message.as<PresenterMessage::Ping>()) {
    (void)sendPing();
    return;
  }
  std::string text;
  try {
    text = message.encode();
  } catch (const std::exception&) {
    return;  // a message that cannot be written is dropped
  }
  QString frame = qs(text);
  if (task_ && task_->ws->state() == QAbstractSocket::ConnectedState) {
    task_->ws->sendTextMessage(frame);
  } else {
    // Connecting, or reconnecting after a drop: the message waits for the socket.
    outbox_->push(std::move(frame), message);
  }
}

std::vector<PresenterMessage> RelayClient::takeWaiting() { return outbox_->takeItems(); }

void RelayClient::disconnect() {
  wantConnected_ = false;
  reconnecting_ = false;
  stopPing();
  answerPongWaiters(false);
  if (task_) {
    QWebSocket* ws = task_->ws;
    QObject::disconnect(ws, nullptr, this, nullptr);
    task_.reset();
    closeGracefully(ws, outbox_->take());
  } else {
    QPointer<RelayClient> self(this);
    outbox_->abandon();
    if (!self) return;
  }
  report(State::disconnected);
}

}  // namespace qv
