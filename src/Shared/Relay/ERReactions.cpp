/*
 * Tallies taps by kind index and turns them into one burst message, whose time then sets how long
 * flushDelay holds back the next.
 */
#include "Shared/Relay/ERReactions.h"

#include <algorithm>

namespace qv::relay {

std::optional<std::size_t> erReactionKind(std::string_view kind) {
  for (std::size_t i = 0; i < kReactionKinds.size(); ++i)
    if (kReactionKinds[i] == kind) return i;
  return std::nullopt;
}

bool ERReactions::empty() const {
  return std::all_of(counts.begin(), counts.end(), [](std::int64_t n) { return n == 0; });
}

std::int64_t ERReactions::flushDelay(std::int64_t now) const {
  // With lastFlush 1000, now 1200 gives 300; now 1700 gives -200, raised to 0.
  return std::max<std::int64_t>(0, lastFlush + kReactionBurstGapMs - now);
}

// With no taps this still returns a burst, total 0, and moves lastFlush, so check empty() first to
// avoid that.
ERJ ERReactions::takeBurst(std::int64_t now) {
  ERObj byKind;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < kReactionKinds.size(); ++i) {
    if (counts[i] == 0) continue;
    byKind.set(kReactionKinds[i], ERJ(counts[i]));
    total += counts[i];
  }
  counts.fill(0);
  lastFlush = now;
  return ERJ::o({{"type", "reaction.burst"}, {"burst", ERJ::o({{"counts", ERJ(std::move(byKind))}, {"total", total}})}});
}

}  // namespace qv::relay
