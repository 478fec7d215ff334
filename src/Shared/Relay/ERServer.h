#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Shared/Relay/ERConnection.h"
#include "Shared/Relay/ERHandler.h"
#include "Shared/Relay/ERQueue.h"

namespace qv::relay {

class ERConnection;
class ERIoThread;
class ERLink;
struct EROutOp;

struct ERRelayOptions {
  std::uint16_t port = 0;  // 0: the system chooses
  bool bindAllInterfaces = false;
  std::optional<std::string> staticDir;  // folder of the attendee web app
  std::optional<std::string> publicURL;
  // Required of every room creation; EmbeddedRelay makes a random one when none is given. An
  // empty key opens room creation to anyone, as a remote relay open to every presenter is.
  std::optional<std::string> creationKey;
};

// Timings of the transport. The defaults are the relay's; tests shorten them and drive the
// monotonic clock themselves.
struct ERTuning {
  std::chrono::nanoseconds idleCheckEvery = std::chrono::seconds(5);
  std::chrono::nanoseconds sweepEvery = std::chrono::seconds(600);
  std::chrono::nanoseconds closeGrace = std::chrono::seconds(3);
  // A request head must be complete this long after its first byte.
  std::chrono::nanoseconds headDeadline = std::chrono::seconds(10);
  // All sockets' unsent bytes together; over it the largest queues are closed first.
  std::int64_t totalBacklogBudget = std::int64_t(512) << 20;
  // Open connections at most; empty: below the process's file limit at that moment.
  std::optional<std::size_t> connectionCap;
  // Socket I/O threads; 0: the sockets stay on the relay queue; empty: one per core this process
  // may run on, at most four, or none on one core.
  std::optional<std::size_t> ioThreads;
  // Nanoseconds on a monotonic clock; empty: the system's.
  std::function<std::uint64_t()> monotonicNs;
};

// The engine behind EmbeddedRelay: the relay queue with the listener, the connection table, the
// room sweep and the room engine; and the socket I/O threads, each with its connections and
// their idle check. Everything except the calls marked thread-safe runs on the relay queue.
class ERServer : public std::enable_shared_from_this<ERServer> {
 public:
  // What the server reports back to its facade; shared, and only held weakly by the server.
  struct Owner {
    std::mutex lock;
    std::function<void(const std::string&)> onLog;
    std::int64_t roomCount = 0;

    // Hands the line to onLog, called outside the lock so that it may call back.
    void log(const std::string& line) {
      std::function<void(const std::string&)> f;
      {
        std::lock_guard guard(lock);
        f = onLog;
      }
      if (f) f(line);
    }
  };
  using ListenDone = std::function<void(std::uint16_t port, std::exception_ptr error)>;

  static std::shared_ptr<ERServer> create(ERRelayOptions options, std::weak_ptr<Owner> owner,
                                          const ERHandlerFactory& factory, ERTuning tuning = {});
  ~ERServer();

  // Thread-safe. Binds and listens; done runs on the queue with the bound port or the error.
  void listen(std::uint16_t port, ListenDone done);
  // Thread-safe. Queues the shutdown and returns at once.
  void stop();
  // Thread-safe. Closes every WebSocket with the code and reason, then runs done on the queue
  // once every peer has answered its close or the grace has passed, whichever comes first.
  void closeAll(std::uint16_t code, std::string reason, std::chrono::milliseconds grace, std::function<void()> done);
  // Thread-safe.
  bool listening() const;
  std::optional<std::uint16_t> boundPort() const;

  void log(const std::string& line);
  ERQueue& queue() { return queue_; }
  ERHandler& core() { return *core_; }
  const ERTuning& tuning() const { return tuning_; }
  std::uint64_t nowNs() const;
  // The table of open connections (on the queue).
  const std::unordered_map<std::int64_t, std::shared_ptr<ERConnection>>& connections() const { return conns_; }
  // Thread-safe: how many connections the table holds.
  std::size_t connectionCount() const { return connCount_.load(); }
  // Thread-safe: unsent bytes of every connection together, as their threads last counted them.
  std::int64_t queuedBytes() const;
  // How many connections may be open now.
  std::size_t connectionCap() const;
  // The most connections a running server with `tuning` may hold: its configured cap, else what
  // the file limit leaves once the server has raised it to the hard limit. Thread-safe.
  static std::size_t reachableConnectionCap(const ERTuning& tuning = {});

 private:
  friend class ERConnection;
  friend class ERLink;
  friend class ERIoThread;
  struct Net;
  ERServer(ERRelayOptions options, std::weak_ptr<Owner> owner, ERTuning tuning);
  void doListen(std::uint16_t port, const ListenDone& done);
  void accept();
  // Listens again on the bound port after the listening socket was lost.
  void relisten();
  void startTimers();
  void armSweep();
  void doStop();
  // Thread-safe: runs fn on the relay queue while the server lives.
  void toEngine(std::function<void(ERServer&)> fn);
  // What the sockets' threads report, on the relay queue.
  void onRequest(std::int64_t id, ERRequest request);
  void onMessage(std::int64_t id, bool binary, ERBytes message);
  void onGone(std::int64_t id);
  void onCatchUp(std::int64_t id, std::uint64_t upTo);
  void onClosed(std::int64_t id);
  ERConnection* find(std::int64_t id);
  // The outboxes: what this pass asks of each I/O thread, handed over once the pass is done.
  void push(std::size_t thread, EROutOp op);
  void pushFrame(ERConnection& conn, const ERFrameRef& frame);
  void flushOutboxes();
  // Thread-safe: called by I/O threads when their queues grow.
  void checkBudget();
  void enforceBudget();
  // Asks up to n connections still without a complete request head to close, the longest
  // waiting first; returns how many it asked.
  std::size_t shedWaiting(std::size_t n);
  // One line per minute at most for a condition that can repeat at every accept.
  void logRarely(const std::string& line);

  ERQueue queue_;
  std::vector<std::unique_ptr<ERIoThread>> io_;
  ERRelayOptions options_;
  std::weak_ptr<Owner> owner_;
  ERTuning tuning_;
  std::unique_ptr<Net> net_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> budgetPosted_{false};
  // Client sockets holding a descriptor: connections and lingering ones (any thread).
  std::atomic<std::size_t> openSockets_{0};
  std::atomic<std::size_t> lingering_{0};
  std::atomic<std::size_t> connCount_{0};
  // WebSocket input waits while some thread has more than holdInputAt outboxes not yet written,
  // until every thread is down to releaseInputAt.
  static constexpr std::uint64_t holdInputAt = 4;
  static constexpr std::uint64_t releaseInputAt = 0;
  std::atomic<bool> inputHeld_{false};
  // Thread-safe: lets input go on once every thread has caught up.
  void releaseInput();
  std::int64_t nextId_ = 0;
  std::size_t nextThread_ = 0;
  bool timersStarted_ = false;
  std::uint64_t lastRareLog_ = 0;
  bool rareLogged_ = false;
  mutable std::mutex stateLock_;
  bool listening_ = false;
  std::optional<std::uint16_t> boundPort_;
  std::vector<std::vector<EROutOp>> outboxes_;
  bool outboxPosted_ = false;
  std::uint64_t pass_ = 1;
  std::unordered_map<std::int64_t, std::shared_ptr<ERConnection>> conns_;
  std::unique_ptr<ERHandler> core_;
};

}  // namespace qv::relay
