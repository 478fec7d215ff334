#pragma once

// The plan checks run before a plan is decoded: a walk of the JSON value against the plan's
// schema, then the rules across fields. Every problem is collected, in the order found; the
// checks never fail as a whole. Pure functions over their arguments and the read-only schema.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Prep/PlanProblem.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct PlanValidator {
  // What the checks across fields need to know about this computer.
  struct Context {
    std::optional<std::set<std::string>> deckIds;  // absent: deck ids are not checked
    std::map<std::string, int> slideCounts;        // deck id to its number of slides
    std::optional<std::set<std::string>> translationLangs;  // absent: audience languages are not checked
  };

  // Every problem of the value: the schema problems in walk order, then the rules across fields.
  static std::vector<PlanProblem> validate(const json::Json& value, const Context& context);

  // The schema pass over one value and its node; recurses into members and elements.
  static void check(const json::Json& value, const json::Json& node, const std::string& path,
                    std::vector<PlanProblem>& into);

  // What a list's entries are compared by when it may hold each only once: text regardless of
  // case and of how its accents are composed, numbers by value.
  static std::string uniqueKey(const json::Json& value);

  // Whether the schema name candidate is close enough to the typed key to be suggested.
  static bool near(std::string_view candidate, std::string_view typed);

  // The rules across fields, on the plan's object.
  static void semantic(const json::Json& plan, const Context& context, std::vector<PlanProblem>& into);
  // The end-screen link and cue rules, on the plan's stage object.
  static void semanticScenes(const json::Json& stage, std::vector<PlanProblem>& into);
};

}  // namespace qv
