#pragma once

// A hosted chat service written for the tests: the hand-off and end requests over HTTP and the
// presenter's WebSocket, both on loopback ports the system chooses.

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>
#include <string>
#include <vector>

#include "support/LoopbackHttpServer.h"

namespace qv::test {

class HostedChatService {
 public:
  HostedChatService() : ws_(QStringLiteral("hosted-chat-test"), QWebSocketServer::NonSecureMode) {
    ws_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&ws_, &QWebSocketServer::newConnection, [this] {
      while (QWebSocket* socket = ws_.nextPendingConnection()) {
        linkURLs.push_back(socket->requestUrl().toString().toStdString());
        if (dropLinks) {
          socket->close();
          socket->deleteLater();
          continue;
        }
        presenter_.reset(socket);
        QObject::connect(socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
          linkFrames.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
        });
      }
    });
    http.setHandler([this](const LoopbackHttpServer::Request& request) { return answer(request); });
  }

  // The address the hand-off answer names; a query of its own that the link must replace.
  std::string linkURL() const { return "ws://127.0.0.1:" + std::to_string(ws_.serverPort()) + "/events/room?old=1"; }
  std::string base() const { return http.baseUrl(); }

  bool linked() const { return presenter_ && presenter_->state() == QAbstractSocket::ConnectedState; }
  void sendToPresenter(const std::string& json) { presenter_->sendTextMessage(QString::fromStdString(json)); }
  // The service drops the presenter's socket, as a restart or a network change does.
  void dropPresenter() {
    if (presenter_) presenter_->abort();
  }

  LoopbackHttpServer::Response answer(const LoopbackHttpServer::Request& request) {
    if (request.target.find("/handoff") != std::string::npos) {
      handoffBody = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
      const auto start = request.target.find("api/events/") + 11;
      eventId = request.target.substr(start, request.target.find("/handoff") - start);
      LoopbackHttpServer::Response r;
      r.body = R"({"url":")" + linkURL() + R"(","endsAt":)" + std::to_string(endsAtMs) + "}";
      return r;
    }
    return LoopbackHttpServer::Response{};
  }

  LoopbackHttpServer http;
  bool dropLinks = false;
  double endsAtMs = 0;  // set by the test from its clock
  QJsonObject handoffBody;
  std::string eventId;
  std::vector<std::string> linkURLs;
  std::vector<QJsonObject> linkFrames;

 private:
  QWebSocketServer ws_;
  std::unique_ptr<QWebSocket> presenter_;
};

}  // namespace qv::test
