/*
 * Runs at most one relay server at a time behind a thread-safe facade. The slot for that server
 * lives in a shared state object, together with the log callback and the room count, and one lock
 * guards all three. start() fills the slot before listening begins; a failed listen or a stop
 * empties it, after which start() can be called again. Slow work such as stopping a server and
 * waiting for its queue is done on a reference taken out of the slot, with the lock released.
 */
#include "Shared/Relay/EmbeddedRelay.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "Shared/Relay/ERContent.h"
#include "Shared/Relay/ERCore.h"

namespace qv::relay {

namespace {

std::string describe(EmbeddedRelay::StartError::Kind kind, std::error_code error) {
  using Kind = EmbeddedRelay::StartError::Kind;
  switch (kind) {
    case Kind::alreadyRunning: return "Relay is already running";
    case Kind::invalidPort: return "Invalid port";
    case Kind::listener:
      if (error.value() == EADDRINUSE) return "Relay could not listen: the port is already in use";
      return "Relay could not listen: " + error.message();
  }
  return "Relay could not listen";
}

// The facade's shared state: what the server reports to, plus the slot of the running server.
struct State : ERServer::Owner {
  // Guarded by the inherited lock; empty means not running.
  std::shared_ptr<ERServer> server;
};

// The downcast holds because the constructor makes every owner_ as a State.
State& stateOf(const std::shared_ptr<ERServer::Owner>& owner) { return static_cast<State&>(*owner); }

}  // namespace

EmbeddedRelay::StartError::StartError(Kind kind, std::error_code error)
    : std::runtime_error(describe(kind, error)), kind_(kind), error_(error) {}

EmbeddedRelay::EmbeddedRelay(Options options, ERHandlerFactory engine, ERTuning tuning)
    : options_(std::move(options)), engine_(std::move(engine)), tuning_(std::move(tuning)),
      owner_(std::make_shared<State>()) {
  // Only an absent key is generated; one that is present is kept as given. Either way the optional
  // is filled, which creationKey() relies on when it dereferences it.
  if (!options_.creationKey) options_.creationKey = ERContent::rid(32);
}

EmbeddedRelay::EmbeddedRelay(Options options) : EmbeddedRelay(std::move(options), ERCore::factory()) {}

EmbeddedRelay::~EmbeddedRelay() { stop(); }

std::optional<std::string> EmbeddedRelay::installedWebApp() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const fs::path bin = exe.parent_path();
  // For a program at /opt/q/bin/app this tries /opt/q/bin/web/attendee, then
  // /opt/q/share/quorvella/web/attendee; the first that is a directory wins.
  for (const fs::path& dir : {bin / "web" / "attendee", bin.parent_path() / "share" / "quorvella" / "web" / "attendee"}) {
    if (fs::is_directory(dir, ec)) return fs::weakly_canonical(dir, ec).string();
  }
  return std::nullopt;
}

std::string EmbeddedRelay::startLine(const Options& options, std::uint16_t port) {
  std::string line = "quorvella relay (";
  line += implementationTag;
  line += ") on http://";
  line += options.bindAllInterfaces ? "0.0.0.0" : "127.0.0.1";
  line += ':';
  line += std::to_string(port);
  line += "  static=";
  line += (options.staticDir && !options.staticDir->empty()) ? *options.staticDir : "-";
  return line;
}

