#pragma once

#include <memory>
#include <string>
#include <variant>

#include "Shared/Relay/ERHttp.h"

namespace qv::relay {

// The mode of a stage socket.
enum class ERStageMode { full, overlay };

// The companion side of a socket; defined by the room engine.
class ERCompanionLink;

// The role the room engine gives an upgraded WebSocket.
struct ERRole {
  struct Presenter {
    std::string slug;
    bool operator==(const Presenter&) const = default;
  };
  struct Attendee {
    std::string slug;
    std::string uid;
    bool operator==(const Attendee&) const = default;
  };
  struct Stage {
    std::string slug;
    std::string key;
    ERStageMode mode = ERStageMode::full;
    bool operator==(const Stage&) const = default;
  };
  struct Companion {
    std::shared_ptr<ERCompanionLink> link;
    bool operator==(const Companion&) const = default;
  };
  std::variant<Presenter, Attendee, Stage, Companion> value;

  bool isCompanion() const { return std::holds_alternative<Companion>(value); }
  bool operator==(const ERRole&) const = default;
};

// The room engine's answer to one request: a response, or an upgrade to a WebSocket with a role.
struct ERRouteResult {
  std::variant<ERResponse, ERRole> value;

  static ERRouteResult response(ERResponse r) { return {std::move(r)}; }
  static ERRouteResult upgrade(ERRole role) { return {std::move(role)}; }
  bool isUpgrade() const { return std::holds_alternative<ERRole>(value); }
};

}  // namespace qv::relay
