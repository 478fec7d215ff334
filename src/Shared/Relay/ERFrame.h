#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Shared/Relay/ERHttp.h"

namespace qv::relay {

// One client WebSocket frame cut off the front of the received bytes, with the relay's limits.
struct ERFrameParse {
  enum class Kind {
    wait,   // more bytes are needed; nothing consumed
    frame,  // a complete, unmasked frame of `consumed` bytes
    error,  // protocol error: close with `closeCode`
  };
  Kind kind = Kind::wait;
  std::size_t consumed = 0;
  bool fin = false;
  std::uint8_t opcode = 0;
  ERBytes payload;
  std::uint16_t closeCode = 0;
};

namespace ERFrame {
inline constexpr std::size_t maxMessage = 1048576;
inline constexpr std::size_t maxControl = 125;

// assembled: the bytes of the fragmented message already collected (for the message limit).
ERFrameParse parse(const std::uint8_t* data, std::size_t size, std::size_t assembled);

// One unmasked server frame with FIN set, in the shortest length form.
ERBytes build(std::uint8_t opcode, std::span<const std::uint8_t> payload);
}  // namespace ERFrame

}  // namespace qv::relay
