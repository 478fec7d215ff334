#pragma once

// The stream caption hook's pin requests (QUORVELLA_E2E_STREAM): the first question that is
// neither answered nor hidden is asked to be pinned until the relay reports a pinned one, at
// most once a second per question, so a slow echo is not met with a request on every tick.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"

namespace qv {

struct QuestionFull;

class StreamE2E {
 public:
  static constexpr double pinIntervalSeconds = 1.0;

  // The question to ask a pin for: none while any question is pinned or when all are answered
  // or hidden; else the first open one in list order.
  static std::optional<std::string> pinTarget(const std::vector<QuestionFull>& questions);

  // Whether a pin request for the question may leave now; a request that may is counted as sent.
  bool mayAskPin(const std::string& questionID, Instant now);

 private:
  std::map<std::string, Instant> asked_;
};

}  // namespace qv
