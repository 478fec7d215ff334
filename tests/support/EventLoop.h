#pragma once

#include <chrono>
#include <functional>

namespace qv::test {

// Runs the Qt event loop until the condition holds or the time-out passes; returns the condition.
bool runUntil(const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs the event loop for the given time.
void runFor(std::chrono::milliseconds duration);

}  // namespace qv::test
