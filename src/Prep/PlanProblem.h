#pragma once

// What the plan checks report: one problem at a path, and the error of a rejected plan.

#include <string>
#include <vector>

namespace qv {

struct PlanProblem {
  std::string path;     // "timer.segments[0].minutes"; empty for the document as a whole
  std::string message;  // what is wrong, in English
  bool operator==(const PlanProblem&) const = default;

  // The message alone at the root, else "path: message".
  std::string description() const;
};

struct PlanValidationError {
  std::vector<PlanProblem> problems;  // in the order they were found
  bool operator==(const PlanValidationError&) const = default;

  // "The plan has N problem(s):" and one "- " line per problem.
  std::string errorDescription() const;
};

}  // namespace qv
