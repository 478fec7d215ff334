#include "Polls/PollDraft.h"

#include <set>

#include "Shared/Foundation/Text.h"

namespace qv {

bool PollDraft::isValid() const {
  if (trimmedWhitespaceAndNewlines(question).empty()) return false;
  if (!hasOptions(kind)) return true;
  const std::vector<std::string> clean = cleanOptions();
  if (clean.size() < 2 || clean.size() > 5) return false;
  std::set<std::string> distinct;
  for (const std::string& option : clean) distinct.insert(lowercased(option));
  return distinct.size() == clean.size();
}

std::vector<std::string> PollDraft::cleanOptions() const {
  std::vector<std::string> clean;
  for (const std::string& option : options) {
    std::string trimmed = trimmedWhitespaceAndNewlines(option);
    if (!trimmed.empty()) clean.push_back(std::move(trimmed));
  }
  return clean;
}

PollDraft PollDraft::quick(std::string question, const std::vector<std::string>& options) {
  PollDraft draft;
  draft.question = std::move(question);
  for (const std::string& option : options) {
    std::string trimmed(trimHorizontalSpace(option));
    if (!trimmed.empty()) draft.options.push_back(std::move(trimmed));
  }
  if (draft.options.size() < 2) draft.options = {"Yes", "No"};
  return draft;
}

void to_json(json::Json& j, const PollDraft& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("id", v.id.string());
  w.put("kind", v.kind);
  w.put("question", v.question);
  w.put("options", v.options);
  w.opt("maxChoices", v.maxChoices);
  w.put("duration", v.duration);
}

void from_json(const json::Json& j, PollDraft& v) {
  json::Reader r(j);
  PollDraft d;
  // Each key falls back alone; an id that is no UUID gets the fresh one.
  r.tol("id", d.id);
  r.tol("kind", d.kind);
  r.tol("question", d.question);
  r.tol("options", d.options);
  std::int64_t maxChoices = 0;
  if (r.tol("maxChoices", maxChoices)) d.maxChoices = maxChoices;
  r.tol("duration", d.duration);
  v = std::move(d);
}

}  // namespace qv
