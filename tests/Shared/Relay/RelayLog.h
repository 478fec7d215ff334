#pragma once

// The lines a relay logs, gathered from whichever thread logs them; kept across relays the
// fixture starts one after another.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Shared/Relay/EmbeddedRelay.h"

namespace qv::relay::test {

class RelayLog {
 public:
  void attach(EmbeddedRelay& relay) {
    relay.setOnLog([state = state_](const std::string& line) {
      std::lock_guard g(state->lock);
      state->lines.push_back(line);
    });
  }
  std::vector<std::string> lines() const {
    std::lock_guard g(state_->lock);
    return state_->lines;
  }

 private:
  struct State {
    std::mutex lock;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qv::relay::test
