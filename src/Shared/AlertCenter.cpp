/*
 * Keeps the alert list ordered and folds bursts of questions into one entry, with question() going
 * through post() whenever a new alert is due.
 */
#include "Shared/AlertCenter.h"

#include <algorithm>

namespace qv {

AlertCenter::Alert AlertCenter::Alert::make(Kind kind, std::string message, Instant at, std::int64_t count) {
  Alert a;
  a.id = Uuid::random();
  a.kind = kind;
  a.message = std::move(message);
  a.at = at;
  a.count = count;
  return a;
}

AlertCenter::Alert AlertCenter::post(Alert alert) {
  if (alert.kind != Kind::problem) {
    std::erase_if(active, [&](const Alert& a) { return a.kind == alert.kind; });
  }
  active.push_back(alert);
  // Stability keeps problems in posting order: with problem A and a questions alert standing,
  // posting problem B gives A, B, questions.
  std::stable_sort(active.begin(), active.end(),
                   [](const Alert& a, const Alert& b) { return static_cast<int>(a.kind) > static_cast<int>(b.kind); });
  return alert;
}

std::optional<AlertCenter::Alert> AlertCenter::question(Instant now) {
  ++pendingQuestions;
  // Folding does not move the window's start. Questions at 0, 5 and 19 seconds make "3 new
  // questions"; one at exactly 20 starts a new alert with count 1.
  if (lastQuestionAlert && secondsBetween(*lastQuestionAlert, now) < questionWindow) {
    auto it = std::find_if(active.rbegin(), active.rend(), [](const Alert& a) { return a.kind == Kind::questions; });
    if (it != active.rend()) {
      it->count = pendingQuestions;
      it->message = questionText(pendingQuestions);
    }
    return std::nullopt;
  }
  lastQuestionAlert = now;
  pendingQuestions = 1;
  return post(Alert::make(Kind::questions, questionText(1), now, 1));
}

std::string AlertCenter::questionText(std::int64_t count) {
  if (count == 1) return "New question";
  return std::to_string(count) + " new questions";
}

std::optional<AlertCenter::Kind> alertKindFromRaw(int raw) {
  // Relies on the kinds running from 0 without gaps up to problem: 4 is accepted, -1 and 5 are
  // not.
  if (raw < 0 || raw > static_cast<int>(AlertCenter::Kind::problem)) return std::nullopt;
  return static_cast<AlertCenter::Kind>(raw);
}

}  // namespace qv
