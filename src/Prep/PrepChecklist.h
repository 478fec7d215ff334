#pragma once

// The good-talk checklist: what is missing or risky in a prepared talk, each finding with why it
// matters and the tool call or setting that fixes it. A pure function of its arguments.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Prep/SlideReadability.h"
#include "Prep/TalkPlan.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Slides/SlideDeck.h"

namespace qv {

struct PrepEnvironment;

namespace PrepChecklist {

enum class Severity { blocker, warning, tip };

struct Item {
  std::string id;
  Severity severity = Severity::tip;
  std::string title;
  std::string detail;
  std::string fix;
  bool operator==(const Item&) const = default;
};

const char* toString(Severity severity);

// Blockers first, then warnings, then tips; rules keep their order within a severity.
std::vector<Item> check(const TalkPlan& plan, const SlideDeck* deck, const std::vector<SlideReadability>& readability,
                        const PrepEnvironment& env, Instant now);

// The names in the deck's slide texts worth adding to the glossary (at most 12).
std::vector<std::string> glossaryNames(const SlideDeck& deck, const TalkPlan& plan);

}  // namespace PrepChecklist

}  // namespace qv
