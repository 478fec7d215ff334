#pragma once

// Reaction taps of one room, counted per kind and sent to everyone in bursts of at most one per
// 500 ms, so a crowd tapping at once costs one message per receiver per half second.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "Shared/Relay/ERJ.h"

namespace qv::relay {

class ERWorkItem;

// The reaction kinds, in the order every burst lists them.
inline constexpr std::array<std::string_view, 5> kReactionKinds = {"agree", "insightful", "funny", "metoo", "applause"};

// A tap is counted only this long after the same attendee's last counted tap.
inline constexpr std::int64_t kReactionTapGapMs = 250;
// Bursts of a room are at least this far apart.
inline constexpr std::int64_t kReactionBurstGapMs = 500;

// The index of a reaction kind, or none for anything else.
std::optional<std::size_t> erReactionKind(std::string_view kind);

struct ERReactions {
  // Taps since the last burst, by kind index; all 0 after each burst.
  std::array<std::int64_t, kReactionKinds.size()> counts{};
  std::int64_t lastFlush = 0;
  std::shared_ptr<ERWorkItem> timer;

  bool empty() const;
  // How long a flush scheduled now waits: until 500 ms after the last burst, never negative.
  std::int64_t flushDelay(std::int64_t now) const;
  // {"type": "reaction.burst", "burst": {"counts": {kind: n, ...}, "total": sum}}: only tapped
  // kinds, in kind order. Empties the counts and records now as the last burst.
  ERJ takeBurst(std::int64_t now);
};

}  // namespace qv::relay
