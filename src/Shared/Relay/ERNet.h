#pragma once

// Private to the relay's sources: the Asio objects behind the server and its connections.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Shared/Relay/ERConnection.h"
#include "Shared/Relay/ERServer.h"

namespace qv::relay {

using Tcp = boost::asio::ip::tcp;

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
  std::deque<Out> queue;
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
