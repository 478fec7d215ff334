#pragma once

// What a room keeps for its stage displays: the key that guards them, the last stream layout
// and state documents the presenter sent, and the open stage sockets.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Relay/ERJ.h"

namespace qv::relay {

class ERConnection;

struct ERStageRoom {
  std::string key;  // empty until the first accepted layout: every stage request is refused
  std::optional<ERJ> layout;
  std::optional<ERJ> state;
  std::vector<std::shared_ptr<ERConnection>> sockets;  // in order of opening
};

}  // namespace qv::relay
