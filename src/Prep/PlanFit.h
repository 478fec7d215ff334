#pragma once

// The running talk as a plan file can hold it: what the app keeps but a plan refuses (an empty
// poll, an untitled talk, a deck or a language this computer no longer has) is left out, each
// omission said, so that what is exported imports back.

#include <vector>

#include "Prep/PlanProblem.h"
#include "Prep/PlanValidator.h"
#include "Prep/TalkPlan.h"

namespace qv {

struct FittedPlan {
  TalkPlan plan;
  std::vector<PlanProblem> leftOut;  // why each left-out part could not go in, in the checks' words
};

namespace PlanFit {
// The plan with every part the checks refuse taken out, the least that makes it whole: a field,
// else the list entry that holds it, else the section.
FittedPlan fit(const TalkPlan& plan, const PlanValidator::Context& context);
}  // namespace PlanFit

}  // namespace qv
