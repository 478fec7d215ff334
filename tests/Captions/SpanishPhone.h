#pragma once

// María's phone in a room: an attendee socket that waits for the room's welcome, sets a Spanish
// profile and waits for the welcome that answers it, and keeps every caption segment it is sent.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/EventLoop.h"

namespace qv::test {

class SpanishPhone {
 public:
  SpanishPhone() {
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
      const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
      if (o["type"] == "welcome") welcomed_ = true;
      if (o["type"] == "segment") segments.push_back(o["segment"].toObject());
    });
  }

  // Whether both welcomes came, each within `wait`.
  bool join(std::uint16_t port, const std::string& slug, std::chrono::milliseconds wait) {
    socket.open(QUrl(QString("ws://127.0.0.1:%1/ws?v=2&room=%2&uid=maria-0001&secret=secret-of-maria-0001-0123456789")
                         .arg(port)
                         .arg(QString::fromStdString(slug))));
    if (!runUntil([this] { return welcomed_; }, wait)) return false;
    welcomed_ = false;
    socket.sendTextMessage(R"({"type":"profile.update","profile":{"name":"María","lang":"es"}})");
    return runUntil([this] { return welcomed_; }, wait);
  }

  QWebSocket socket;
  std::vector<QJsonObject> segments;

 private:
  bool welcomed_ = false;
};

}  // namespace qv::test
