#include "Shared/Relay/ERServer.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <future>

#include "Shared/Foundation/Locked.h"
#include "Shared/Relay/ERConnection.h"
#include "Shared/Relay/ERNet.h"
#include "Shared/Relay/ERQueueImpl.h"
#include "Shared/Relay/ERURL.h"
#include "Shared/Relay/EmbeddedRelay.h"

namespace qv::relay {

ERHandler::~ERHandler() = default;

namespace {
constexpr std::uint64_t kSecondERServer = 1'000'000'000ULL;

// Asio opens and accepts without close-on-exec, and marking a socket afterwards leaves a moment in
// which a child started on another thread inherits it: the port or a client would stay open in
// the child. So the listener is opened, and each client accepted, close-on-exec at once.
void openCloseOnExec(Tcp::acceptor& acceptor, const Tcp& protocol, boost::system::error_code& ec) {
  const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) {
    ec.assign(errno, boost::asio::error::get_system_category());
    return;
  }
  acceptor.assign(protocol, fd, ec);
  if (ec) ::close(fd);
}

// accept4 once the listener is ready; what Asio's own accept takes for "try again" waits again. The
// client's socket is made as the wait begins, as Asio's accept makes it.
template <class Handler>
void acceptCloseOnExec(Tcp::acceptor& acceptor, boost::asio::io_context& peerContext, Handler handler) {
  acceptor.async_wait(Tcp::acceptor::wait_read, [&acceptor, &peerContext, socket = Tcp::socket(peerContext),
                                                 handler = std::move(handler)](
                                                    const boost::system::error_code& waited) mutable {
    if (waited) return handler(waited, std::move(socket));
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int failure = errno;
      if (failure == EAGAIN || failure == EWOULDBLOCK || failure == EINTR || failure == ECONNABORTED ||
          failure == EPROTO)
        return acceptCloseOnExec(acceptor, peerContext, std::move(handler));
      return handler(boost::system::error_code(failure, boost::asio::error::get_system_category()), std::move(socket));
    }
    boost::system::error_code ec;
    boost::system::error_code ignored;
    socket.assign(acceptor.local_endpoint(ignored).protocol(), fd, ec);
    if (ec) ::close(fd);
    handler(ec, std::move(socket));
  });
}

// A keynote hall needs more descriptors than the usual soft limit of 1,024: the soft limit goes
// up to the hard one, once per process.
void raiseFileLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  });
}

std::size_t defaultIoThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = 1;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  return cores <= 1 ? 0 : static_cast<std::size_t>(std::min(cores, 4));
}

bool outOfDescriptors(const boost::system::error_code& ec) {
  return ec == boost::asio::error::no_descriptors || ec.value() == ENFILE || ec == boost::asio::error::no_buffer_space ||
         ec == boost::asio::error::no_memory;
}
}  // namespace

std::shared_ptr<ERServer> ERServer::create(ERRelayOptions options, std::weak_ptr<Owner> owner,
                                           const ERHandlerFactory& factory, ERTuning tuning) {
  std::shared_ptr<ERServer> server(new ERServer(std::move(options), std::move(owner), std::move(tuning)));
  std::optional<std::string> dir;
  if (server->options_.staticDir && !server->options_.staticDir->empty())
    dir = ERPath::normalize(*server->options_.staticDir);
  server->core_ = factory(server->queue_, dir, server->options_.publicURL);
  if (server->options_.creationKey && !server->options_.creationKey->empty())
    server->core_->creationKey = server->options_.creationKey;
  std::weak_ptr<Owner> weakOwner = server->owner_;
  server->core_->log = [weakOwner](const std::string& line) {
    if (auto o = weakOwner.lock()) o->log(line);
  };
  server->core_->onRoomCount = [weakOwner](std::int64_t count) {
    if (auto o = weakOwner.lock()) {
      std::lock_guard guard(o->lock);
      o->roomCount = count;
    }
  };
  return server;
}

