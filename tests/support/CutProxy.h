#pragma once

// A TCP relay on loopback in front of a port (a presenter's node port, a relay): a peer linked
// through it loses its link when cut() ends every connection at once, as a dropped Wi-Fi would,
// and while it is down its attempts find nobody listening and never reach the far side.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace qv::test {

class CutProxy : public QObject {
 public:
  explicit CutProxy(std::uint16_t target) : target_(target) {
    server_.listen(QHostAddress::LocalHost, 0);
    port_ = server_.serverPort();
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* in = server_.nextPendingConnection()) pipe(in);
    });
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(server_.serverPort()); }
  void retarget(std::uint16_t target) { target_ = target; }
  // Down, the port is closed, as a presenter off the network is: a connection is refused, never
  // taken and dropped halfway through the exchange.
  void setDown(bool down) {
    if (down) {
      server_.close();
    } else if (!server_.isListening()) {
      server_.listen(QHostAddress::LocalHost, port_);
    }
  }
  void cut() {
    for (auto& [in, out] : pairs_) {
      if (in) in->abort();
      if (out) out->abort();
    }
    pairs_.clear();
  }
 private:
  void pipe(QTcpSocket* in) {
    in->setParent(this);
    auto* out = new QTcpSocket(this);
    // Written while the far side still connects: kept until it has.
    connect(in, &QIODevice::readyRead, out, [in, out] { out->write(in->readAll()); });
    connect(out, &QIODevice::readyRead, in, [in, out] { in->write(out->readAll()); });
    connect(in, &QAbstractSocket::disconnected, out, [out] { out->disconnectFromHost(); });
    connect(out, &QAbstractSocket::disconnected, in, [in] { in->disconnectFromHost(); });
    // An end closed in order is passed on in order, with what it sent last.
    connect(out, &QAbstractSocket::errorOccurred, in, [in](QAbstractSocket::SocketError e) {
      if (e != QAbstractSocket::RemoteHostClosedError) in->abort();
    });
    out->connectToHost(QHostAddress::LocalHost, target_);
    pairs_.emplace_back(in, out);
  }

  QTcpServer server_;
  std::uint16_t target_;
  std::uint16_t port_ = 0;
  std::vector<std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> pairs_;
};

}  // namespace qv::test
