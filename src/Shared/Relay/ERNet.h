#pragma once

// Private to the relay's sources: the Asio objects behind the server and its connections.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <array>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Shared/Relay/ERConnection.h"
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

struct ERConnection::Net {
  explicit Net(Tcp::socket s) : socket(std::move(s)), closeTimer(socket.get_executor()) {}
  struct Out {
    ERFrameRef bytes;  // null only for the final marker
    std::function<void()> then;
    bool final = false;
    bool pong = false;
  };
  Tcp::socket socket;
  boost::asio::steady_timer closeTimer;
  bool closeTimerArmed = false;
  ERSendQueue<Out> queue;
  std::size_t sentOfFront = 0;  // bytes of the first queued item already written
  bool writing = false;
  bool flushPosted = false;
  // The answer to the latest ping, queued when the socket can take it: pings that arrive while
  // output waits replace it instead of piling up pongs.
  ERFrameRef pong;
  int pongsQueued = 0;  // pongs in `queue`, not yet written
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

struct ERServer::Net {
  explicit Net(boost::asio::io_context& io) : acceptor(io), idleTimer(io), sweepTimer(io), retryTimer(io) {}
  Tcp::acceptor acceptor;
  boost::asio::steady_timer idleTimer;
  boost::asio::steady_timer sweepTimer;
  boost::asio::steady_timer retryTimer;
  std::unordered_set<std::shared_ptr<ERLingering>> lingering;
  std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(ERConnection::receiveLimit);
};

}  // namespace qv::relay