ERServer::ERServer(ERRelayOptions options, std::weak_ptr<Owner> owner, ERTuning tuning)
    : queue_("quorvella.relay"),
      options_(std::move(options)),
      owner_(std::move(owner)),
      tuning_(std::move(tuning)),
      net_(std::make_unique<Net>(queue_.impl().io)) {
  // On one core a thread of its own would only take turns with the engine's: the sockets then
  // stay on the relay queue.
  const std::size_t n = tuning_.ioThreads.value_or(defaultIoThreads());
  if (n == 0) io_.push_back(std::make_unique<ERIoThread>(*this, 0, &queue_));
  for (std::size_t i = 0; i < n; ++i) io_.push_back(std::make_unique<ERIoThread>(*this, i));
  outboxes_.resize(io_.size());
}

ERServer::~ERServer() {
  if (!stopped_) {
    if (queue_.isCurrent()) {
      doStop();
    } else {
      std::promise<void> done;
      auto finished = done.get_future();
      queue_.post([this, &done] {
        doStop();
        done.set_value();
      });
      finished.wait();
    }
  }
  queue_.finish();
}

std::uint64_t ERServer::nowNs() const {
  if (tuning_.monotonicNs) return tuning_.monotonicNs();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void ERServer::log(const std::string& line) {
  if (auto o = owner_.lock()) o->log(line);
}

bool ERServer::listening() const { return readLocked(stateLock_, listening_); }

std::optional<std::uint16_t> ERServer::boundPort() const { return readLocked(stateLock_, boundPort_); }

namespace {

// Opens, binds and listens on the port: every interface or loopback alone.
boost::system::error_code openAcceptor(Tcp::acceptor& acceptor, bool bindAllInterfaces, std::uint16_t port) {
  boost::system::error_code ec;
  if (acceptor.is_open()) acceptor.close(ec);
  Tcp::endpoint endpoint;
  if (bindAllInterfaces) {
    // Every interface, IPv4 and IPv6 alike; IPv4 alone where the system has no IPv6.
    endpoint = Tcp::endpoint(boost::asio::ip::address_v6::any(), port);
    openCloseOnExec(acceptor, endpoint.protocol(), ec);
    if (!ec) {
      acceptor.set_option(boost::asio::ip::v6_only(false), ec);
    } else {
      endpoint = Tcp::endpoint(boost::asio::ip::address_v4::any(), port);
      openCloseOnExec(acceptor, endpoint.protocol(), ec);
    }
  } else {
    endpoint = Tcp::endpoint(boost::asio::ip::address_v4::loopback(), port);
    openCloseOnExec(acceptor, endpoint.protocol(), ec);
  }
  if (ec) return ec;
  // Never blocks in accept4: a client that is gone by then leaves it nothing to take.
  acceptor.non_blocking(true, ec);
  if (ec) return ec;
  acceptor.set_option(Tcp::acceptor::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) return ec;
  acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  return ec;
}

}  // namespace

void ERServer::listen(std::uint16_t port, ListenDone done) {
  queue_.post([self = shared_from_this(), port, done = std::move(done)] { self->doListen(port, done); });
}

void ERServer::doListen(std::uint16_t port, const ListenDone& done) {
  using StartError = EmbeddedRelay::StartError;
  if (stopped_) {
    done(0, std::make_exception_ptr(EmbeddedRelay::Cancelled()));
    return;
  }
  raiseFileLimit();
  auto& acceptor = net_->acceptor;
  boost::system::error_code ec;
  const auto fail = [&](const boost::system::error_code& e) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    done(0, std::make_exception_ptr(
                StartError(StartError::Kind::listener, std::error_code(e.value(), std::system_category()))));
  };
  if (const boost::system::error_code e = openAcceptor(acceptor, options_.bindAllInterfaces, port)) return fail(e);
  const std::uint16_t bound = acceptor.local_endpoint(ec).port();
  {
    std::lock_guard guard(stateLock_);
    listening_ = true;
    boundPort_ = bound;
  }
  startTimers();
  accept();
  done(bound, nullptr);
}

