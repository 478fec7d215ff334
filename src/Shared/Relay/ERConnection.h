#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "Shared/Relay/ERHttp.h"
#include "Shared/Relay/ERRole.h"

namespace qv::relay {

class ERServer;

// A built frame that a broadcast hands to every socket.
using ERFrameRef = std::shared_ptr<const ERBytes>;

// One accepted TCP client of the relay: HTTP/1.1 requests, then possibly a WebSocket.
// Lives on the relay queue; every member is called there.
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

  ~ERConnection();
  ERConnection(const ERConnection&) = delete;
  ERConnection& operator=(const ERConnection&) = delete;

  std::int64_t id() const { return id_; }
  Phase phase() const { return phase_; }
  const std::optional<ERRole>& role() const { return role_; }

  // One server frame (FIN set, unmasked, shortest length form).
  static ERBytes frame(std::uint8_t opcode, std::span<const std::uint8_t> payload);
  // Queues bytes; then runs once the network has taken them (not when the connection is closed).
  void write(ERBytes bytes, std::function<void()> then = {});
  // The same for a frame shared by many sockets: each queues a reference, not a copy.
  void write(ERFrameRef frame, std::function<void()> then = {});
  // A text or binary message; only while the WebSocket is open.
  void sendText(std::string_view utf8);
  void sendBinary(std::span<const std::uint8_t> bytes);
  // Starts a server-side closing handshake; only while the WebSocket is open. The room engine
  // is told of the close at once.
  void close(std::uint16_t code, std::string_view reason);
  // The per-socket vote bucket: 4 tokens, refilled at 2 per second.
  bool takeVoteToken(std::int64_t nowMs);
  // Ends the connection at once.
  void terminate();

  // Bytes handed to the network and not yet sent, with their per-frame overhead.
  std::int64_t outstanding() const { return outstanding_; }

 private:
  friend class ERServer;
  struct Net;

  ERConnection(std::unique_ptr<Net> net, std::int64_t id, std::weak_ptr<ERServer> server, std::uint64_t nowNs);
  void start();
  void receive();
  void onReceive(std::size_t n, bool complete, bool error);
  void process();
  bool parseRequest();
  bool parseFrame();
  void handleRequest(ERRequest request);
  void failRequest(int status);
  void answer(const ERBytes& bytes, bool closing);
  void finishThenTerminate();
  void deliver(std::uint8_t opcode, ERBytes message);
  void protocolError(std::uint16_t code);
  void flush();
  void flushQueue();
  void scheduleFlush();
  void armCloseTimer();
  void terminateWith(bool graceful);
  void onWritten(std::size_t count);
  // Every change of the queued byte count goes through here, so the server's total stays exact.
  void addQueued(std::int64_t delta);
  // Over the backlog limit: the queue is freed, and an open WebSocket is closed with 1008.
  void overLimit(std::int64_t queued);
  void afterInput(bool complete, bool error);
  void resumeReading();
  // Still waiting for a complete request head (or for a first byte), since when.
  bool headIncomplete() const;
  std::uint64_t waitingSince() const { return headSince_ ? headSince_ : lastRx_; }

  std::unique_ptr<Net> net_;
  std::int64_t id_;
  std::weak_ptr<ERServer> server_;
  Phase phase_ = Phase::http;
  std::optional<ERRole> role_;
  ERBytes buf_;
  std::size_t pos_ = 0;
  std::uint64_t lastRx_;
  bool pinged_ = false;
  std::optional<double> voteTokens_;
  std::optional<std::int64_t> voteAt_;
  std::optional<std::uint8_t> fragOpcode_;
  ERBytes fragBuf_;
  std::int64_t outstanding_ = 0;
  bool openFired_ = false;
  bool finalQueued_ = false;
  bool peerEnded_ = false;
  std::uint64_t headSince_ = 0;  // first byte of the request head being read; 0: none
  bool processing_ = false;
  bool readPaused_ = false;  // pipelined requests wait for their answers to leave
  bool endPending_ = false;  // the peer ended its side while reading was paused
};

}  // namespace qv::relay
