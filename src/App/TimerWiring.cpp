// The live timer is a copy of the settings' plan taken while it is not running, so editing the
// plan mid-talk never disturbs the clock on the lectern.

#include "App/TimerWiring.h"

#include <algorithm>

#include "App/AppModel.h"
#include "App/HealthMonitor.h"
#include "QA/QnaWiring.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "UI/Panels/PanelWiring.h"

namespace qv {

void TimerWiring::startTimer() {
  TalkTimer next = m_.timer_.isRunning() ? m_.timer_ : m_.config_.talkPlan;
  const Instant now = m_.clock_();
  // Starting again restarts the talk from its first section, on the plan it already runs.
  if (!next.sections.empty()) {
    next.index = 0;
    next.talkStart = now;
    next.sectionStart = now;
    next.qaStart.reset();
    next.pausedAt.reset();
  }
  assignIfChanged(m_.timer_, std::move(next), &m_, &AppModel::timerChanged);
  m_.health_->timerStarted();
  m_.health_->startTicker();
  if (!m_.stageRunning()) m_.panelWiring_->showTimer();
}

void TimerWiring::stopTimer() {
  TalkTimer next = m_.timer_;
  next.talkStart.reset();
  next.sectionStart.reset();
  next.qaStart.reset();
  next.pausedAt.reset();
  next.index = 0;
  assignIfChanged(m_.timer_, std::move(next), &m_, &AppModel::timerChanged);
  removeAlerts({AlertCenter::Kind::overtime, AlertCenter::Kind::qaEnding});
  // A live session keeps its ticker for the health checks.
  if (!m_.isLive()) m_.health_->stopTicker();
}

void TimerWiring::togglePause() {
  const Instant now = m_.clock_();
  TalkTimer next = m_.timer_;
  if (next.isPaused()) {
    next.resume(now);
  } else {
    next.pause(now);
  }
  assignIfChanged(m_.timer_, std::move(next), &m_, &AppModel::timerChanged);
}

void TimerWiring::previousSection() { stepSection(&TalkTimer::previousSection); }

void TimerWiring::nextSection() { stepSection(&TalkTimer::nextSection); }

void TimerWiring::stepSection(void (TalkTimer::*step)(Instant)) {
  const Instant now = m_.clock_();
  TalkTimer next = m_.timer_;
  (next.*step)(now);
  assignIfChanged(m_.timer_, std::move(next), &m_, &AppModel::timerChanged);
  // Also when the step was ignored: the presenter has seen the over-time alert.
  removeAlerts({AlertCenter::Kind::overtime});
}

void TimerWiring::startQA() {
  const Instant now = m_.clock_();
  TalkTimer next = m_.timer_;
  next.startQA(now);
  assignIfChanged(m_.timer_, std::move(next), &m_, &AppModel::timerChanged);
  m_.health_->qaStarted();
  removeAlerts({AlertCenter::Kind::overtime});
  // The phones open Q&A whether or not the timer runs.
  m_.qnaWiring_->setSegment(true);
  if (!m_.stageRunning()) m_.qnaWiring_->showStagePanel();
}

void TimerWiring::endQA() {
  TalkTimer next = m_.timer_;
  next.qaStart.reset();
  assignIfChanged(m_.timer_, std::move(next), &m_, &AppModel::timerChanged);
  removeAlerts({AlertCenter::Kind::qaEnding});
  // The Q&A stage panel stays until the presenter closes it.
  m_.qnaWiring_->setSegment(false);
}

void TimerWiring::setAuto(bool on) {
  TalkTimer next = m_.timer_;
  next.autoAdvance = on;
  assignIfChanged(m_.timer_, std::move(next), &m_, &AppModel::timerChanged);
  m_.updateConfig([on](Config& c) { c.talkPlan.autoAdvance = on; });
}

void TimerWiring::planChanged() {
  // A running talk keeps its plan until the next start.
  if (m_.timer_.isRunning()) return;
  assignIfChanged(m_.timer_, m_.config_.talkPlan, &m_, &AppModel::timerChanged);
}

// One write of the alerts, and none when nothing of these kinds stands.
void TimerWiring::removeAlerts(std::initializer_list<AlertCenter::Kind> kinds) {
  AlertCenter next = m_.alerts_;
  const auto removed = std::erase_if(next.active, [&](const AlertCenter::Alert& a) {
    return std::find(kinds.begin(), kinds.end(), a.kind) != kinds.end();
  });
  if (removed == 0) return;
  m_.alerts_ = std::move(next);
  emit m_.alertsChanged();
}

}  // namespace qv
