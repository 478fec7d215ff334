/*
 * Checks, cleans and builds poll drafts, and ties their fields to JSON keys. Validity is judged on
 * a trimmed copy of the options, so checking leaves the draft's text as it was typed.
 */
#include "Polls/PollDraft.h"

#include <set>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"

namespace qv {

bool PollDraft::isValid() const {
  if (trimmedWhitespaceAndNewlines(question).empty()) return false;
  // A kind without options needs only its question.
  if (!hasOptions(kind)) return true;
  const std::vector<std::string> clean = cleanOptions();
  if (clean.size() < 2 || clean.size() > 5) return false;
  std::set<std::string> distinct;
  // Case does not tell options apart: "Tea" and " tea " leave one entry for two options, so the
  // draft is invalid.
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
  // Too few usable options replace the whole list: {"Tea", " "} becomes Yes and No.
  if (draft.options.size() < 2) draft.options = {"Yes", "No"};
  return draft;
}

// Each key falls back alone; an id that is no UUID gets the fresh one.
QV_JSON_FRESH_CODING(PollDraft,
    tol("id", &R::id),
    tol("kind", &R::kind),
    tol("question", &R::question),
    tol("options", &R::options),
    tol("maxChoices", &R::maxChoices),
    tol("duration", &R::duration))

}  // namespace qv
