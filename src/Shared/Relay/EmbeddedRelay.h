#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "Shared/Relay/ERHandler.h"
#include "Shared/Relay/ERServer.h"

namespace qv::relay {

// The in-process relay as the application holds it: made with options, started on a port,
// stopped. Thread-safe; the relay itself runs on its own queue ("quorvella.relay").
class EmbeddedRelay {
 public:
  using Options = ERRelayOptions;

  // A failed start; what() is the sentence shown to the presenter.
  class StartError : public std::runtime_error {
   public:
    enum class Kind { listener, alreadyRunning, invalidPort };
    StartError(Kind kind, std::error_code error = {});
    Kind kind() const { return kind_; }
    std::error_code error() const { return error_; }

   private:
    Kind kind_;
    std::error_code error_;
  };
  // A start ended by a stop before the listener was ready.
  class Cancelled : public std::runtime_error {
   public:
    Cancelled() : std::runtime_error("Relay start was cancelled") {}
  };

  using StartDone = std::function<void(std::uint16_t port, std::exception_ptr error)>;

  EmbeddedRelay(Options options, ERHandlerFactory engine, ERTuning tuning = {});
  // The relay with its room engine (ERCore).
  explicit EmbeddedRelay(Options options);
  ~EmbeddedRelay();  // stops a running relay
  EmbeddedRelay(const EmbeddedRelay&) = delete;
  EmbeddedRelay& operator=(const EmbeddedRelay&) = delete;

  const Options& options() const { return options_; }
  // The key room creation must carry (header erCreationKeyHeader), fixed for this facade; empty
  // when creation is open.
  const std::string& creationKey() const { return *options_.creationKey; }

  // Starts listening; done runs on the relay queue with the bound port, or with a StartError
  // (or Cancelled). Callable from any thread.
  void start(StartDone done);
  // The same, as a future whose get() returns the port or throws.
  std::future<std::uint16_t> start();
  // Stops the listener, its timers and every connection, and drops all rooms. Safe at any time;
  // waits for the relay queue to wind down unless called on it.
  void stop();
  // Stops as stop() does without waiting: the wait for the relay queue to wind down, as long as
  // a stuck or flooded queue takes, runs on a thread of its own. The future is ready once the
  // listener, its port and the relay's threads are gone. A queue still stuck when the process
  // ends goes with it.
  std::shared_future<void> stopWithoutWaiting();
  // Tells every open socket that its room has ended, with close code endedCloseCode and the
  // reason "ended", before a stop: phones then stop reconnecting and say the talk is over. done
  // runs on the relay queue once the peers have answered or the grace has passed (at once when
  // the relay is not running). Callable from any thread.
  static constexpr std::uint16_t endedCloseCode = 4010;
  void endRooms(std::chrono::milliseconds grace, std::function<void()> done);

  // Log lines of the relay and its room engine; none by default, and then they are dropped.
  void setOnLog(std::function<void(const std::string&)> onLog);
  std::function<void(const std::string&)> onLog() const;
  std::int64_t roomCount() const;
  // The running server, for the room engine's tests; none when not running.
  std::shared_ptr<ERServer> server() const;

  // The attendee web app of this installation: "web/attendee" beside the running program or in
  // its "share/quorvella" folder, when that folder exists; none otherwise.
  static std::optional<std::string> installedWebApp();

  // "quorvella relay (<tag>) on http://<host>:<port>  static=<folder or ->".
  static std::string startLine(const Options& options, std::uint16_t port);
  static constexpr const char* implementationTag = "asio";

 private:
  Options options_;
  ERHandlerFactory engine_;
  ERTuning tuning_;
  std::shared_ptr<ERServer::Owner> owner_;
  std::shared_ptr<ERServer> server_;  // guarded by owner_->lock
};

}  // namespace qv::relay
