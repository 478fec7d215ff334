#pragma once

#include <chrono>
#include <functional>

namespace qv::test {

// Runs the Qt event loop until the condition holds or the time-out passes; returns the condition.
// The bound is at least two minutes, far above any wait of the suites: a passing wait returns as
// soon as the condition holds, and the machine may be busy with other builds. A wait that expects
// nothing to happen is runFor.
bool runUntil(const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Runs the event loop for the given time.
void runFor(std::chrono::milliseconds duration);

}  // namespace qv::test