void ERServer::relisten() {
  if (stopped_) return;
  const std::optional<std::uint16_t> port = readLocked(stateLock_, boundPort_);
  if (!port) return;
  const boost::system::error_code ec = openAcceptor(net_->acceptor, options_.bindAllInterfaces, *port);
  if (!ec) {
    accept();
    return;
  }
  logRarely("relay could not listen again on port " + std::to_string(*port) + ": " + ec.message());
  std::weak_ptr<ERServer> weak = weak_from_this();
  net_->retryTimer.expires_after(std::chrono::milliseconds(500));
  net_->retryTimer.async_wait([weak](const boost::system::error_code& e) {
    if (auto s = weak.lock(); s && !e && !s->stopped_) s->relisten();
  });
}

void ERServer::accept() {
  std::weak_ptr<ERServer> weak = weak_from_this();
  // Each connection lives on one I/O thread, handed out in turn; it is accepted straight into
  // that thread's context.
  const std::size_t thread = nextThread_++ % io_.size();
  acceptCloseOnExec(net_->acceptor, io_[thread]->context(), [weak, thread](const boost::system::error_code& ec,
                                                                           Tcp::socket socket) {
    auto self = weak.lock();
    if (!self) return;
    if (ec == boost::asio::error::operation_aborted || !self->net_->acceptor.is_open()) return;
    if (self->stopped_) {
      boost::system::error_code ignored;
      socket.close(ignored);
      return;
    }
    if (ec == boost::asio::error::invalid_argument || ec == boost::asio::error::bad_descriptor) {
      // The listening socket itself was destroyed from outside: no accept on it can succeed
      // again. It listens anew on the port the join links name; rooms and the connections
      // already open stay as they are.
      self->logRarely("relay listener lost (" + ec.message() + "); listening again");
      self->relisten();
      return;
    }
    if (ec) {
      // Out of descriptors or similar: reported once, then tried again shortly instead of
      // spinning. Connections that have not sent a request yet make room for new ones, so a
      // phone can always get in.
      const bool noFds = outOfDescriptors(ec);
      self->logRarely("relay listener error: " + ec.message() +
                      (noFds ? "; closing connections still without a request" : ""));
      if (noFds) {
        // Sockets kept open only to let their last bytes arrive go first, then waiting heads.
        if (self->lingering_.load() > 0) {
          for (std::size_t i = 0; i < self->io_.size(); ++i) self->push(i, EROutOp{EROutOp::Kind::dropLingering});
        } else {
          self->shedWaiting(std::max<std::size_t>(1, self->conns_.size() / 64));
        }
        self->flushOutboxes();
      }
      self->net_->retryTimer.expires_after(std::chrono::milliseconds(noFds ? 50 : 100));
      self->net_->retryTimer.async_wait([weak](const boost::system::error_code& e) {
        if (auto s = weak.lock(); s && !e && !s->stopped_) s->accept();
      });
      return;
    }
    if (self->openSockets_.load() >= self->connectionCap() && self->shedWaiting(1) == 0) {
      self->logRarely("relay connection limit reached (" + std::to_string(self->connectionCap()) +
                      " open); new connections are refused");
      boost::system::error_code ignored;
      socket.close(ignored);
      self->accept();
      return;
    }
    boost::system::error_code opt;
    socket.set_option(Tcp::no_delay(true), opt);
    socket.non_blocking(true, opt);
    const std::int64_t id = ++self->nextId_;
    ++self->openSockets_;
    ERIoThread& io = *self->io_[thread];
    std::string peer;
    if (const auto remote = socket.remote_endpoint(opt); !opt) {
      auto address = remote.address();
      if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
      peer = address.to_string();
    }
    auto link = std::make_shared<ERLink>(std::move(socket), id, io, self->nowNs());
    std::shared_ptr<ERConnection> conn(new ERConnection(link, thread, id, *self));
    conn->peer_ = std::move(peer);
    self->conns_.emplace(id, conn);
    self->connCount_ = self->conns_.size();
    io.adopt(std::move(link));
    self->accept();
  });
}

void ERServer::startTimers() {
  if (timersStarted_) return;
  timersStarted_ = true;
  armSweep();
}

