#pragma once

// Room creation over HTTP and the relay's description of itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/RoomRecords.h"

namespace qv {

// The relay protocol version this client speaks (the WebSocket query item "v").
inline constexpr int relayProtocolVersion = 2;

// A relay's self-description. The client stores it but never compares the versions.
struct RelayHello {
  std::int64_t protocolVersion = 0;
  std::int64_t minProtocolVersion = 0;
  std::vector<std::string> capabilities;
  std::string impl;
  bool operator==(const RelayHello&) const = default;
};

// The body of POST "api/rooms".
struct CreateRoomRequest {
  std::string slug;
  std::string title;
  std::string presenterName;
  std::string presenterLang;
  std::vector<std::string> languages;
  bool llmEnabled = false;
  std::optional<std::string> presenterToken;  // from an earlier response for the same slug
  // Held questions from the room's first moment: a phone that asks before the presenter's
  // connection has brought its settings is moderated too.
  std::optional<bool> moderation;
  // The room languages phones read untranslated, for the same reason: left out while this
  // computer's languages are not known yet (the presenter's connection tells them later).
  std::optional<std::vector<std::string>> untranslated;
  bool operator==(const CreateRoomRequest&) const = default;
};

// The body of a 200 answer to room creation.
struct CreateRoomResponse {
  RoomInfo room;
  std::string presenterToken;
  std::string joinUrl;
  std::optional<RelayHello> relay;
  bool operator==(const CreateRoomResponse&) const = default;
};

QV_JSON_DECLARE(RelayHello);
QV_JSON_DECLARE(CreateRoomRequest);
QV_JSON_DECLARE(CreateRoomResponse);

}  // namespace qv
