#pragma once

// A draft plan as a list of field changes against the current setup, for the presenter's
// review and for the agent that submitted it. One entry for every leaf the draft sets, also
// where it already matches; callers tell changes from matches. Pure; any thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Prep/TalkPlan.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct PlanDiff {
  struct Field {
    std::string path;   // "talk.title"; a whole list is one leaf
    std::string value;  // rendered
    bool operator==(const Field&) const = default;
  };

  struct Change {
    std::string path;
    std::string label;
    std::string section;
    std::optional<std::string> current;  // absent: the current plan has no value there
    std::string proposed;
    bool operator==(const Change&) const = default;
  };

  // A plan's leaves kept from one version of it to the next (an agent's draft, the running
  // talk): a section (talk, polls, …) equal to the last version's, as the plan compares (texts
  // under canonical equivalence), is not rendered again, so a small update costs little.
  class KeptLeaves {
   public:
    // The same leaves as flatten(plan.jsonObject()), in the same order.
    const std::vector<Field>& of(const TalkPlan& plan);

   private:
    std::optional<TalkPlan> last_;
    std::vector<std::vector<Field>> sections_;
    std::vector<Field> all_;
  };

  static std::vector<Change> diff(const TalkPlan& draft, const TalkPlan& current);
  // The same, from the two plans' leaves.
  static std::vector<Change> diff(const std::vector<Field>& draft, const std::vector<Field>& current);
  static std::vector<Field> flatten(const json::Json& value, const std::string& prefix = "");
  static std::string render(const json::Json& value);
  static std::string section(const std::string& path);
  static const std::map<std::string, std::string>& labels();
};

}  // namespace qv
