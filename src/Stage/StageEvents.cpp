/*
 * Turns two successive snapshots of the stage inputs into a list of events, and holds back a
 * question pop-up until its translation is there. The comparison keeps no state of its own, so the
 * caller supplies the previous snapshot. The gate does keep state between runs: the pop-up it is
 * holding and the start time of the last one it let through. It acts by removing and restoring the
 * pop-up in the rule engine's runtime.
 */
#include "Stage/StageEvents.h"

#include <unordered_set>

#include "Shared/Language/Lang.h"

namespace qv {

namespace StageEvents {

std::vector<StageEvent> between(const std::optional<StageInputs>& prev, const StageInputs& now, Instant at) {
  std::vector<StageEvent> out;
  const TalkTimer& timer = now.timer;
  const bool running = timer.isRunning();

  // Time and Clock are sent on each call, changed or not. Fields without a running timer or a
  // start stay unset.
  StageEvent::Time time;
  if (running) time.remaining = timer.remaining(at);
  if (timer.talkStart) time.elapsed = secondsBetween(*timer.talkStart, at);
  out.emplace_back(time);

  StageEvent::Clock clock;
  // A start that still lies ahead reads as zero, not as a negative time.
  if (now.liveStart) clock.live = std::max(0.0, secondsBetween(*now.liveStart, at));
  if (running) {
    if (timer.isQA()) {
      // Time spent in Q&A: 10 minutes with 540 seconds left gives 60. The key -1 stands in for a
      // section index.
      clock.segment = timer.qaMinutes * 60 - timer.remaining(at);
      clock.segmentKey = -1;
    } else {
      clock.segment = timer.sectionElapsed(at);
      clock.segmentKey = timer.index;
    }
  }
  out.emplace_back(clock);

  // The first snapshot reports only the slide and an open Q&A; questions already present are not
  // announced as new.
  if (!prev) {
    out.emplace_back(StageEvent::Slide{now.position.slide, now.isLast()});
    if (now.qaOpen()) out.emplace_back(StageEvent::QaSegment{true});
    return out;
  }

  std::unordered_set<std::string> before;
  before.reserve(prev->questions.size());
  for (const auto& q : prev->questions) before.insert(q.id);
  for (const auto& q : now.questions) {
    if (!before.count(q.id)) out.emplace_back(StageEvent::QuestionNew{q.id});
  }

  // Reports a new or different pin; removing the pin produces no event.
  if (const QuestionFull* pin = now.pinned()) {
    const QuestionFull* old = prev->pinned();
    if (!old || old->id != pin->id) out.emplace_back(StageEvent::QuestionPinned{pin->id});
  }
  if (now.unanswered() != prev->unanswered()) out.emplace_back(StageEvent::Unanswered{now.unanswered()});
  if (now.qaOpen() != prev->qaOpen()) out.emplace_back(StageEvent::QaSegment{now.qaOpen()});

  // Another deck counts as a slide change even if the slide number stays the same.
  const bool deckChanged = now.deck.has_value() != prev->deck.has_value() ||
                           (now.deck && prev->deck && now.deck->id != prev->deck->id);
  if (now.position.slide != prev->position.slide || deckChanged) {
    out.emplace_back(StageEvent::Slide{now.position.slide, now.isLast()});
  }
  // Also fires when the timer starts again in the same section.
  if (running && (!prev->timer.isRunning() || prev->timer.index != timer.index)) {
    out.emplace_back(StageEvent::Section{timer.index});
  }

  const auto openNow = now.openPollID();
  const auto openBefore = prev->openPollID();
  // Going straight from one poll to another yields the opening first, then the closing.
  if (openNow && openNow != openBefore) out.emplace_back(StageEvent::PollOpened{*openNow});
  if (openBefore && openNow != openBefore) out.emplace_back(StageEvent::PollClosed{*openBefore});
  if (now.tally && (!prev->tally || prev->tally->total != now.tally->total)) {
    out.emplace_back(StageEvent::PollVotes{now.tally->total});
  }
  return out;
}

// An unknown original language counts as translated, so nothing waits for it. Otherwise a text
// whose code shares the base language is enough.
bool isTranslated(const QuestionFull& question, const std::string& language) {
  if (question.originalLang.empty()) return true;
  const std::string target = Lang::base(language);
  if (Lang::base(question.originalLang) == target) return true;
  if (question.texts.count(language)) return true;
  for (const auto& [code, text] : question.texts) {
    if (Lang::base(code) == target) return true;
  }
  return false;
}

}  // namespace StageEvents

namespace {

const QuestionFull* findQuestion(const StageInputs& inputs, const std::string& id) {
  for (const auto& q : inputs.questions) {
    if (q.id == id) return &q;
  }
  return nullptr;
}

}  // namespace

void PopupGate::run(RuleEngine& engine, const StageInputs& inputs, const std::string& language, Instant at,
                    const std::function<void(const std::string&)>& trace) {
  StageRuntime& runtime = engine.runtime;
  // Skips a pop-up already let through, recognised by its start time.
  if (runtime.blurb && runtime.blurb->since != passed) {
    const StageBlurb blurb = *runtime.blurb;
    // Without an explicit id the pinned question is checked, then the first unanswered one.
    std::optional<std::string> id = blurb.questionID;
    if (!id) {
      if (const QuestionFull* p = inputs.pinned()) {
        id = p->id;
      } else {
        for (const auto& q : inputs.questions) {
          if (!q.answered) {
            id = q.id;
            break;
          }
        }
      }
    }
    const QuestionFull* question = id ? findQuestion(inputs, *id) : nullptr;
    if (!question || StageEvents::isTranslated(*question, language)) {
      passed = blurb.since;
    } else {
      // Keeps the duration, not the end. A pop-up set for 100 to 108 and released at 103 runs
      // until 111.
      pending = PendingBlurb{*id, secondsBetween(blurb.since, blurb.until), at};
      runtime.blurb.reset();
      if (trace) trace("stage: Q&A pop-up waits for the " + language + " translation of " + *id);
    }
  }

  if (!pending) return;
  // A copy, because the trace below reads it after pending is reset.
  const PendingBlurb waiting = *pending;
  const QuestionFull* question = findQuestion(inputs, waiting.questionID);
  if (!question) {
    pending.reset();
    return;
  }
  // Only an explicit hidden entry drops the waiting pop-up; a missing entry does not.
  if (auto it = runtime.visibility.find(StageElement::qaBlurb); it != runtime.visibility.end() && !it->second) {
    pending.reset();
    return;
  }
  const bool translated = StageEvents::isTranslated(*question, language);
  if (translated || secondsBetween(waiting.since, at) >= translationWait) {
    runtime.blurb = StageBlurb{waiting.questionID, at, addSeconds(at, waiting.seconds)};
    // Must equal the new pop-up's start, or the next run would examine it again and could withdraw
    // it.
    passed = at;
    pending.reset();
    if (trace) {
      trace(translated ? "stage: Q&A pop-up " + waiting.questionID + " translated, on the program"
                       : "stage: Q&A pop-up " + waiting.questionID + " not translated after " +
                             std::to_string(static_cast<long long>(translationWait)) + " s, showing the original");
    }
  }
}

}  // namespace qv
