/*
 * Watches a running talk at each timer tick, posting alerts when something goes wrong and
 * withdrawing them when it clears. A tick takes copies of the timer and the alerts from the
 * collaborators, changes them, and hands each back only if it changed. noteLevel runs between
 * ticks and leaves the times that checkHealth later compares with now_. fix runs a repair as a
 * coroutine and then removes the alert it was started for.
 */
#include "HealthMonitor.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace qv {

namespace {

// So early that gaps measured from it are huge. Before the first level arrives, the silent
// microphone test can therefore hold, while the stalled captions test, which needs recent sound,
// cannot.
const Instant distantPastHealthMonitor = instantFromSecondsSince1970(-62'135'596'800.0);

// The message text is what identifies a problem, so posting and withdrawing must use the same
// constant.
bool hasProblem(const AlertCenter& alerts, const std::string& message) {
  return std::any_of(alerts.active.begin(), alerts.active.end(), [&](const AlertCenter::Alert& a) {
    return a.kind == AlertCenter::Kind::problem && a.message == message;
  });
}

}  // namespace

HealthMonitor::HealthMonitor(Collaborators collaborators, QObject* parent)
    : QObject(parent), c_(std::move(collaborators)), lastLevelAt_(distantPastHealthMonitor), lastLoudAt_(distantPastHealthMonitor) {
  // The clock is called without a test elsewhere, so it must not stay empty.
  if (!c_.clock) c_.clock = systemClock();
  now_ = c_.clock();
}

HealthMonitor::~HealthMonitor() = default;

void HealthMonitor::startTicker() {
  if (ticker_) return;
  ticker_ = new QTimer(this);
  ticker_->setInterval(tickInterval);
  connect(ticker_, &QTimer::timeout, this, &HealthMonitor::tick);
  ticker_->start();
}

void HealthMonitor::stopTicker() {
  if (!ticker_) return;
  ticker_->stop();
  // Deferred deletion allows stopping from within the timer's own timeout; the null pointer then
  // lets startTicker make a new one.
  ticker_->deleteLater();
  ticker_ = nullptr;
}

bool HealthMonitor::isTicking() const { return ticker_ != nullptr; }

// Forgets the last talk's phase and warning, so that both alerts can be posted again for the next
// one.
void HealthMonitor::timerStarted() {
  lastPhase_ = TalkTimer::Phase::idle;
  qaEndingPosted_ = false;
}

void HealthMonitor::tick() {
  // One instant serves the whole tick, so the checks don't disagree about the time.
  now_ = c_.clock();
  if (c_.setNow) c_.setNow(now_);
  const Snapshot s = c_.snapshot ? c_.snapshot() : Snapshot{};
  AlertCenter alerts = c_.alerts ? c_.alerts() : AlertCenter{};
  bool alertsChanged = false;

  if (c_.timer) {
    TalkTimer timer = c_.timer();
    const TalkTimer before = timer;
    if (timer.tick(now_)) {
      // Old overtime alerts go before the phase is examined, so one posted below in this same tick
      // stays.
      const auto removed = std::erase_if(alerts.active, [](const AlertCenter::Alert& a) {
        return a.kind == AlertCenter::Kind::overtime;
      });
      alertsChanged = alertsChanged || removed > 0;
    }
    if (c_.deckTick) c_.deckTick(now_, timer.isRunning() && !timer.isPaused() && !timer.isQA());
    const TalkTimer::Phase phase = timer.phase(now_);
    // Acts on the change of phase only: a section that stays red is announced once, not at each
    // tick.
    if (phase != lastPhase_) {
      if (phase == TalkTimer::Phase::red && !timer.isQA() && timer.currentSection()) {
        alerts.post(AlertCenter::Alert::make(AlertCenter::Kind::overtime, timer.currentSection()->name + " is over time",
                                             now_));
        alertsChanged = true;
      }
      // Stored even when nothing was posted, so turning red during Q&A raises no late alert.
      lastPhase_ = phase;
    }
    // Posted once until timerStarted resets the flag. If the warning is switched on with 45 left,
    // the next tick still posts it.
    if (timer.isQA() && s.qaEndingWarning && !qaEndingPosted_ && timer.remaining(now_) <= 60) {
      qaEndingPosted_ = true;
      alerts.post(AlertCenter::Alert::make(AlertCenter::Kind::qaEnding, qaEndingMessage, now_));
      alertsChanged = true;
    }
    // The comparison with the earlier copy spares the model an update when the tick changed
    // nothing.
    if (!(timer == before) && c_.setTimer) c_.setTimer(std::move(timer));
  }

  checkHealth(s, alerts, alertsChanged);
  if (alertsChanged && c_.setAlerts) c_.setAlerts(std::move(alerts));
}

// Levels fall in three bands: 0.001 starts or continues a quiet spell, 0.01 ends it without
// counting as loud, and 0.05 ends it and counts as loud.
void HealthMonitor::noteLevel(float level) {
  if (c_.setLevel) c_.setLevel(level);
  const Instant t = c_.clock();
  lastLevelAt_ = t;
  if (level > 0.02f) lastLoudAt_ = t;
  if (level < 0.002f) {
    // Only the first quiet level sets the time, so the spell's length keeps growing.
    if (!quietSince_) quietSince_ = t;
  } else {
    quietSince_.reset();
  }
}

void HealthMonitor::checkHealth(const Snapshot& s, AlertCenter& alerts, bool& changed) {
  const auto gap = [&](Instant since) { return secondsBetween(since, now_); };

  // Either no levels arrive at all or they arrive but stay quiet, for over 10 seconds; the same
  // grace applies after transcription starts.
  problem(alerts, micSilent,
          s.isTranscribing && gap(s.transcribingSince) > 10 &&
              (gap(lastLevelAt_) > 10 || (quietSince_ && gap(*quietSince_) > 10)),
          changed);
  // Needs sound within the last 30 seconds, so a speaker's pause is not taken for stalled
  // captions.
  problem(alerts, captionsStalled,
          s.isTranscribing && gap(s.transcribingSince) > 30 && gap(lastLoudAt_) < 30 && gap(s.lastCaptionAt) > 30,
          changed);

  if (s.isLive && !s.relayConnected) {
    // Keeps the first tick that saw the relay down: seen at 100, the alert comes at a tick after
    // 105. A reconnection in between starts the count anew.
    if (!relayDownSince_) relayDownSince_ = now_;
  } else {
    relayDownSince_.reset();
  }
  problem(alerts, relayDisconnected, relayDownSince_ && gap(*relayDownSince_) > 5, changed);

  problem(alerts, noPhone,
          s.localLink && s.attendees == 0 && s.sessionStartedAt && gap(*s.sessionStartedAt) > 180, changed);
  problem(alerts, linkDown, s.tunnelFailed && s.publicLink, changed);
}

// Acts only when the alert and the condition disagree, so a lasting problem is posted once. An
// alert taken out of `active` while its condition holds returns at the next check. `changed` is
// set but never cleared, so it gathers the results of several calls.
void HealthMonitor::problem(AlertCenter& alerts, const std::string& message, bool holds, bool& changed) {
  const bool standing = hasProblem(alerts, message);
  if (standing && !holds) {
    std::erase_if(alerts.active, [&](const AlertCenter::Alert& a) {
      return a.kind == AlertCenter::Kind::problem && a.message == message;
    });
    changed = true;
  } else if (!standing && holds) {
    alerts.post(AlertCenter::Alert::make(AlertCenter::Kind::problem, message, now_));
    changed = true;
  }
}

// For problems reported outside the tick. It asks the clock directly, since now_ is only as fresh
// as the last tick, and an active alert of any kind with this text prevents a second one.
void HealthMonitor::problemOnce(const std::string& message) {
  AlertCenter alerts = c_.alerts ? c_.alerts() : AlertCenter{};
  if (std::any_of(alerts.active.begin(), alerts.active.end(),
                  [&](const AlertCenter::Alert& a) { return a.message == message; }))
    return;
  alerts.post(AlertCenter::Alert::make(AlertCenter::Kind::problem, message, c_.clock()));
  if (c_.setAlerts) c_.setAlerts(std::move(alerts));
}

bool HealthMonitor::canFix(const AlertCenter::Alert& alert) const {
  const std::string& m = alert.message;
  if (m == micSilent || m == captionsStalled || m == linkDown) return true;
  // A custom relay can't be reconnected from here; without a snapshot function the relay counts as
  // not custom.
  if (m == relayDisconnected) return !(c_.snapshot && c_.snapshot().customRelay);
  return false;
}

void HealthMonitor::setHeld(bool held) {
  if (held_ == held) return;
  const bool before = fixing();
  held_ = held;
  // Signals only when the combined result differs, so a hold that changes nothing visible stays
  // silent.
  if (fixing() != before) emit fixingChanged();
}

QCoro::Task<void> HealthMonitor::fix(AlertCenter::Alert alert) {
  // The monitor may be destroyed while a repair is awaited; this guard is tested before members
  // are touched again. The alert is taken by value so that it, and `m` which refers to it, survive
  // the wait.
  QPointer<HealthMonitor> self(this);
  if (fixing()) co_return;
  fixing_ = true;
  emit fixingChanged();
  const std::string& m = alert.message;
  bool repaired = true;
  if (m == micSilent || m == captionsStalled) {
    if (c_.restartTranscription) co_await c_.restartTranscription();
  } else if (m == linkDown && c_.remakeLink) {
    // Without a remakeLink function, a failed link falls to the reconnect branch below.
    repaired = co_await c_.remakeLink();
  } else if (m == relayDisconnected || m == linkDown) {
    if (c_.reconnect) repaired = co_await c_.reconnect();
  }
  if (!self) co_return;
  fixing_ = false;
  if (!held_) emit fixingChanged();
  // A repair that did not run leaves the problem where it was: its alert and Fix stay.
  if (!repaired || !c_.alerts || !c_.setAlerts) co_return;
  // Fetched anew, since ticks may have changed the alerts during the wait. Matching by id leaves a
  // newer alert with the same text in place, and a problem that persists is posted again by the
  // next check.
  AlertCenter alerts = c_.alerts();
  if (std::erase_if(alerts.active, [&](const AlertCenter::Alert& a) { return a.id == alert.id; }) > 0)
    c_.setAlerts(std::move(alerts));
}

}  // namespace qv
