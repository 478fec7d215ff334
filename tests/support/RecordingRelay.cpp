/*
 * Serves HTTP and WebSocket clients on one port. Only the TCP server listens; onConnection reads
 * the head of each request and either hands the socket to the WebSocket server or answers it
 * itself. Upgraded sockets join the list that send() writes to, and their text frames are gathered
 * in one list in order of arrival, whichever socket they came from. framesOfType parses that list
 * afresh on each call.
 */
#include "support/RecordingRelay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

namespace qv::test {

namespace {

// Builds the room from the request's own fields: slug "demo" gives a joinUrl ending in "/m/demo".
// A title missing from the request is missing from the room too, because QJsonObject drops
// undefined values, while languages falls back to an empty array.
QByteArray roomCreated(const QByteArray& body, quint16 port) {
  const QJsonObject request = QJsonDocument::fromJson(body).object();
  const QString slug = request["slug"].toString();
  QJsonObject room{{"slug", slug},
                   {"title", request["title"]},
                   {"presenterName", request["presenterName"]},
                   {"presenterLang", request["presenterLang"]},
                   {"languages", request["languages"].isArray() ? request["languages"] : QJsonArray()},
                   {"llmEnabled", false},
                   {"live", true},
                   {"attendeeCount", 0}};
  QJsonObject answer{{"room", room},
                     {"presenterToken", "recording-relay-token"},
                     {"joinUrl", QString("http://127.0.0.1:%1/m/%2").arg(port).arg(slug)}};
  return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

}  // namespace

// This WebSocket server never listens; its sockets come through handleConnection in onConnection.
RecordingRelay::RecordingRelay() : ws_("recording-relay", QWebSocketServer::NonSecureMode) {
  connect(&http_, &QTcpServer::newConnection, this, &RecordingRelay::onConnection);
  connect(&ws_, &QWebSocketServer::newConnection, this, [this] {
    while (QWebSocket* socket = ws_.nextPendingConnection()) {
      sockets_.push_back(socket);
      connect(socket, &QWebSocket::textMessageReceived, this,
              [this](const QString& text) { frames_.push_back(text.toUtf8()); });
      connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // Taken off the list before deletion, so neither send() nor the destructor meets a deleted
        // socket.
        std::erase(sockets_, socket);
        socket->deleteLater();
      });
      // The welcome is read at this moment: one set later reaches only sockets that connect after
      // it.
      if (!welcome_.isEmpty()) socket->sendTextMessage(QString::fromUtf8(welcome_));
    }
  });
  http_.listen(QHostAddress::LocalHost, 0);
}

RecordingRelay::~RecordingRelay() {
  for (QWebSocket* socket : sockets_) {
    // Must come before abort(), which can emit disconnected: that handler would erase from
    // sockets_ while this loop walks it.
    socket->disconnect(this);
    socket->abort();
    delete socket;
  }
}

std::string RecordingRelay::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }

void RecordingRelay::send(const QByteArray& frame) {
  for (QWebSocket* socket : sockets_) socket->sendTextMessage(QString::fromUtf8(frame));
}

std::vector<QJsonObject> RecordingRelay::framesOfType(const QString& type) const {
  std::vector<QJsonObject> out;
  for (const QByteArray& frame : frames_) {
    // A frame that is not a JSON object parses to an empty one, so it matches no named type.
    const QJsonObject object = QJsonDocument::fromJson(frame).object();
    if (object["type"].toString() == type) out.push_back(object);
  }
  return out;
}

void RecordingRelay::onConnection() {
  while (QTcpSocket* socket = http_.nextPendingConnection()) {
    // The head is only peeked until it is whole: a WebSocket upgrade goes to the WebSocket server
    // with its bytes unread; anything else is read and answered here.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
      const QByteArray seen = socket->peek(socket->bytesAvailable());
      const qsizetype end = seen.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = seen.left(end);
      const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
      // value() gives an empty array for a missing field, so a malformed request line falls
      // through to the 404.
      const QByteArray target = requestLine.value(1);
      if (target.startsWith("/ws")) {
        // Detaches this handler first, so that later WebSocket bytes are not also read here as
        // HTTP.
        socket->disconnect(this);
        ws_.handleConnection(socket);
        return;
      }
      qsizetype length = 0;
      for (const QByteArray& line : head.split('\n')) {
        if (line.trimmed().toLower().startsWith("content-length:")) length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
      }
      // Nothing has been consumed yet, so the next readyRead peeks at the same request from its
      // start, with more of its body.
      if (seen.size() < end + 4 + length) return;
      // Drops the head and its blank line, leaving the body next to read.
      socket->read(end + 4);
      const QByteArray body = socket->read(length);
      QByteArray answer;
      int status = 404;
      // Matches by prefix, so a POST to a longer path under it also creates a room; other requests
      // get a 404 with an empty body.
      if (requestLine.value(0) == "POST" && target.startsWith("/api/rooms")) {
        status = 200;
        answer = roomCreated(body, port());
      }
      socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.size()) +
                    "\r\nConnection: close\r\n\r\n" + answer);
      socket->disconnectFromHost();
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
  }
}

}  // namespace qv::test
