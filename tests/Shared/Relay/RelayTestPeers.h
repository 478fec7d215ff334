#pragma once

// Test peers of the relay: a scripted room engine that records what the transport tells it, and
// blocking loopback clients for raw HTTP and WebSocket.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Shared/Relay/ERConnection.h"
#include "Shared/Relay/ERHandler.h"
#include "Shared/Relay/ERServer.h"

namespace qv::relay::test {

// One second on the monotonic clock the tests hand the relay, in nanoseconds.
inline constexpr std::uint64_t kSecond = 1'000'000'000ULL;

// Polls `pred` every 2 ms until it holds or `limit` has passed; its last answer.
template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

// Room cases send on one socket and read the effect on another. Across sockets the relay keeps
// the order of arrival only when one thread reads them all: here the relay queue itself, as on a
// machine of one core.
inline ERTuning oneSocketThread() {
  ERTuning tuning;
  tuning.ioThreads = 0;
  return tuning;
}

// Routes: "/ws" upgrades to an attendee socket, "/companion" to a companion socket, everything
// else answers 200 "path=<pathname> query=<query> body=<body>"; "/hold" answers so only once the
// test releases the engine, which is busy until then. Text messages are echoed, with
// a few commands: "close:<code>:<reason>", "flood:<count>" (count messages of 1 MiB), "bye",
// "all:<text>" (the message to every open socket as one shared frame).
struct EngineRecord {
  std::vector<std::string> events;  // "open <id>", "msg <id> <text>", "bin <id> <n>", "close <id>"
  int sweeps = 0;
  int resets = 0;
};

// What the engine saw, shared with the test (the engine itself lives on the relay queue).
class Recorder {
 public:
  void add(std::string event);
  void sweep();
  void reset();
  EngineRecord snapshot();
  std::size_t count(const std::string& prefix);
  // The engine waits in "/hold" until release (and never once released).
  void waitForRelease();
  void release();

 private:
  std::mutex lock_;
  EngineRecord record_;
  std::condition_variable released_;
  bool open_ = false;
};

class ScriptedEngine : public ERHandler {
 public:
  explicit ScriptedEngine(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

  ERRouteResult route(const ERRequest& request) override;
  void wsOpen(const std::shared_ptr<ERConnection>& conn) override;
  void wsMessage(const std::shared_ptr<ERConnection>& conn, std::string_view text) override;
  void companionMessage(const std::shared_ptr<ERConnection>& conn, std::span<const std::uint8_t> bytes) override;
  void wsClose(const std::shared_ptr<ERConnection>& conn) override;
  void sweep() override;
  void reset() override;

  static ERHandlerFactory factory(std::shared_ptr<Recorder> recorder);

 private:
  std::shared_ptr<Recorder> recorder_;
  std::vector<std::shared_ptr<ERConnection>> open_;
};

// A blocking loopback TCP client with a receive time-out (generous: a loaded test machine can
// take seconds to write a large fan-out, and a read only waits that long when a test fails).
class RawClient {
 public:
  // from: the loopback address to connect from ("127.0.0.2"); none: the system's choice.
  explicit RawClient(std::uint16_t port, int timeoutMs = 30000, const char* from = nullptr);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(const std::string& bytes);
  void shutdownWrite();
  // Reads until the peer closes (or the time-out passes); returns all bytes read.
  std::string readAll();
  // Reads one HTTP response (head and Content-Length body); empty when the connection ended.
  std::string readResponse();
  // True when the peer closed the connection (EOF or reset) within the time-out.
  bool closedByPeer();
  std::string readExactly(std::size_t n);

  int fd() const { return fd_; }

 private:
  bool fill();
  int fd_ = -1;
  std::string pending_;
  bool eof_ = false;
  bool timedOut_ = false;
};

struct HttpReply {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
  bool hasHeader(const std::string& line) const { return head.find("\r\n" + line + "\r\n") != std::string::npos; }
};

// Sends one whole HTTP request on a fresh connection and reads the reply.
inline HttpReply httpExchange(std::uint16_t port, const std::string& request) {
  RawClient c(port);
  c.send(request);
  const std::string raw = c.readResponse();
  HttpReply r;
  const auto split = raw.find("\r\n\r\n");
  r.head = raw.substr(0, split + 2);
  r.body = split == std::string::npos ? "" : raw.substr(split + 4);
  if (raw.size() > 12) r.status = std::stoi(raw.substr(9, 3));
  return r;
}

struct WsFrame {
  bool fin = true;
  std::uint8_t opcode = 0;
  std::string payload;
};

class WsClient {
 public:
  explicit WsClient(std::uint16_t port, const std::string& path = "/ws?room=r&uid=u", const char* from = nullptr);
  void sendFrame(std::uint8_t opcode, const std::string& payload, bool fin = true, bool mask = true);
  void sendRaw(const std::string& bytes) { raw.send(bytes); }
  // The next frame, or none when the connection ended.
  std::optional<WsFrame> readFrame();

  RawClient raw;
};

std::string encodeClientFrame(std::uint8_t firstByte, const std::string& payload, bool mask = true);

}  // namespace qv::relay::test
