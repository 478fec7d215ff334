#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Shared/Relay/ERHttp.h"
#include "Shared/Relay/ERRole.h"

namespace qv::relay {

class ERServer;
class ERLink;

// A built frame that a broadcast hands to every socket.
using ERFrameRef = std::shared_ptr<const ERBytes>;

// One accepted TCP client of the relay as the room engine sees it. It lives on the relay queue
// and every member is called there; its socket is read and written on one of the relay's I/O
// threads, which the calls here reach in order, once per pass of the queue.
class ERConnection : public std::enable_shared_from_this<ERConnection> {
 public:
  enum class Phase { http, ws, closing, draining, closed };

  static constexpr std::size_t receiveLimit = 262144;
  static constexpr std::int64_t backlogLimit = 67108864;
  // What one queued frame costs beyond its bytes (queue entry, shared buffer, its control block),
  // so that a flood of small frames cannot hide behind their payload size.
  static constexpr std::int64_t itemOverhead = 128;
  // Pipelined requests are read only while at most this much of their answers waits unsent.
  static constexpr std::int64_t httpPipelineLimit = 1048576;
  // A socket's messages not yet handled by the room engine, at most; beyond it the socket is
  // not read until the engine catches up.
  static constexpr std::int64_t engineBacklogLimit = 1048576;

  ~ERConnection();
  ERConnection(const ERConnection&) = delete;
  ERConnection& operator=(const ERConnection&) = delete;

  std::int64_t id() const { return id_; }
  // As the room engine sees it: ws from the accepted upgrade until a close starts or the
  // socket ends.
  Phase phase() const { return phase_; }
  const std::optional<ERRole>& role() const { return role_; }

  // One server frame (FIN set, unmasked, shortest length form).
  static ERBytes frame(std::uint8_t opcode, std::span<const std::uint8_t> payload);
  // Queues bytes while the WebSocket is open.
  void write(ERBytes bytes);
  // The same for a frame shared by many sockets: each queues a reference, not a copy.
  void write(const ERFrameRef& frame);
  // A text or binary message; only while the WebSocket is open.
  void sendText(std::string_view utf8);
  void sendBinary(std::span<const std::uint8_t> bytes);
  // Starts a server-side closing handshake; only while the WebSocket is open. The room engine
  // is told of the close at once.
  void close(std::uint16_t code, std::string_view reason);
  // The per-socket vote bucket: 4 tokens, refilled at 2 per second.
  bool takeVoteToken(std::int64_t nowMs);
  // Ends the connection.
  void terminate();
  // Since when, on the relay's clock, a request head is awaited: from the first byte read of
  // it (from the accept before any); 0 once a whole head is in or past HTTP.
  std::uint64_t headWaitingSince() const;

 private:
  friend class ERServer;
  ERConnection(std::shared_ptr<ERLink> link, std::size_t thread, std::int64_t id, ERServer& server);

  std::shared_ptr<ERLink> link_;
  std::string peer_;  // the client's address, for ERRequest::peer
  std::size_t thread_;
  std::int64_t id_;
  ERServer& server_;
  Phase phase_ = Phase::http;
  std::optional<ERRole> role_;
  std::optional<double> voteTokens_;
  std::optional<std::int64_t> voteAt_;
  bool openFired_ = false;
  bool shed_ = false;  // asked to end to make room; not picked again
  bool cut_ = false;   // asked to give up its queue; not picked again
  // Bytes written in the current pass, before its socket's thread has seen them.
  std::uint64_t pass_ = 0;
  std::int64_t passBytes_ = 0;
};

}  // namespace qv::relay
