/*
 * Feeds a live talk with numbered test captions and pin requests while the caption hook is on.
 * StreamModel's browser tick calls e2eTick after the layout message and before it builds the
 * state.
 */
#include "Stage/Stream/StreamE2E.h"

#include <algorithm>
#include <cmath>

#include "App/AppModel.h"
#include "Captions/CaptionPipeline.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayClient.h"
#include "Stage/Stream/StreamModel.h"

namespace qv {

std::optional<std::string> StreamE2E::pinTarget(const std::vector<QuestionFull>& questions) {
  if (std::any_of(questions.begin(), questions.end(), [](const QuestionFull& q) { return q.pinned; }))
    return std::nullopt;
  const auto open =
      std::find_if(questions.begin(), questions.end(), [](const QuestionFull& q) { return !q.answered && !q.hidden; });
  if (open == questions.end()) return std::nullopt;
  return open->id;
}

bool StreamE2E::mayAskPin(const std::string& questionID, Instant now) {
  auto it = asked_.find(questionID);
  // A clock set back lets the request through instead of blocking it until the old time returns.
  // At 0.4 s after the last request the answer is false; at 1.0 s it is true and the new time is
  // kept.
  if (it != asked_.end() && (now - it->second).count() < pinIntervalSeconds && now >= it->second) return false;
  asked_[questionID] = now;
  return true;
}

void StreamModel::e2eTick(AppModel& m, Instant at) {
  if (!e2e_ || !m.isLive()) return;
  const auto second = static_cast<std::int64_t>(std::trunc(secondsSince1970(at)));
  const auto& lines = m.lines();
  // The line's id is the whole second, so several ticks at 200 ms within one second append a
  // single caption.
  if (lines.empty() || lines.back().id != second) {
    const std::string k = std::to_string(lines.size() + 1);
    m.captions().appendLine(TranscriptLine{second, "Stream caption " + k, true, {{"es", "Subt\u00EDtulo " + k}}});
  }
  const std::optional<std::string> target = StreamE2E::pinTarget(m.questions());
  if (!target || !m.relay() || !e2ePins_.mayAskPin(*target, at)) return;
  m.relay()->send(PresenterMessage{PresenterMessage::QuestionModerate{*target, std::nullopt, true, std::nullopt}});
}

}  // namespace qv
