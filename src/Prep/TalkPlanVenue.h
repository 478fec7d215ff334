#pragma once

// Where a prepared talk takes place: the venue block of a talk plan, also kept by the settings.

#include <optional>
#include <string>
#include <tuple>

#include "Prep/PlanEquality.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct TalkPlanVenue {
  std::optional<std::string> name;
  std::optional<std::string> address;
  std::optional<std::string> room;

  auto fields() const { return std::tie(name, address, room); }
  // Texts compare under canonical equivalence, as in the rest of the plan.
  bool operator==(const TalkPlanVenue& o) const { return plan::same(fields(), o.fields()); }
};

QV_JSON_DECLARE(TalkPlanVenue);

}  // namespace qv