void ERServer::armSweep() {
  std::weak_ptr<ERServer> weak = weak_from_this();
  net_->sweepTimer.expires_after(tuning_.sweepEvery);
  net_->sweepTimer.async_wait([weak](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (!self || ec || self->stopped_) return;
    try {
      self->core_->sweep();
    } catch (const std::exception& e) {
      self->log(std::string("relay engine error: ") + e.what());
    }
    self->armSweep();
  });
}

void ERServer::stop() {
  queue_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->doStop();
  });
}

namespace {
// Waits on the relay queue for the closing handshakes that closeAll started.
struct CloseWait : std::enable_shared_from_this<CloseWait> {
  CloseWait(std::weak_ptr<ERServer> s, boost::asio::io_context& io, std::chrono::milliseconds grace,
            std::function<void()> d)
      : server(std::move(s)), timer(io), deadline(std::chrono::steady_clock::now() + grace), done(std::move(d)) {}

  void check() {
    auto s = server.lock();
    const bool waiting = s && std::any_of(s->connections().begin(), s->connections().end(), [](const auto& entry) {
      return entry.second->phase() == ERConnection::Phase::closing;
    });
    if (!waiting || std::chrono::steady_clock::now() >= deadline) {
      std::function<void()> d = std::move(done);
      if (d) d();
      return;
    }
    timer.expires_after(std::chrono::milliseconds(20));
    timer.async_wait([self = shared_from_this()](const boost::system::error_code&) { self->check(); });
  }

  std::weak_ptr<ERServer> server;
  boost::asio::steady_timer timer;
  std::chrono::steady_clock::time_point deadline;
  std::function<void()> done;
};
}  // namespace

void ERServer::closeAll(std::uint16_t code, std::string reason, std::chrono::milliseconds grace,
                        std::function<void()> done) {
  queue_.post([weak = weak_from_this(), code, reason = std::move(reason), grace, done = std::move(done)] {
    auto self = weak.lock();
    if (!self || self->stopped_) {
      done();
      return;
    }
    std::vector<std::shared_ptr<ERConnection>> open;
    for (const auto& [id, conn] : self->conns_)
      if (conn->phase() == ERConnection::Phase::ws) open.push_back(conn);
    for (const auto& conn : open) conn->close(code, reason);
    std::make_shared<CloseWait>(weak, self->queue_.impl().io, grace, done)->check();
  });
}

void ERServer::doStop() {
  if (stopped_) return;
  stopped_ = true;
  boost::system::error_code ec;
  net_->acceptor.close(ec);
  {
    std::lock_guard guard(stateLock_);
    listening_ = false;
  }
  net_->sweepTimer.cancel();
  net_->retryTimer.cancel();
  // The I/O threads end first, after what was already handed to them: from then on nothing
  // else touches a socket, and the engine's references can go in any order.
  for (auto& io : io_) io->shutDown();
  std::vector<std::shared_ptr<ERConnection>> snapshot;
  for (const auto& [id, conn] : conns_) snapshot.push_back(conn);
  for (const auto& conn : snapshot) {
    conn->phase_ = ERConnection::Phase::closed;
    if (conn->openFired_) {
      conn->openFired_ = false;
      try {
        core_->wsClose(conn);
      } catch (const std::exception& e) {
        log(std::string("relay engine error: ") + e.what());
      }
    }
  }
  snapshot.clear();
  conns_.clear();
  connCount_ = 0;
  try {
    if (core_) core_->reset();
  } catch (const std::exception& e) {
    log(std::string("relay engine error: ") + e.what());
  }
  for (auto& box : outboxes_) box.clear();
  // The aborted operations already queued still run; whatever waits beyond them is dropped.
  auto& impl = queue_.impl();
  impl.guard.reset();
  boost::asio::post(impl.io, [&io = impl.io] { io.stop(); });
}

void ERServer::toEngine(std::function<void(ERServer&)> fn) {
  queue_.post([weak = weak_from_this(), fn = std::move(fn)] {
    auto self = weak.lock();
    if (!self || self->stopped_) return;
    fn(*self);
  });
}

