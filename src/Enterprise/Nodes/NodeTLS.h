#pragma once

// One end of the ingest-node link. A link opens with a password-authenticated key exchange
// (SPAKE2) keyed by the pairing code, in the clear: four messages, each a 4-byte big-endian length
// and its bytes (the node's share, the presenter's share, the node's confirmation, the
// presenter's confirmation); a presenter that will not pair now sends one byte saying why in place
// of its share, and closes. Then TLS 1.2 with the one suite PSK-AES128-GCM-SHA256, whose
// pre-shared key is the HMAC-SHA256 of the link label keyed by the exchange's key. NodeMsg lines
// follow inside TLS.
//
// A pairing by code also gives both ends a re-link key drawn from the exchange's key. A node that
// holds one opens its next links with the key's 16-byte id in front of its share and runs the same
// exchange keyed by the key instead of the code: it needs no code, so a new code or a wait for
// one does not keep it out, and it tells nothing about any code. Neither the code nor a key ever
// leaves this file; the re-link key lives only in the memory of the two ends.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// What a node that paired by code once shows to link again: an id, sent in the clear, and a key
// only the two ends hold. Opaque outside the link.
class NodeRelink {
 public:
  const std::string& id() const { return id_; }

 private:
  friend class NodeLink;
  std::string id_, key_;
};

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
    std::string text;          // the socket's error text, when there is one
    bool ready;                // whether the link had been ready
    bool relinking = false;    // keyed by a re-link key, not the code
    std::uint8_t refusal = 0;  // the presenter's reason, for a refusal
    bool answered = false;     // the peer took part in the exchange: its share, or a refusal
  };

  // Why the presenter turns a node away before the exchange, sent in place of its share.
  enum class Refusal : std::uint8_t {
    tooManyAttempts = 1,  // the address is blocked, or pairing waits after a new code
    tooManyNodes = 2,     // the session cap
    busyPairing = 3,      // the cap on unfinished handshakes
    unknownRelink = 4,    // a re-link id the presenter does not know: pair by code
  };
  // The presenter's answer to a node's opening: turned away, keyed by the re-link key of the id
  // the node showed, or keyed by the code.
  struct Opening {
    std::optional<Refusal> refusal;
    std::optional<NodeRelink> relink;
    std::string code;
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
  // The presenter: asked once, at the node's first message, with the re-link id it showed. Unset:
  // the code given at construction.
  std::function<Opening(const std::optional<std::string>& relinkId)> onOpening;
  int handshakeTimeoutMs = 10'000;

  // The node: open with this re-link key instead of the code.
  void relinkWith(NodeRelink relink) { relink_ = std::move(relink); }
  bool relinking() const { return relink_.has_value(); }
  // After a pairing by code, once ready: the re-link key both ends drew from it.
  const std::optional<NodeRelink>& learned() const { return learned_; }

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
  enum class Phase { tcp, exchange, refusing, tls, ready, done };
  void begin();
  void readExchange();
  void handleExchange(const std::string& message);
  // The presenter's opening at the node's first message; false when the link ended there.
  bool open(const std::optional<std::string>& relinkId);
  void keyWith(std::string_view secret, std::string_view info);
  void writeExchange(const std::string& message);
  void readLines();
  void onSocketError();
  void finish(End::Kind kind, std::string text = {}, std::uint8_t refusal = 0);

  Side side_;
  QSslSocket* socket_;
  std::string code_;
  std::string peer_;
  std::unique_ptr<crypto::Spake2> spake_;
  std::string psk_;
  std::optional<NodeRelink> relink_, learned_;
  std::string exchangeBuffer_;
  int exchangeStep_ = 0;
  std::uint8_t refusal_ = 0;  // while refusing: the reason sent
  Phase phase_ = Phase::tcp;
  LineFramer framer_;
  QPointer<QTimer> watchdog_;
};

}  // namespace qv
