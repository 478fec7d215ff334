#pragma once

// The way out, bounded. From the moment quitting begins (the presenter's Quit, or the event
// loop's aboutToQuit), every wait of the way out shares one deadline: writes still going to the
// keyring, threads finishing their work, a render under way. Whatever a keyring, a render or a
// disk does, the waits are over by then and the process ends within `limit`.
//
// A part that must finish something before the process ends adds a step. Drain steps (work to be
// finished: queued writes, a checkpoint) run first, in the order they were added; stop steps
// (threads to end) run after them. Each step is handed the deadline, must return by it, and
// answers what it left unfinished, for the log (nothing: all done).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv::quit {

using Clock = std::chrono::steady_clock;

// From the request to quit to the end of the process.
inline constexpr std::chrono::milliseconds limit{3000};
// The part of it the waits may take; the rest is for closing the windows and Qt's own teardown.
inline constexpr std::chrono::milliseconds waits{2300};

// Starts the clock; later calls keep the first moment.
void begin();
bool begun();
// The moment every wait of the way out ends by; starts the clock when it has not started.
Clock::time_point deadline();
// The quit deadline once quitting has begun, else `fallback` from now (a wait outside quitting).
Clock::time_point deadlineOr(Clock::duration fallback);
// What is left until the deadline, never negative.
std::chrono::milliseconds remaining();

enum class Kind { drain, stop };
using Step = std::function<std::vector<std::string>(Clock::time_point deadline)>;
std::uint64_t addStep(Kind kind, Step step);
void removeStep(std::uint64_t id);

// Runs every step added so far, once, with the shared deadline; answers what was left unfinished.
std::vector<std::string> finish();

}  // namespace qv::quit