ERConnection* ERServer::find(std::int64_t id) {
  const auto it = conns_.find(id);
  return it == conns_.end() ? nullptr : it->second.get();
}

std::int64_t ERServer::queuedBytes() const {
  std::int64_t total = 0;
  for (const auto& io : io_) total += io->queued();
  return total;
}

namespace {
// The connections a soft file limit leaves room for, beside the rest of the application (files,
// its own sockets, child pipes).
std::size_t capBelowFileLimit(rlim_t limit) {
  if (limit == RLIM_INFINITY) return 1 << 20;
  const auto soft = static_cast<std::size_t>(limit);
  const std::size_t reserve = std::max<std::size_t>(64, soft / 16);
  return soft > 2 * reserve ? soft - reserve : soft / 2;
}
}  // namespace

std::size_t ERServer::connectionCap() const {
  if (tuning_.connectionCap) return *tuning_.connectionCap;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1 << 20;
  return capBelowFileLimit(limit.rlim_cur);
}

std::size_t ERServer::reachableConnectionCap(const ERTuning& tuning) {
  if (tuning.connectionCap) return *tuning.connectionCap;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1 << 20;
  // raiseFileLimit lifts the soft limit to the hard one when the server is made.
  return capBelowFileLimit(std::max(limit.rlim_cur, limit.rlim_max));
}

void ERServer::logRarely(const std::string& line) {
  const std::uint64_t now = nowNs();
  if (rareLogged_ && now - lastRareLog_ < 60 * kSecondERServer) return;
  rareLogged_ = true;
  lastRareLog_ = now;
  log(line);
}

std::size_t ERServer::shedWaiting(std::size_t n) {
  std::vector<std::pair<std::uint64_t, ERConnection*>> waiting;
  for (const auto& [id, conn] : conns_) {
    if (conn->shed_) continue;
    const std::uint64_t since = conn->headWaitingSince();
    if (since != 0) waiting.emplace_back(since, conn.get());
  }
  n = std::min(n, waiting.size());
  std::partial_sort(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(n), waiting.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < n; ++i) {
    ERConnection& conn = *waiting[i].second;
    conn.shed_ = true;
    push(conn.thread_, EROutOp{EROutOp::Kind::terminate, false, nullptr, {conn.link_.get()}});
  }
  if (n > 0) flushOutboxes();
  return n;
}

void ERServer::checkBudget() {
  if (stopped_ || queuedBytes() <= tuning_.totalBacklogBudget || budgetPosted_.exchange(true)) return;
  // On the relay queue, after the pass under way, so that no socket is cut in the middle of a
  // broadcast.
  toEngine([](ERServer& self) { self.enforceBudget(); });
}

void ERServer::enforceBudget() {
  budgetPosted_ = false;
  if (stopped_) return;
  // Queues already cut are on their way out, though their threads may not have freed them yet.
  std::int64_t left = queuedBytes();
  std::vector<std::pair<std::int64_t, ERConnection*>> byQueue;
  for (const auto& [id, conn] : conns_) {
    const std::int64_t queued = conn->link_->outstanding.load(std::memory_order_relaxed);
    if (conn->cut_) left -= queued;
    else if (queued > 0) byQueue.emplace_back(queued, conn.get());
  }
  if (left <= tuning_.totalBacklogBudget) return;
  std::sort(byQueue.begin(), byQueue.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // Down to nine tenths of the budget, so that the next broadcast does not cut the next socket.
  const std::int64_t target = tuning_.totalBacklogBudget / 10 * 9;
  std::size_t closed = 0;
  for (const auto& [queued, conn] : byQueue) {
    if (left <= target) break;
    left -= queued;
    conn->cut_ = true;
    push(conn->thread_, EROutOp{EROutOp::Kind::cut, false, nullptr, {conn->link_.get()}});
    ++closed;
  }
  flushOutboxes();
  log("relay queues over their budget of " + std::to_string(tuning_.totalBacklogBudget) + " bytes: closed " +
      std::to_string(closed) + " sockets with the largest queues");
}

}  // namespace qv::relay
