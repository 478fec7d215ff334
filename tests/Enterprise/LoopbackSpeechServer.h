/*
 * Lets a speech client be tested over a real socket. A test passes url() to the client, calls
 * waitForClient() while the event loop accepts the connection, then compares what was recorded and
 * replies with sendText() or sendBinary().
 */
#pragma once

// A WebSocket server on loopback, port 0, that records what one client sends and lets the test
// answer in the provider's wire format.

#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <string>
#include <vector>

#include "support/EventLoop.h"

namespace qv::test {

class LoopbackSpeechServer {
 public:
  LoopbackSpeechServer() : server_("speech", QWebSocketServer::NonSecureMode) {
    // Port 0 asks the system for a free port, so url() reads the real number back from the server.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] {
      QWebSocket* s = server_.nextPendingConnection();
      if (!s) return;
      client.reset(s);
      // Kept fully encoded, so tests can check the escaping of query values.
      requestUrl = s->requestUrl().toString(QUrl::FullyEncoded).toStdString();
      authorization = s->request().rawHeader("Authorization").toStdString();
      QObject::connect(s, &QWebSocket::textMessageReceived, s,
                       [this](const QString& t) { texts.push_back(t.toStdString()); });
      QObject::connect(s, &QWebSocket::binaryMessageReceived, s,
                       [this](const QByteArray& b) { binaries.push_back(b.toStdString()); });
      QObject::connect(s, &QWebSocket::disconnected, s, [this] { closed = true; });
    });
  }

  std::string url(const std::string& path) const {
    return "ws://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }
  bool waitForClient() {
    return runUntil([this] { return client && client->state() == QAbstractSocket::ConnectedState; });
  }
  // Needs a connected client, so waitForClient() must have succeeded first; the same holds for
  // sendBinary().
  void sendText(const std::string& text) { client->sendTextMessage(QString::fromStdString(text)); }
  void sendBinary(const std::string& bytes) { client->sendBinaryMessage(QByteArray::fromStdString(bytes)); }

  std::unique_ptr<QWebSocket> client;
  std::string requestUrl;
  std::string authorization;
  std::vector<std::string> texts;
  std::vector<std::string> binaries;
  bool closed = false;

 private:
  QWebSocketServer server_;
};

}  // namespace qv::test
