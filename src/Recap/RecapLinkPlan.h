#pragma once

// The room kept reachable after the session: its slug, the relay client's base address and the
// end of the window. A plain value, never stored.

#include <string>

#include "Shared/Foundation/Clock.h"

namespace qv {

struct RecapLinkPlan {
  std::string slug;
  std::string base;
  Instant until;
  bool operator==(const RecapLinkPlan&) const = default;
};

}  // namespace qv
