#pragma once

// Which channel has the floor: a channel takes it once its level has stayed at or above the
// threshold for `attack` without a break, and the channel that has it has been below for `hold`.

#include <map>
#include <optional>
#include <string>

#include "Shared/Foundation/Clock.h"

namespace qv {

struct Handover {
  float threshold = 0.3f;  // on the 0…1 level scale (0.3 is -40 dBFS)
  double hold = 1.0;
  double attack = 0.2;
  std::optional<std::string> active;
  std::map<std::string, Instant> aboveSince;
  std::map<std::string, Instant> lastAbove;

  // The channel that takes the floor on this level, or none when the floor stays.
  std::optional<std::string> update(const std::string& channel, float level, Instant at);
};

}  // namespace qv
