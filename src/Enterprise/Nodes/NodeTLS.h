#pragma once

// One end of the ingest-node link. A link opens with a password-authenticated key exchange
// (SPAKE2) keyed by the pairing code, in the clear: four messages, each a 4-byte big-endian length
// and its bytes (the node's share, the presenter's share, the node's confirmation, the
// presenter's confirmation); a presenter that will not pair now sends one byte saying why in place
// of its share, and closes. Then TLS 1.2 with the one suite PSK-AES128-GCM-SHA256, whose
// pre-shared key is the HMAC-SHA256 of the link label keyed by the exchange's key. NodeMsg lines
// follow inside TLS. Neither the code nor a key ever leaves this file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QObject>
#include <QPointer>

#include "Enterprise/Nodes/NodeMsg.h"

class QSslSocket;
class QTimer;

namespace qv {

namespace crypto {
class Spake2;
}

namespace NodeTLS {

inline constexpr std::string_view linkLabel = "quorvella-node-v1";
inline constexpr std::string_view identity = "quorvella-node";

// The TLS pre-shared key (32 bytes) from the exchange's key.
std::string presharedKey(std::string_view exchangeKey);
// No-delay, keep-alive with 2 s idle, on a connected descriptor.
void tuneSocket(qintptr descriptor);
// "host:port" of the peer, IPv4 peers of a dual-stack socket written plainly.
std::string peerText(const QSslSocket& socket);

}  // namespace NodeTLS

class NodeLink : public QObject {
 public:
  enum class Side { node, presenter };
  struct End {
    enum class Kind {
      unreachable,  // no TCP connection came about
      pairing,      // the peer left the exchange, or the TLS handshake failed
      wrongCode,    // a confirmation did not match: the codes differ
      refused,      // the presenter would not pair now; text says why
      timeout,      // no finished handshake within handshakeTimeoutMs
      malformed,    // the exchange broke its own rules
      badData,      // the line framer refused what arrived
      closed,       // the peer closed a ready link
      error,        // any other socket error
    };
    Kind kind;
    std::string text;  // the socket's error text, when there is one
    bool ready;        // whether the link had been ready
  };

  // Why the presenter turns a node away before the exchange, sent in place of its share.
  enum class Refusal : std::uint8_t {
    tooManyAttempts = 1,  // the address is blocked, or pairing waits after a new code
    tooManyNodes = 2,     // the session cap
    busyPairing = 3,      // the cap on unfinished handshakes
  };
  // The bytes that tell a node it is refused: a one-byte exchange message.
  static std::string refusalMessage(Refusal why);
  // The sentence a node shows for a refusal byte.
  static std::string refusalText(std::uint8_t why);

  // Takes the socket (a fresh one for the node, an accepted one for the presenter).
  NodeLink(Side side, QSslSocket* socket, std::string code, QObject* parent = nullptr);
  ~NodeLink() override;

  std::function<void()> onReady;
  std::function<void(const NodeMsg&)> onMessage;
  // Once; nothing is called after it, nor after close().
  std::function<void(const End&)> onEnd;
  int handshakeTimeoutMs = 10'000;

  void connectTo(const std::string& host, std::uint16_t port);  // the node
  void startAccepted();                                          // the presenter
  bool isReady() const { return phase_ == Phase::ready; }
  bool isOpen() const { return phase_ != Phase::done; }
  void send(const NodeMsg& message);
  // Bytes as they stand, on a ready link (a peer that misbehaves, in tests).
  void sendRaw(std::string_view bytes);
  void close();
  const std::string& peer() const { return peer_; }

 private:
  enum class Phase { tcp, exchange, tls, ready, done };
  void begin();
  void readExchange();
  void handleExchange(const std::string& message);
  void writeExchange(const std::string& message);
  void readLines();
  void onSocketError();
  void finish(End::Kind kind, std::string text = {});

  Side side_;
  QSslSocket* socket_;
  std::string code_;
  std::string peer_;
  std::unique_ptr<crypto::Spake2> spake_;
  std::string psk_;
  std::string exchangeBuffer_;
  int exchangeStep_ = 0;
  Phase phase_ = Phase::tcp;
  LineFramer framer_;
  QPointer<QTimer> watchdog_;
};

}  // namespace qv
