#pragma once

// The built-in cue presets: named bundles of cue rules switched on and off as a whole. Every
// rule of a preset carries the preset's id in `preset`.

#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/StageRules.h"

namespace qv::StagePresets {

struct Preset {
  std::string id;
  std::string title;
  std::string detail;
  bool enabledByDefault = true;
  std::vector<StageRule> rules;  // fresh ids at every call of `all`, all enabled
  bool operator==(const Preset&) const = default;
};

// The eight presets, then "qa-layout" with a Q&A focus layout and "poll-layout" with a poll
// focus layout.
std::vector<Preset> all(const std::optional<Uuid>& qaFocus = std::nullopt,
                        const std::optional<Uuid>& poll = std::nullopt);

}  // namespace qv::StagePresets