void EmbeddedRelay::start(StartDone done) {
  std::shared_ptr<ERServer> server;
  {
    // Check and fill happen under one lock, so of two threads starting together only one creates a
    // server.
    std::unique_lock lock(owner_->lock);
    if (stateOf(owner_).server) {
      // Reported at once, on the caller's thread; the running server is left alone.
      lock.unlock();
      done(0, std::make_exception_ptr(StartError(StartError::Kind::alreadyRunning)));
      return;
    }
    server = ERServer::create(options_, owner_, engine_, tuning_);
    stateOf(owner_).server = server;
  }
  // The completion holds weak references and its own copy of the options, so it neither keeps a
  // stopped server alive nor touches a facade that has been destroyed.
  std::weak_ptr<ERServer::Owner> weakOwner = owner_;
  std::weak_ptr<ERServer> weakServer = server;
  const Options options = options_;
  server->listen(options_.port, [weakOwner, weakServer, options, done = std::move(done)](std::uint16_t port,
                                                                                         std::exception_ptr error) {
    auto owner = weakOwner.lock();
    if (error) {
      if (owner) {
        // Declared outside the guarded block so that the server's destructor, which joins threads,
        // never runs with the lock held.
        std::shared_ptr<ERServer> dropped;
        {
          std::lock_guard guard(owner->lock);
          auto& slot = stateOf(owner).server;
          // A stop and a new start may have put another server in the slot; the old one's failure
          // must not remove it.
          if (slot && slot == weakServer.lock()) dropped = std::move(slot);
        }
        // A failed server holds no live listener; it is dropped with its room engine.
      }
      done(0, error);
      return;
    }
    if (owner) owner->log(startLine(options, port));
    done(port, nullptr);
  });
}

std::future<std::uint16_t> EmbeddedRelay::start() {
  // Shared because std::function needs a copyable callable and a promise can only be moved. A
  // refused start surfaces as an exception from get().
  auto promise = std::make_shared<std::promise<std::uint16_t>>();
  auto future = promise->get_future();
  start([promise](std::uint16_t port, std::exception_ptr error) {
    if (error) promise->set_exception(error);
    else promise->set_value(port);
  });
  return future;
}

void EmbeddedRelay::stop() {
  std::shared_ptr<ERServer> server;
  {
    std::lock_guard guard(owner_->lock);
    // Moving empties the slot, so of two concurrent stops only one gets the server.
    server = std::move(stateOf(owner_).server);
  }
  if (server) {
    server->stop();
    // On the relay queue itself this wait would be for the very task that is running, so it is
    // skipped there.
    if (!server->queue().isCurrent()) server->queue().finish();
  }
  std::lock_guard guard(owner_->lock);
  owner_->roomCount = 0;
}

std::shared_future<void> EmbeddedRelay::stopWithoutWaiting() {
  std::shared_ptr<ERServer> server;
  {
    std::lock_guard guard(owner_->lock);
    server = std::move(stateOf(owner_).server);
    owner_->roomCount = 0;
  }
  auto gone = std::make_shared<std::promise<void>>();
  std::shared_future<void> stopped = gone->get_future().share();
  if (!server) {
    // Nothing was running: the future is ready on return.
    gone->set_value();
    return stopped;
  }
  server->stop();
  // The last reference goes on that thread too: the server's destructor joins its threads.
  auto wait = [gone](std::shared_ptr<ERServer> s) {
    if (!s->queue().isCurrent()) s->queue().finish();
    s.reset();
    gone->set_value();
  };
  try {
    // A copy: a thread that cannot start must leave the server here for the wait below.
    std::thread(wait, server).detach();
    server.reset();
  } catch (const std::system_error&) {
    // No thread to be had: the wait happens here after all.
    wait(std::move(server));
  }
  return stopped;
}

void EmbeddedRelay::endRooms(std::chrono::milliseconds grace, std::function<void()> done) {
  std::shared_ptr<ERServer> running = server();
  if (!running) {
    // Runs on the caller's thread, before endRooms returns.
    done();
    return;
  }
  running->closeAll(endedCloseCode, "ended", grace, std::move(done));
}

void EmbeddedRelay::setOnLog(std::function<void(const std::string&)> onLog) {
  std::lock_guard guard(owner_->lock);
  owner_->onLog = std::move(onLog);
}

std::function<void(const std::string&)> EmbeddedRelay::onLog() const {
  std::lock_guard guard(owner_->lock);
  // Returns a copy, so the caller can invoke it without holding the lock.
  return owner_->onLog;
}

std::int64_t EmbeddedRelay::roomCount() const {
  std::lock_guard guard(owner_->lock);
  return owner_->roomCount;
}

std::shared_ptr<ERServer> EmbeddedRelay::server() const {
  std::lock_guard guard(owner_->lock);
  return stateOf(owner_).server;
}

}  // namespace qv::relay
