#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/EventLoop.h"

namespace qv::test {

// The outcome of a task run on the event loop: done, and the failure's text if it threw.
struct TaskOutcome {
  bool done = false;
  std::optional<std::string> error;
};

inline QCoro::Task<void> recordOutcome(QCoro::Task<void> task, TaskOutcome& outcome) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  outcome.done = true;
}

// Runs the task on the event loop until it ends (or the time-out passes: done stays false).
inline TaskOutcome runTask(QCoro::Task<void> task, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  TaskOutcome outcome;
  auto running = recordOutcome(std::move(task), outcome);
  runUntil([&] { return outcome.done; }, timeout);
  return outcome;
}

}  // namespace qv::test
