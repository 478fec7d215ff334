#include "Prep/PlanFit.h"

#include <cstdlib>
#include <set>
#include <string>
#include <variant>

namespace qv {

namespace {

using json::Json;

// One step of a problem's path: a key or a list index.
using Step = std::variant<std::string, std::size_t>;

std::optional<std::vector<Step>> steps(const std::string& path) {
  std::vector<Step> out;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '.') {
      ++i;
      continue;
    }
    if (path[i] == '[') {
      const std::size_t close = path.find(']', i);
      if (close == std::string::npos) return std::nullopt;
      out.emplace_back(static_cast<std::size_t>(std::strtoull(path.substr(i + 1, close - i - 1).c_str(), nullptr, 10)));
      i = close + 1;
      continue;
    }
    const std::size_t end = path.find_first_of(".[", i);
    out.emplace_back(path.substr(i, end == std::string::npos ? std::string::npos : end - i));
    i = end == std::string::npos ? path.size() : end;
  }
  return out;
}

Json* at(Json& root, const std::vector<Step>& path, std::size_t count) {
  Json* node = &root;
  for (std::size_t i = 0; i < count; ++i) {
    if (const auto* key = std::get_if<std::string>(&path[i])) {
      if (!node->is_object() || !node->contains(*key)) return nullptr;
      node = &(*node)[*key];
    } else {
      const std::size_t index = std::get<std::size_t>(path[i]);
      if (!node->is_array() || index >= node->size()) return nullptr;
      node = &(*node)[index];
    }
  }
  return node;
}

bool erase(Json& root, const std::vector<Step>& path, std::size_t count) {
  if (count == 0) return false;
  Json* parent = at(root, path, count - 1);
  if (!parent) return false;
  if (const auto* key = std::get_if<std::string>(&path[count - 1])) {
    // The document's own tag and version are never left out.
    if (count == 1 && (*key == "format" || *key == "schema_version")) return false;
    return parent->is_object() && parent->erase(*key) > 0;
  }
  const std::size_t index = std::get<std::size_t>(path[count - 1]);
  if (!parent->is_array() || index >= parent->size()) return false;
  parent->erase(parent->begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// Mends one problem with the least removal; false when it cannot be mended.
bool mend(Json& root, const PlanProblem& problem) {
  const auto path = steps(problem.path);
  if (!path || path->empty()) return false;
  // A deck the checks refuse is no deck of the plan at all.
  if (const auto* first = std::get_if<std::string>(&path->front()); first && *first == "deck")
    return erase(root, *path, 1);
  // A list with more entries than a plan holds keeps its first ones.
  const std::string& said = problem.message;
  const std::size_t mostAt = said.find("; at most ");
  if (said.rfind("has ", 0) == 0 && mostAt != std::string::npos && said.ends_with(" allowed")) {
    if (Json* list = at(root, *path, path->size()); list && list->is_array()) {
      const std::size_t most = std::strtoul(said.c_str() + mostAt + 10, nullptr, 10);
      while (list->size() > most) list->erase(list->end() - 1);
      return true;
    }
  }
  // A list that holds a value twice keeps its first, compared as the checks compare; a repeat
  // not found is no reason to drop the whole list.
  if (said.rfind("contains ", 0) == 0 && said.ends_with(" twice")) {
    Json* list = at(root, *path, path->size());
    if (!list || !list->is_array()) return false;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (!seen.insert(PlanValidator::uniqueKey((*list)[i])).second) {
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    }
    return false;
  }
  const bool required = problem.message == "is required";
  std::size_t lastIndex = path->size();
  for (std::size_t i = path->size(); i-- > 0;)
    if (std::holds_alternative<std::size_t>((*path)[i])) {
      lastIndex = i;
      break;
    }
  const bool inEntry = lastIndex < path->size();
  // A field of a list entry goes alone unless the entry needs it; then the entry goes.
  if (inEntry && (required || lastIndex + 1 == path->size())) return erase(root, *path, lastIndex + 1);
  // A field the entry cannot do without (absent already, or refused again once absent).
  if (inEntry) return erase(root, *path, path->size()) || erase(root, *path, lastIndex + 1);
  if (required) return path->size() > 1 && erase(root, *path, path->size() - 1);
  return erase(root, *path, path->size());
}

}  // namespace

FittedPlan PlanFit::fit(const TalkPlan& plan, const PlanValidator::Context& context) {
  FittedPlan out{plan, {}};
  Json value;
  try {
    value = TalkPlan::encoder().value(plan);
  } catch (const std::exception&) {
    return out;
  }
  // One problem at a time: a removal moves the entries after it and may settle others.
  for (int round = 0; round < 1000; ++round) {
    const std::vector<PlanProblem> problems = PlanValidator::validate(value, context);
    if (problems.empty()) break;
    // What cannot be mended leaves the plan as it is, and nothing is said to be left out of it.
    if (!mend(value, problems.front())) return {plan, {}};
    out.leftOut.push_back(problems.front());
  }
  PlanParseResult parsed = TalkPlan::parse(value, context);
  if (parsed) out.plan = std::move(*parsed.plan);
  return out;
}

}  // namespace qv
