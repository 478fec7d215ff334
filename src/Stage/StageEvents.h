#pragma once

// Stage events between two input snapshots, the translation test of a question, and the pop-up
// gate that holds a question card back until it reads in the stage's language.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Stage/RuleEngine.h"
#include "Stage/StageFrame.h"

namespace qv {

namespace StageEvents {

// The events between `prev` (none: the first tick after a show opened) and `now` at `at`.
std::vector<StageEvent> between(const std::optional<StageInputs>& prev, const StageInputs& now, Instant at);

// Whether the question reads in `language` (its own language or a translation, bases compared).
bool isTranslated(const QuestionFull& question, const std::string& language);

}  // namespace StageEvents

// A pop-up waiting for its translation.
struct PendingBlurb {
  std::string questionID;
  double seconds = 0;
  Instant since;
  bool operator==(const PendingBlurb&) const = default;
};

// Holds a question card back until it is translated into the stage language, for at most
// `translationWait` seconds; the card then gets its full time from its release.
struct PopupGate {
  static constexpr double translationWait = 5.0;

  std::optional<PendingBlurb> pending;
  std::optional<Instant> passed;  // `since` of the last blurb let through

  // Runs both phases once on the engine's runtime; `trace` receives the log lines.
  void run(RuleEngine& engine, const StageInputs& inputs, const std::string& stageLanguage, Instant at,
           const std::function<void(const std::string&)>& trace);
};

}  // namespace qv
