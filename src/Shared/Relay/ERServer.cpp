#include "Shared/Relay/ERServer.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <future>

#include "Shared/Relay/ERConnection.h"
#include "Shared/Relay/ERNet.h"
#include "Shared/Relay/ERQueueImpl.h"
#include "Shared/Relay/ERURL.h"
#include "Shared/Relay/EmbeddedRelay.h"

namespace qv::relay {

ERHandler::~ERHandler() = default;

namespace {
constexpr std::uint64_t kSecond = 1'000'000'000ULL;

// Asio opens and accepts without close-on-exec; a child process started later must not inherit
// the port or a client.
void closeOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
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
    auto o = weakOwner.lock();
    if (!o) return;
    std::function<void(const std::string&)> onLog;
    {
      std::lock_guard guard(o->lock);
      onLog = o->onLog;
    }
    if (onLog) onLog(line);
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
      net_(std::make_unique<Net>(queue_.impl().io)) {}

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
  auto o = owner_.lock();
  if (!o) return;
  std::function<void(const std::string&)> onLog;
  {
    std::lock_guard guard(o->lock);
    onLog = o->onLog;
  }
  if (onLog) onLog(line);
}

bool ERServer::listening() const {
  std::lock_guard guard(stateLock_);
  return listening_;
}

std::optional<std::uint16_t> ERServer::boundPort() const {
  std::lock_guard guard(stateLock_);
  return boundPort_;
}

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
  Tcp::endpoint endpoint;
  if (options_.bindAllInterfaces) {
    // Every interface, IPv4 and IPv6 alike; IPv4 alone where the system has no IPv6.
    endpoint = Tcp::endpoint(boost::asio::ip::address_v6::any(), port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
      acceptor.set_option(boost::asio::ip::v6_only(false), ec);
    } else {
      endpoint = Tcp::endpoint(boost::asio::ip::address_v4::any(), port);
      acceptor.open(endpoint.protocol(), ec);
    }
  } else {
    endpoint = Tcp::endpoint(boost::asio::ip::address_v4::loopback(), port);
    acceptor.open(endpoint.protocol(), ec);
  }
  if (ec) return fail(ec);
  closeOnExec(acceptor.native_handle());
  acceptor.set_option(Tcp::acceptor::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) return fail(ec);
  acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(ec);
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

void ERServer::accept() {
  std::weak_ptr<ERServer> weak = weak_from_this();
  net_->acceptor.async_accept([weak](const boost::system::error_code& ec, Tcp::socket socket) {
    auto self = weak.lock();
    if (!self) return;
    if (ec == boost::asio::error::operation_aborted || !self->net_->acceptor.is_open()) return;
    if (self->stopped_) {
      boost::system::error_code ignored;
      socket.close(ignored);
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
        const bool freed = !self->net_->lingering.empty();
        for (const auto& l : self->net_->lingering) {
          boost::system::error_code ignored;
          l->timer.cancel();
          l->socket.close(ignored);
        }
        self->net_->lingering.clear();
        if (!freed) self->shedWaiting(std::max<std::size_t>(1, self->conns_.size() / 64));
      }
      self->net_->retryTimer.expires_after(std::chrono::milliseconds(noFds ? 50 : 100));
      self->net_->retryTimer.async_wait([weak](const boost::system::error_code& e) {
        if (auto s = weak.lock(); s && !e && !s->stopped_) s->accept();
      });
      return;
    }
    closeOnExec(socket.native_handle());
    if (self->conns_.size() + self->net_->lingering.size() >= self->connectionCap() && self->shedWaiting(1) == 0) {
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
    std::shared_ptr<ERConnection> conn(
        new ERConnection(std::make_unique<ERConnection::Net>(std::move(socket)), id, self, self->nowNs()));
    self->conns_.emplace(id, conn);
    self->connCount_ = self->conns_.size();
    conn->start();
    self->accept();
  });
}

void ERServer::startTimers() {
  if (timersStarted_) return;
  timersStarted_ = true;
  armIdle();
  armSweep();
}

void ERServer::armIdle() {
  std::weak_ptr<ERServer> weak = weak_from_this();
  net_->idleTimer.expires_after(tuning_.idleCheckEvery);
  net_->idleTimer.async_wait([weak](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (!self || ec || self->stopped_) return;
    self->idleCheck();
    self->armIdle();
  });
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

void ERServer::idleCheck() {
  std::vector<std::shared_ptr<ERConnection>> snapshot;
  snapshot.reserve(conns_.size());
  for (const auto& [id, conn] : conns_) snapshot.push_back(conn);
  const std::uint64_t now = nowNs();
  for (const auto& conn : snapshot) {
    const std::uint64_t silent = now - conn->lastRx_;
    switch (conn->phase_) {
      case ERConnection::Phase::http:
        // Bytes that keep coming do not extend a head's time.
        if (silent >= 10 * kSecond ||
            (conn->headSince_ && now - conn->headSince_ >= static_cast<std::uint64_t>(tuning_.headDeadline.count()) &&
             conn->headIncomplete()))
          conn->terminateWith(false);
        break;
      case ERConnection::Phase::closing:
      case ERConnection::Phase::draining:
        if (silent >= 10 * kSecond) conn->terminateWith(false);
        break;
      case ERConnection::Phase::ws:
        if (silent >= 120 * kSecond) {
          conn->terminateWith(false);
        } else if (silent >= 60 * kSecond && !conn->pinged_) {
          conn->pinged_ = true;
          conn->write(ERConnection::frame(9, {}));
        }
        break;
      case ERConnection::Phase::closed: break;
    }
  }
}

void ERServer::stop() {
  queue_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->doStop();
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
  net_->idleTimer.cancel();
  net_->sweepTimer.cancel();
  net_->retryTimer.cancel();
  std::vector<std::shared_ptr<ERConnection>> snapshot;
  for (const auto& [id, conn] : conns_) snapshot.push_back(conn);
  for (const auto& conn : snapshot) conn->terminateWith(false);
  conns_.clear();
  connCount_ = 0;
  try {
    if (core_) core_->reset();
  } catch (const std::exception& e) {
    log(std::string("relay engine error: ") + e.what());
  }
  for (const auto& l : net_->lingering) {
    l->timer.cancel();
    l->socket.close(ec);
  }
  net_->lingering.clear();
  // The aborted operations already queued still run; whatever waits beyond them is dropped.
  auto& impl = queue_.impl();
  impl.guard.reset();
  boost::asio::post(impl.io, [&io = impl.io] { io.stop(); });
}

void ERServer::remove(std::int64_t id) {
  conns_.erase(id);
  connCount_ = conns_.size();
}

std::size_t ERServer::connectionCap() const {
  if (tuning_.connectionCap) return *tuning_.connectionCap;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  // Room for the rest of the application (files, its own sockets, child pipes).
  const auto soft = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t reserve = std::max<std::size_t>(64, soft / 16);
  return soft > 2 * reserve ? soft - reserve : soft / 2;
}

void ERServer::logRarely(const std::string& line) {
  const std::uint64_t now = nowNs();
  if (rareLogged_ && now - lastRareLog_ < 60 * kSecond) return;
  rareLogged_ = true;
  lastRareLog_ = now;
  log(line);
}

std::size_t ERServer::shedWaiting(std::size_t n) {
  std::vector<std::pair<std::uint64_t, std::shared_ptr<ERConnection>>> waiting;
  for (const auto& [id, conn] : conns_)
    if (conn->phase_ == ERConnection::Phase::http && conn->headIncomplete()) waiting.emplace_back(conn->waitingSince(), conn);
  n = std::min(n, waiting.size());
  std::partial_sort(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(n), waiting.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < n; ++i) waiting[i].second->terminateWith(false);
  return n;
}

void ERServer::noteQueued(std::int64_t delta) {
  queued_ += delta;
  if (delta <= 0 || queued_ <= tuning_.totalBacklogBudget || budgetPosted_ || stopped_) return;
  // After the current pass, so that no socket is closed in the middle of a broadcast.
  budgetPosted_ = true;
  boost::asio::post(queue_.impl().io, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->enforceBudget();
  });
}

void ERServer::enforceBudget() {
  budgetPosted_ = false;
  if (stopped_ || queued_ <= tuning_.totalBacklogBudget) return;
  std::vector<std::shared_ptr<ERConnection>> byQueue;
  for (const auto& [id, conn] : conns_)
    if (conn->outstanding_ > 0) byQueue.push_back(conn);
  std::sort(byQueue.begin(), byQueue.end(),
            [](const auto& a, const auto& b) { return a->outstanding_ > b->outstanding_; });
  // Down to nine tenths of the budget, so that the next broadcast does not close the next socket.
  const std::int64_t target = tuning_.totalBacklogBudget / 10 * 9;
  std::int64_t left = queued_;
  std::size_t closed = 0;
  for (const auto& conn : byQueue) {
    if (left <= target) break;
    left -= conn->outstanding_;
    conn->overLimit(conn->outstanding_);
    ++closed;
  }
  log("relay queues over their budget of " + std::to_string(tuning_.totalBacklogBudget) + " bytes: closed " +
      std::to_string(closed) + " sockets with the largest queues");
}

}  // namespace qv::relay
