#pragma once

#include <QCoroTask>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <type_traits>

#include "support/EventLoop.h"

namespace qv::test {

// Runs a task to its end on the event loop and returns its value, rethrowing what it threw. The
// default bound is far above the work, for a busy machine.
template <class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  std::exception_ptr error;
  bool done = false;
  constexpr bool isVoid = std::is_void_v<T>;
  std::optional<std::conditional_t<isVoid, int, T>> result;
  auto body = [&]() -> QCoro::Task<> {
    try {
      if constexpr (isVoid) {
        co_await std::move(task);
      } else {
        result = co_await std::move(task);
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  };
  auto running = body();
  // The task refers to this frame, so it must finish before the frame goes.
  if (!runUntil([&] { return done; }, limit)) std::abort();
  if (error) std::rethrow_exception(error);
  if constexpr (!isVoid) return std::move(*result);
}

}  // namespace qv::test
