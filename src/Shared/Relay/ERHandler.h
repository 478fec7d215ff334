#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Shared/Relay/ERHttp.h"
#include "Shared/Relay/ERRole.h"

namespace qv::relay {

class ERConnection;
class ERQueue;

// What the transport calls on the room engine. Every call comes on the relay queue, one at a
// time; the engine may call back into the connection (sendText, sendBinary, close) at any point.
// The request header that carries the relay's room-creation key.
inline constexpr const char* erCreationKeyHeader = "x-quorvella-creation-key";

class ERHandler {
 public:
  virtual ~ERHandler();

  // Set by the server right after creation.
  std::function<void(const std::string&)> log = [](const std::string&) {};
  std::function<void(std::int64_t)> onRoomCount = [](std::int64_t) {};
  // The key "POST /api/rooms" must carry in its creation-key header; none: creation is open.
  std::optional<std::string> creationKey;

  // Never fails: bad input becomes an error response.
  virtual ERRouteResult route(const ERRequest& request) = 0;
  // Once per accepted upgrade, right after the 101 answer; the connection's role is set.
  virtual void wsOpen(const std::shared_ptr<ERConnection>& conn) = 0;
  // One complete message as UTF-8 text (binary messages arrive repaired to text).
  virtual void wsMessage(const std::shared_ptr<ERConnection>& conn, std::string_view text) = 0;
  // One complete binary message on a companion socket.
  virtual void companionMessage(const std::shared_ptr<ERConnection>& conn, std::span<const std::uint8_t> bytes) = 0;
  // Once for each socket wsOpen saw: at the start of a server-side close or at its end.
  virtual void wsClose(const std::shared_ptr<ERConnection>& conn) = 0;
  // Every 600 seconds.
  virtual void sweep() = 0;
  // When the server stops.
  virtual void reset() = 0;
};

// Makes the room engine of a server: the relay queue, the normalised web-app folder and the
// public base URL as the relay's options give them.
using ERHandlerFactory = std::function<std::unique_ptr<ERHandler>(
    ERQueue& queue, std::optional<std::string> staticDir, std::optional<std::string> publicURL)>;

}  // namespace qv::relay
