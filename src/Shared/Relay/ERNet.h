#pragma once

// Private to the relay's sources: the Asio objects behind the server and its connections.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Shared/Relay/ERConnection.h"
#include "Shared/Relay/ERQueueImpl.h"
#include "Shared/Relay/ERSendBatch.h"
#include "Shared/Relay/ERServer.h"

namespace qv::relay {

using Tcp = boost::asio::ip::tcp;

// A first-in first-out list that holds no memory while empty. Most sockets of a room are idle
// most of the time, and an empty std::deque still holds its first block of about half a KiB.
template <class T>
class ERSendQueue {
 public:
  bool empty() const { return head_ == items_.size(); }
  std::size_t size() const { return items_.size() - head_; }
  T& front() { return items_[head_]; }
  T& back() { return items_.back(); }
  auto begin() { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
  auto end() const { return items_.end(); }
  void push_back(T&& item) {
    // The consumed front is dropped before the storage would have to grow.
    if (head_ > 0 && items_.size() == items_.capacity()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    items_.push_back(std::move(item));
  }
  void pop_front() {
    items_[head_] = T{};
    if (++head_ == items_.size()) clear();
  }
  void clear() {
    std::vector<T>().swap(items_);
    head_ = 0;
  }

 private:
  std::vector<T> items_;
  std::size_t head_ = 0;
};

class ERIoThread;

// The socket side of one connection, on its I/O thread: reading, HTTP and frame parsing, the send
// queue and the closing handshakes. The room engine's side is ERConnection, on the relay queue;
// the two meet only through posted work, and through the few atomics below.
class ERLink : public std::enable_shared_from_this<ERLink> {
 public:
  using Phase = ERConnection::Phase;
  ERLink(Tcp::socket socket, std::int64_t id, ERIoThread& io, std::uint64_t nowNs);
  ERLink(const ERLink&) = delete;
  ERLink& operator=(const ERLink&) = delete;

  std::int64_t id() const { return id_; }
  Phase phase() const { return phase_; }

  void start();
  // What the room engine asked for, in the order it asked.
  void enqueueFrame(const ERFrameRef& frame);
  void answer(const ERFrameRef& bytes, bool closing);
  void upgraded(const ERFrameRef& head, bool companion);
  void serverClose(const ERFrameRef& closeFrame);
  void cut();
  void terminateWith(bool graceful);
  // The idle check of this link's thread.
  void idleCheck(std::uint64_t now);
  // sent: the outcome of the first write when it was made in a batch with other sockets.
  void flush(long sent = ERSendBatch::kNotSent);
  // Adds this socket's next write to the batch; false when it has none to make there.
  bool prepareBatched(ERSendBatch& batch);
  // The engine has handled messages of this many bytes; called on the relay queue.
  void engineHandled(std::int64_t bytes);
  void resumeFromEngine();
  // The engine has handled the first `upTo` messages this socket handed it.
  void engineCaughtUp(std::uint64_t upTo);

  // Read from the relay queue.
  std::atomic<std::int64_t> outstanding{0};
  // Since when a request head is awaited (0: not waiting, or past HTTP); for shedding.
  std::atomic<std::uint64_t> waiting{0};

 private:
  struct Out {
    ERFrameRef bytes;  // null only for the final marker
    std::function<void()> then;
    bool final = false;
    bool pong = false;
  };
  void receive();
  void onReceive(std::size_t n, bool complete, bool error);
  void process();
  bool parseRequest();
  bool parseFrame();
  void failRequest(int status);
  void reply(const ERFrameRef& bytes, bool closing);
  void finishThenTerminate();
  void deliver(std::uint8_t opcode, ERBytes message);
  void protocolError(std::uint16_t code);
  void write(ERFrameRef bytes, std::function<void()> then = {});
  void write(ERBytes bytes, std::function<void()> then = {});
  void flushQueue(long sent);
  bool joinPong();
  std::size_t gatherQueue(std::vector<boost::asio::const_buffer>& gather) const;
  void scheduleFlush();
  void armCloseTimer();
  void addQueued(std::int64_t delta);
  void overLimit(std::int64_t queued);
  void afterInput(bool complete, bool error);
  void resumeReading();
  void whenEngineCaughtUp(std::function<void()> action);
  void askEngine();
  void sendPong();
  void peerClose(ERBytes echo);
  bool paused() const { return readPaused_ || awaiting_ || engineWait_; }
  bool headIncomplete() const;
  void noteWaiting();
  void closeSocket();

  Tcp::socket socket_;
  boost::asio::steady_timer closeTimer_;
  bool closeTimerArmed_ = false;
  std::int64_t id_;
  ERIoThread& io_;
  Phase phase_ = Phase::http;
  bool companion_ = false;
  ERBytes buf_;
  std::size_t pos_ = 0;
  std::uint64_t lastRx_;
  std::uint64_t answeredAt_ = 0;  // when the engine's latest answer went out; 0: none yet
  bool pinged_ = false;
  std::optional<std::uint8_t> fragOpcode_;
  ERBytes fragBuf_;
  std::int64_t queued_ = 0;  // this thread's copy of `outstanding`
  bool finalQueued_ = false;
  bool peerEnded_ = false;
  std::uint64_t headSince_ = 0;  // first byte of the request head being read; 0: none
  bool processing_ = false;
  bool readPaused_ = false;  // pipelined requests wait for their answers to leave
  bool awaiting_ = false;    // a request is with the room engine; its answer has not come back
  bool engineWait_ = false;  // the engine has not caught up with this socket's messages
  bool endPending_ = false;  // the peer ended its side while reading was paused
  bool stalled_ = false;     // no receive is armed: paused after the last one
  bool limitHit_ = false;    // over its backlog limit once; logged once
  bool dirty_ = false;       // on its thread's list of sockets to flush
  ERSendQueue<Out> queue_;
  std::size_t sentOfFront_ = 0;  // bytes of the first queued item already written
  bool writing_ = false;
  // The answer to the latest ping, queued when the socket can take it: pings that arrive while
  // output waits replace it instead of piling up pongs.
  ERFrameRef pong_;
  int pongsQueued_ = 0;  // pongs in the queue, not yet written
  // What this side writes on its own (a pong, a close) follows what the engine sent in answer
  // to the messages before it: while messages may still be answered, it waits for a round trip
  // through the engine's queue, one at a time.
  std::vector<std::pair<std::uint64_t, std::function<void()>>> afterEngine_;  // with the messages they follow
  std::uint64_t sent_ = 0;        // messages handed to the engine
  std::uint64_t caughtUpTo_ = 0;  // of them, how many the engine is known to have handled
  bool askedEngine_ = false;      // a round trip is under way
  bool inputDone_ = false;    // a close waits for its round trip; input is discarded
  ERBytes pingPayload_;       // of the latest ping still to be answered
  bool pingWaiting_ = false;
  // Bytes of messages handed to the engine and not yet handled there, and whether this socket
  // stopped reading until they are.
  std::atomic<std::int64_t> enginePending_{0};
  std::atomic<bool> wantsResume_{false};

  friend class ERIoThread;
};

// A socket whose connection has ended gracefully: its sending side is shut down and what the
// peer still sends is read and dropped for a moment, so the peer gets our last bytes instead of
// a reset.
struct ERLingering {
  explicit ERLingering(Tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
  Tcp::socket socket;
  boost::asio::steady_timer timer;
  std::array<std::uint8_t, 4096> scratch{};
};

// One request of the room engine to the sockets of one I/O thread. Frames carry the targets of
// one shared frame, so that a broadcast crosses to each thread once.
struct EROutOp {
  enum class Kind : std::uint8_t { frames, answer, upgrade, close, cut, terminate, release, dropLingering, caughtUp };
  Kind kind = Kind::frames;
  bool flag = false;  // answer: close after it; upgrade: a companion socket
  ERFrameRef bytes{};
  std::vector<ERLink*> links{};
  std::shared_ptr<ERLink> keep{};  // release: the engine's reference, dropped here
  std::uint64_t count = 0;         // caughtUp: messages handled
};

// One socket I/O thread: its connections, their idle check, its lingering sockets.
class ERIoThread {
 public:
  // shared: the socket I/O runs on the relay queue itself (one core: no thread to hand over to).
  ERIoThread(ERServer& server, std::size_t index, ERQueue* shared = nullptr);
  ERIoThread(const ERIoThread&) = delete;
  ERIoThread& operator=(const ERIoThread&) = delete;

  boost::asio::io_context& context() { return queue_.impl().io; }
  ERServer& server() { return server_; }
  std::size_t index() const { return index_; }
  std::int64_t queued() const { return queued_.load(std::memory_order_relaxed); }

  // Relay queue side.
  void adopt(std::shared_ptr<ERLink> link);
  void deliver(std::vector<EROutOp> ops);
  // Ends every connection without telling the engine, then the thread; waits for it.
  void shutDown();

  // Own thread side.
  void markDirty(const std::shared_ptr<ERLink>& link);
  // A socket that is not read again until the sockets' threads have caught up with the engine.
  void hold(std::shared_ptr<ERLink> link) { held_.push_back(std::move(link)); }
  void resumeHeld();
  void noteQueued(std::int64_t delta);
  void linger(Tcp::socket socket);
  void dropLingering();
  void remove(std::int64_t id) { links_.erase(id); }
  std::vector<std::uint8_t>& scratch() { return scratch_; }
  bool stopping() const { return stopping_; }

 private:
  void run(std::vector<EROutOp>& ops);
  void flushDirty();
  void armIdle();

  ERServer& server_;
  std::size_t index_;
  std::unique_ptr<ERQueue> own_;
  ERQueue& queue_;
  boost::asio::steady_timer idleTimer_;
  std::unordered_map<std::int64_t, std::shared_ptr<ERLink>> links_;
  std::unordered_set<std::shared_ptr<ERLingering>> lingering_;
  std::vector<std::shared_ptr<ERLink>> dirty_;
  bool flushPosted_ = false;
  // The writes of one flush, made together where io_uring may be used; opened on first use.
  std::unique_ptr<ERSendBatch> batch_;
  bool batchTried_ = false;
  std::vector<std::size_t> slots_;
  bool stopping_ = false;
  std::vector<std::uint8_t> scratch_ = std::vector<std::uint8_t>(ERConnection::receiveLimit);
  std::atomic<std::int64_t> queued_{0};  // written by this thread only
  std::int64_t checkedAt_ = 0;          // `queued_` when the total was last held against the budget
  bool budgetCheckPosted_ = false;
  std::vector<std::shared_ptr<ERLink>> held_;
  std::uint64_t received_ = 0;  // outboxes taken from the engine

 public:
  // Outboxes the engine handed over, and of them those whose frames have been written (or
  // queued behind a full socket).
  std::atomic<std::uint64_t> handed{0};
  std::atomic<std::uint64_t> settled{0};

 private:
  void settle();
};

struct ERServer::Net {
  explicit Net(boost::asio::io_context& io) : acceptor(io), sweepTimer(io), retryTimer(io) {}
  Tcp::acceptor acceptor;
  boost::asio::steady_timer sweepTimer;
  boost::asio::steady_timer retryTimer;
};

}  // namespace qv::relay
