#pragma once

#include <cstddef>
#include <cstdint>

#include "Shared/Relay/ERHttp.h"

namespace qv::relay {

// Cuts one HTTP/1.x request off the front of the received bytes, with the relay's limits.
struct ERHttpParse {
  enum class Kind {
    wait,     // more bytes are needed; nothing consumed
    skipped,  // a head of nothing but blank lines; `consumed` bytes dropped
    request,  // a complete request of `consumed` bytes
    failure,  // answer `status` and close
  };
  Kind kind = Kind::wait;
  std::size_t consumed = 0;
  int status = 0;
  ERRequest request;
};

namespace ERHttpReader {
inline constexpr std::size_t maxHead = 32768;
inline constexpr std::int64_t maxBody = 1048576;
ERHttpParse parse(const std::uint8_t* data, std::size_t size);
}  // namespace ERHttpReader

}  // namespace qv::relay
