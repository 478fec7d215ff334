/*
 * Decides which channel is active from level reports: a channel takes over after staying loud for
 * attack seconds, once the active one was last loud at least hold seconds ago.
 */
#include "Enterprise/Audio/Handover.h"

namespace qv {

std::optional<std::string> Handover::update(const std::string& ch, float level, Instant at) {
  // NaN compares false, so it counts as quiet.
  if (level >= threshold) {
    lastAbove[ch] = at;
    // Keeps the start of the loud run; overwriting it would hold sustained at 0.
    aboveSince.try_emplace(ch, at);
  } else {
    aboveSince.erase(ch);
  }
  auto since = aboveSince.find(ch);
  if (since == aboveSince.end()) return std::nullopt;
  double sustained = secondsBetween(since->second, at);
  if (!active) {
    if (sustained < attack) return std::nullopt;
    active = ch;
    return ch;
  }
  if (ch == *active || sustained < attack) return std::nullopt;
  auto last = lastAbove.find(*active);
  if (last != lastAbove.end() && secondsBetween(last->second, at) < hold) return std::nullopt;
  active = ch;
  return ch;
}

}  // namespace qv
