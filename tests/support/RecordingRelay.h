#pragma once

#include <QJsonObject>
#include <QObject>
#include <QTcpServer>
#include <QWebSocketServer>
#include <string>
#include <vector>

class QWebSocket;

namespace qv::test {

// A stand-in for a custom relay on 127.0.0.1: it answers room creation, takes the presenter's
// WebSocket, records every text frame the presenter sends, and lets the test speak for the room.
// Tests use it to check the exact frames a view puts on the wire.
class RecordingRelay : public QObject {
 public:
  RecordingRelay();
  ~RecordingRelay() override;

  quint16 port() const { return http_.serverPort(); }
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"

  // Sent to each presenter socket when it connects (a "presenter.welcome", say).
  void setWelcome(QByteArray frame) { welcome_ = std::move(frame); }
  void send(const QByteArray& frame);  // to every connected presenter socket
  bool presenterConnected() const { return !sockets_.empty(); }

  const std::vector<QByteArray>& frames() const { return frames_; }
  std::vector<QJsonObject> framesOfType(const QString& type) const;

 private:
  void onConnection();

  QTcpServer http_;
  QWebSocketServer ws_;
  QByteArray welcome_;
  std::vector<QWebSocket*> sockets_;
  std::vector<QByteArray> frames_;
};

}  // namespace qv::test
