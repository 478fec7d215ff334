#pragma once

// Holds the in-process relay's queue until it goes: a run started meanwhile waits for the relay's
// answer (as on a busy relay) and is under way when its call returns, whatever the threads do.

#include <chrono>
#include <future>

#include "Shared/Relay/ERServer.h"
#include "Shared/Relay/EmbeddedRelay.h"

namespace qv::test {

class RelayHold {
 public:
  explicit RelayHold(relay::EmbeddedRelay& relay) {
    std::shared_future<void> released = release_.get_future().share();
    relay.server()->queue().post([released] { released.wait_for(std::chrono::seconds(30)); });
  }
  ~RelayHold() { release_.set_value(); }
  RelayHold(const RelayHold&) = delete;
  RelayHold& operator=(const RelayHold&) = delete;

 private:
  std::promise<void> release_;
};

}  // namespace qv::test
