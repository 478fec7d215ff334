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

// Turns the event loop until the layouts stop asking for layout: each nested box takes a turn of
// its own, and a body rebuilt on a late model signal starts its chain anew. Two quiet turns in a
// row end it; false when `turns` ran out first (a picture taken then compares nothing).
bool settleLayouts(int turns = 400);

}  // namespace qv::test
