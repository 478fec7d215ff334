/*
 * Records what a channel passes to its callbacks, so a test can run its event loop and then ask
 * what arrived. The handlers append to a record that is judged by its newest state, and a small
 * search helps with collected lines.
 */
#pragma once

// What a companion channel reported to its callbacks, for the link tests.

#include <deque>
#include <string>
#include <vector>

#include "Shared/Companion/CompanionChannel.h"

namespace qv::companion::test {

struct Seen {
  std::vector<std::string> texts, binaries;
  std::vector<CompanionLinkState> states;
  bool ready() const { return !states.empty() && states.back().kind == CompanionLinkState::Kind::ready; }
  bool ended() const {
    return !states.empty() && (states.back().kind == CompanionLinkState::Kind::closed ||
                               states.back().kind == CompanionLinkState::Kind::failed);
  }
};

// Replaces the channel's handlers with ones that refer to seen, so seen must outlive their use.
inline void watch(CompanionChannel& c, Seen& seen) {
  c.onText = [&](const std::string& t) { seen.texts.push_back(t); };
  c.onBinary = [&](const std::string& b) { seen.binaries.push_back(b); };
  c.onState = [&](const CompanionLinkState& s) { seen.states.push_back(s); };
}

inline bool anyContains(const std::vector<std::string>& lines, std::string_view part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace qv::companion::test
