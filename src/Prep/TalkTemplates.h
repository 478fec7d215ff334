#pragma once

// The built-in starting plans, one per kind of event. Each sets only what the kind of event
// decides (stage, timer, polls, Q&A, icebreakers, recap), never the talk's own title, venue,
// join mode, languages, glossary or deck. Constants made once on first use.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Prep/TalkPlan.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct TalkTemplate {
  std::string id;    // "meetup-talk"
  std::string name;  // "Meetup talk"
  std::string icon;  // a symbol name shown next to the name
  std::string whenToUse;
  TalkPlan plan;

  auto fields() const { return std::tie(id, name, icon, whenToUse, plan); }
  bool operator==(const TalkTemplate& o) const { return plan::same(fields(), o.fields()); }

  // For agents: id, name, when_to_use and the plan's JSON object (no icon).
  json::Json mcp() const;
};

struct TalkTemplates {
  static const std::vector<TalkTemplate>& all();
  // Exact, case-sensitive match of the id.
  static const TalkTemplate* find(std::string_view id);
};

}  // namespace qv
