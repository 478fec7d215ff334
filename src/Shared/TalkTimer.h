#pragma once

// The presenter's section timer: the talk plan (timed sections, Q&A length, automatic
// advance, amber threshold) and the run state of a live talk in one value.
//
// It never reads the clock: every reading and change takes the current instant, so the same
// calls with the same instants always give the same results. Durations and results are seconds;
// planned lengths are minutes (fractions allowed).
//
// There is no start or stop: the owner starts a talk on a copy of the plan by setting `index`
// to 0, `talkStart` and `sectionStart` to the start instant and clearing `qaStart` and
// `pausedAt` (only when there is at least one section), and stops it by replacing the value
// with a fresh copy of the plan.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"

namespace qv {

struct TalkTimer {
  struct Section {
    Uuid id;
    std::string name;
    double minutes = 0;

    Section();  // a fresh random id, no name, 0 minutes
    Section(std::string name, double minutes);
    Section(Uuid id, std::string name, double minutes);
    bool operator==(const Section&) const = default;
  };

  enum class Phase { idle, neutral, amber, red };

  // Seconds left at or below which the phase turns amber when `amberLeft` is absent.
  static constexpr double defaultAmberLeft = 120;

  std::vector<Section> sections;
  double qaMinutes = 10;
  bool autoAdvance = false;  // "auto": leave a section on its own once its planned time is used up
  std::optional<double> amberLeft;
  std::int64_t index = 0;
  std::optional<Instant> talkStart;     // set exactly while running
  std::optional<Instant> sectionStart;  // moved later by every pause
  std::optional<Instant> qaStart;       // set exactly while in Q&A; moved later by every pause
  std::optional<Instant> pausedAt;      // set exactly while paused

  // The default plan: "Intro" 5, "Main part" 20 and "Wrap-up" 5 minutes, 10 minutes of Q&A,
  // automatic advance off, not started.
  TalkTimer();

  bool isRunning() const { return talkStart.has_value(); }
  bool isPaused() const { return pausedAt.has_value(); }
  bool isQA() const { return qaStart.has_value(); }
  // The section at `index`, or null when `index` is outside `sections`.
  const Section* currentSection() const;

  // Readings; all freeze while paused.
  double sectionElapsed(Instant now) const;
  double remaining(Instant now) const;  // in the section or in Q&A; negative when over time
  Phase phase(Instant now) const;
  double progress(Instant now) const;  // 0 to 1
  double drift(Instant now) const;     // seconds behind (positive) or ahead of (negative) the plan

  // Changes; a call that does not apply in the current state changes nothing.
  void pause(Instant now);
  void resume(Instant now);
  void nextSection(Instant now);
  void previousSection(Instant now);
  void startQA(Instant now);
  // With automatic advance: leaves every section whose planned time has fully gone by (never
  // the last one, never while paused or in Q&A); true when at least one was left.
  bool tick(Instant now);

  // "m:ss" of the whole seconds of the magnitude, "+" in front when over time (negative).
  static std::string format(double seconds);

  bool operator==(const TalkTimer&) const = default;

 private:
  Instant reference(Instant now) const { return pausedAt ? *pausedAt : now; }
  bool indexValid() const;
};

// Only the plan is written ("sections", "qaMinutes", "auto", "amberLeft" when set); decoding
// is strict (only "amberLeft" may be missing or null) and gives a timer that has not started.
QV_JSON_DECLARE(TalkTimer);
QV_JSON_DECLARE(TalkTimer::Section);

}  // namespace qv
