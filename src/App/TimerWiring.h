#pragma once

// The application model's side of the talk timer and the Q&A segment: start, stop, pause,
// section steps, Q&A in and out, automatic advance and the plan. Each operation takes the current
// time once and writes the model's `timer` and `alerts` once at most; the 0.5 s ticker that
// advances the timer is the health monitor's.

#include <initializer_list>

#include "App/FeatureWiring.h"
#include "Shared/AlertCenter.h"
#include "Shared/TalkTimer.h"

namespace qv {

class TimerWiring : public FeatureWiring {
 public:
  explicit TimerWiring(AppModel& model) : FeatureWiring(model) {}

  void startTimer();   // (re)starts the talk at its first section on the current plan
  void stopTimer();    // back to the plan, timer alerts cleared; the ticker stops outside a session
  void togglePause();
  void previousSection();
  void nextSection();
  void startQA();      // also opens Q&A on the phones, whether or not the timer runs
  void endQA();        // also closes Q&A on the phones
  void setAuto(bool on);  // in the live timer and in the settings' plan
  void planChanged();  // the settings' plan into the timer, unless it runs

 private:
  void stepSection(void (TalkTimer::*step)(Instant));
  void removeAlerts(std::initializer_list<AlertCenter::Kind> kinds);
};

}  // namespace qv
