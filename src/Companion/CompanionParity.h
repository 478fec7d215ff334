#pragma once

// The application model as phones see and drive it: the question list, prepared and live polls,
// the timer summary and the slide mirror, and the fifteen operations remote commands act through.
// Reads and drives the model only through its public members; keeps no state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Shared/Companion/CompanionRecords.h"
#include "Shared/Slides/SlideDeck.h"

namespace qv {

class AppModel;
struct QuestionFull;

namespace CompanionParity {

using Outcome = std::pair<bool, std::optional<std::string>>;

inline constexpr std::size_t maxQuestions = 40;

std::string presenterText(const AppModel& model, const QuestionFull& question);
std::vector<companion::CompanionQuestion> questions(const AppModel& model);
std::vector<companion::CompanionPoll> preparedPolls(const AppModel& model);
std::optional<companion::CompanionLivePoll> livePoll(const AppModel& model);
std::string timerSummary(const AppModel& model);
// The JPEG of a slide at a build step; none: no picture.
using SlidePicture = std::function<std::optional<std::string>(const Slide& slide, std::int64_t frame)>;

// Position, titles, notes, the next step and the two pictures of the live deck; none without a
// slide there.
std::optional<companion::SlideMirror> slideMirror(AppModel& model, const SlidePicture& picture = {});

bool openPoll(AppModel& model, const std::optional<std::string>& id);
bool closePoll(AppModel& model);
Outcome moderate(AppModel& model, const std::string& questionId, companion::CompanionQuestionAction action);
Outcome reply(AppModel& model, const std::string& questionId, const std::string& text);

// One remote command carried out on the model: (ok, the note shown on the phone).
QCoro::Task<Outcome> apply(const companion::RemoteCommand& command, AppModel& model);

}  // namespace CompanionParity
}  // namespace qv
