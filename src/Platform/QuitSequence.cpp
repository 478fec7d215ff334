/*
 * Keeps one start moment and one table of steps for the whole process, both behind a single mutex.
 * Waits are measured from that moment, which is set once and never cleared, so the deadline can't
 * move. Steps collect in the table until finish takes them all and runs them.
 */
#include "Platform/QuitSequence.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace qv::quit {

namespace {

struct State {
  std::mutex mutex;
  std::optional<Clock::time_point> started;
  std::uint64_t next = 0;
  std::map<std::uint64_t, std::pair<Kind, Step>> steps;
};

State& state() {
  static State* shared = new State;  // never destroyed: steps may be removed during static teardown
  return *shared;
}

}  // namespace

void begin() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.started) s.started = Clock::now();
}

bool begun() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.started.has_value();
}

Clock::time_point deadline() {
  // Comes before the lock below: begin takes the same mutex, which is not recursive.
  begin();
  State& s = state();
  std::lock_guard lock(s.mutex);
  return *s.started + waits;
}

Clock::time_point deadlineOr(Clock::duration fallback) {
  if (begun()) return deadline();
  return Clock::now() + fallback;
}

std::chrono::milliseconds remaining() {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline() - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

std::uint64_t addStep(Kind kind, Step step) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Ids count up from 1, so the map's order is the order of adding.
  s.steps.emplace(++s.next, std::pair{kind, std::move(step)});
  return s.next;
}

void removeStep(std::uint64_t id) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.steps.erase(id);
}

std::vector<std::string> finish() {
  const Clock::time_point until = deadline();
  std::map<std::uint64_t, std::pair<Kind, Step>> steps;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Taken out under the lock but run without it, so a step may itself call deadline or
    // removeStep. Removing a step after this no longer stops it.
    steps.swap(s.steps);
  }
  std::vector<std::string> unfinished;
  // With stop 1, drain 2 and stop 3 added, they run as 2, 1, 3.
  for (Kind kind : {Kind::drain, Kind::stop}) {
    for (auto& [id, step] : steps) {
      if (step.first != kind || !step.second) continue;
      for (std::string& left : step.second(until)) unfinished.push_back(std::move(left));
    }
  }
  return unfinished;
}

}  // namespace qv::quit
