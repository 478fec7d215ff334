#pragma once

// The relay's pipe between a phone companion and the presenter's Mac, for when the two cannot
// reach each other on the local network. The ends seal every payload themselves, so the relay
// only forwards bytes: it never reads them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qv::relay {

class ERConnection;
class ERWorkItem;

// The companion identity of one socket, carried in its role. Mutable through the role: the
// channel is fixed at open, the byte bucket moves with every frame.
class ERCompanionLink {
 public:
  static constexpr double bucketBytes = 4'194'304;  // burst
  static constexpr double refillPerSecond = 2'097'152;

  std::string slug;  // lower-cased room slug
  std::string pair;  // 32 lower-case hexadecimal digits
  bool isHost = false;
  std::uint32_t ch = 0;  // the phone's channel; 0 for a host and before admission
  double tokens = bucketBytes;
  std::int64_t at = 0;                   // milliseconds since 1970 of the last refill
  std::int64_t dropped = 0;              // frames dropped for rate so far
  std::optional<std::int64_t> noticeAt;  // last throttle notice; none: never
  // Phones: the client address the pairing caps count (an IPv6 address by its /64), whether the
  // host has accepted the pairing (it sent its nonce hello, which follows only a proven code),
  // when the socket opened, and the time-out that ends it while it is still pairing.
  std::string address;
  bool paired = false;
  std::int64_t openedAt = 0;
  std::shared_ptr<ERWorkItem> pairingDeadline;
};

// One pairing of a room: its host and up to eight phones.
struct ERCompanionPipe {
  static constexpr std::size_t maxPhones = 8;

  std::shared_ptr<ERConnection> host;
  std::map<std::uint32_t, std::shared_ptr<ERConnection>> phones;  // by channel, ascending
  std::uint32_t nextCh = 1;
};

}  // namespace qv::relay
