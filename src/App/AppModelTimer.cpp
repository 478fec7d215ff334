// The talk timer and the Q&A segment: start, stop, pause, section steps, Q&A in and out, automatic
// advance and the plan. The live timer is a copy of the settings' plan taken while it is not
// running, so editing the plan mid-talk never disturbs the clock on the lectern.

#include <algorithm>

#include "AppModel.h"
#include "QA/QnaWiring.h"
#include "Shared/Foundation/AssignIfChanged.h"

namespace qv {

void AppModel::startTimer() {
  TalkTimer next = timer_.isRunning() ? timer_ : config_.talkPlan;
  const Instant now = clock_();
  // Starting again restarts the talk from its first section, on the plan it already runs.
  if (!next.sections.empty()) {
    next.index = 0;
    next.talkStart = now;
    next.sectionStart = now;
    next.qaStart.reset();
    next.pausedAt.reset();
  }
  assignIfChanged(timer_, std::move(next), this, &AppModel::timerChanged);
  health_->timerStarted();
  startTicker();
  if (!stageRunning()) panelsShowTimer();
}

void AppModel::stopTimer() {
  TalkTimer next = timer_;
  next.talkStart.reset();
  next.sectionStart.reset();
  next.qaStart.reset();
  next.pausedAt.reset();
  next.index = 0;
  assignIfChanged(timer_, std::move(next), this, &AppModel::timerChanged);
  removeAlerts({AlertCenter::Kind::overtime, AlertCenter::Kind::qaEnding});
  // A live session keeps its ticker for the health checks.
  if (!isLive()) stopTicker();
}

void AppModel::togglePause() {
  const Instant now = clock_();
  TalkTimer next = timer_;
  if (next.isPaused()) {
    next.resume(now);
  } else {
    next.pause(now);
  }
  assignIfChanged(timer_, std::move(next), this, &AppModel::timerChanged);
}

void AppModel::previousSection() { stepSection(&TalkTimer::previousSection); }

void AppModel::nextSection() { stepSection(&TalkTimer::nextSection); }

void AppModel::stepSection(void (TalkTimer::*step)(Instant)) {
  const Instant now = clock_();
  TalkTimer next = timer_;
  (next.*step)(now);
  assignIfChanged(timer_, std::move(next), this, &AppModel::timerChanged);
  // Also when the step was ignored: the presenter has seen the over-time alert.
  removeAlerts({AlertCenter::Kind::overtime});
}

void AppModel::startQA() {
  const Instant now = clock_();
  TalkTimer next = timer_;
  next.startQA(now);
  assignIfChanged(timer_, std::move(next), this, &AppModel::timerChanged);
  health_->qaStarted();
  removeAlerts({AlertCenter::Kind::overtime});
  // The phones open Q&A whether or not the timer runs.
  qnaWiring_->setSegment(true);
  if (!stageRunning()) qnaWiring_->showStagePanel();
}

void AppModel::endQA() {
  TalkTimer next = timer_;
  next.qaStart.reset();
  assignIfChanged(timer_, std::move(next), this, &AppModel::timerChanged);
  removeAlerts({AlertCenter::Kind::qaEnding});
  // The Q&A stage panel stays until the presenter closes it.
  qnaWiring_->setSegment(false);
}

void AppModel::setAuto(bool on) {
  TalkTimer next = timer_;
  next.autoAdvance = on;
  assignIfChanged(timer_, std::move(next), this, &AppModel::timerChanged);
  updateConfig([on](Config& c) { c.talkPlan.autoAdvance = on; });
}

void AppModel::planChanged() {
  // A running talk keeps its plan until the next start.
  if (timer_.isRunning()) return;
  assignIfChanged(timer_, config_.talkPlan, this, &AppModel::timerChanged);
}

// One write of the alerts, and none when nothing of these kinds stands.
void AppModel::removeAlerts(std::initializer_list<AlertCenter::Kind> kinds) {
  AlertCenter next = alerts_;
  const auto removed = std::erase_if(next.active, [&](const AlertCenter::Alert& a) {
    return std::find(kinds.begin(), kinds.end(), a.kind) != kinds.end();
  });
  if (removed == 0) return;
  alerts_ = std::move(next);
  emit alertsChanged();
}

void AppModel::dismissAlert(const Uuid& id) {
  AlertCenter next = alerts_;
  if (std::erase_if(next.active, [&](const AlertCenter::Alert& a) { return a.id == id; }) == 0) return;
  alerts_ = std::move(next);
  emit alertsChanged();
}

}  // namespace qv
