/*
 * Answers questions about one snapshot or frame from its own stored values, without reading a
 * clock. Returned pointers refer into that object's deck or question list and last only while it
 * is unchanged.
 */
#include "Stage/StageFrame.h"

#include <algorithm>

namespace qv {

StageLook StageInputs::currentAppLook = StageLook::glass;

const Slide* StageInputs::slide() const {
  if (!deck) return nullptr;
  if (position.slide < 0 || position.slide >= static_cast<std::int64_t>(deck->slides.size())) return nullptr;
  return &deck->slides[static_cast<std::size_t>(position.slide)];
}

const QuestionFull* StageInputs::pinned() const {
  for (const auto& q : questions) {
    if (q.pinned) return &q;
  }
  return nullptr;
}

std::int64_t StageInputs::unanswered() const {
  return static_cast<std::int64_t>(std::count_if(questions.begin(), questions.end(), [](const QuestionFull& q) {
    return !q.answered;
  }));
}

std::optional<std::string> StageInputs::openPollID() const {
  if (pollOpen && poll) return poll->id;
  return std::nullopt;
}

// Stepping forward from the end returns the same position; without a deck this is false.
bool StageInputs::isLast() const { return deck && deck->step(position, 1) == position; }

// The named question comes first; if it has left the list, the pinned one, then the first
// unanswered. At exactly `until` the card is already gone.
const QuestionFull* StageFrame::blurbQuestion() const {
  const auto& blurb = runtime.blurb;
  if (!blurb) return nullptr;
  if (!(blurb->until > time)) return nullptr;
  if (blurb->questionID) {
    for (const auto& q : inputs.questions) {
      if (q.id == *blurb->questionID) return &q;
    }
  }
  if (const QuestionFull* p = inputs.pinned()) return p;
  for (const auto& q : inputs.questions) {
    if (!q.answered) return &q;
  }
  return nullptr;
}

double StageFrame::presence(Instant since, Instant until, double fade) const {
  const double a = secondsBetween(since, time);
  const double b = secondsBetween(time, until);
  if (!(a >= 0 && b > 0)) return 0;
  const double t1 = std::clamp(a / fade, 0.0, 1.0);
  const double t2 = std::clamp(b / fade, 0.0, 1.0);
  // With a fade of 0.5 s, 0.25 s after `since` gives t1 = 0.5 and a presence of 0.875.
  const auto ease = [](double t) { return 1 - (1 - t) * (1 - t) * (1 - t); };
  return std::min(ease(t1), ease(t2));
}

}  // namespace qv
