/*
 * Checks that a blocking `run` returns the value, or rethrows the error, of a coroutine that can
 * finish only while the main thread's event loop turns. The calls come from the main thread and
 * from a worker thread. In the worker cases the main thread has to keep its loop turning and may
 * join only afterwards, since joining first would stop the loop the work waits for.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include "Slides/SyncBridge.h"
#include "support/ErrorText.h"
#include "support/EventLoop.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

// Work that only finishes when the main thread's event loop turns.
QCoro::Task<int> onMainLoop(int value, std::chrono::milliseconds delay) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(delay);
  co_await timer;
  co_return value;
}

using test::errorOf;

}  // namespace

TEST(SyncBridge, OnTheMainThreadTheLoopKeepsTurning) {
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(SyncBridge::run<int>(30, [] { return onMainLoop(7, 50ms); }), 7);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(errorOf([] {
              SyncBridge::run<void>(30, []() -> QCoro::Task<> {
                co_await onMainLoop(0, 10ms);
                throw IngestError("Couldn't draw an SVG chart.");
              });
            }),
            "Couldn't draw an SVG chart.");
}

TEST(SyncBridge, TimeOutsSayTheWholeSeconds) {
  // The message cuts the limit to whole seconds: 0.3 reads 0 and 1.9 reads 1. A limit of 0 times
  // out even for work of 10 ms.
  EXPECT_EQ(errorOf([] { SyncBridge::run<int>(0.3, [] { return onMainLoop(1, 5s); }); }),
            "Rendering took longer than 0 s.");
  EXPECT_EQ(errorOf([] { SyncBridge::run<int>(0, [] { return onMainLoop(1, 10ms); }); }),
            "Rendering took longer than 0 s.");
  std::string fromThread;
  std::thread t([&] { fromThread = errorOf([] { SyncBridge::run<int>(1.9, [] { return onMainLoop(1, 10s); }); }); });
  test::runUntil([&] { return !fromThread.empty(); }, 10s);
  t.join();
  EXPECT_EQ(fromThread, "Rendering took longer than 1 s.");
  test::runFor(50ms);  // let the abandoned work's timers go
}

TEST(SyncBridge, FromAnotherThreadTheWorkRunsOnTheMainThread) {
  int value = 0;
  std::string error;
  bool done = false;
  std::thread t([&] {
    value = SyncBridge::run<int>(30, [] { return onMainLoop(42, 20ms); });
    error = errorOf([] {
      // The `co_return` after the throw makes this lambda a coroutine, so the error travels
      // through the task instead of leaving the call directly.
      SyncBridge::run<void>(30, []() -> QCoro::Task<> { throw IngestError("not rendered"); co_return; });
    });
    done = true;
  });
  EXPECT_TRUE(test::runUntil([&] { return done; }, 20s));
  t.join();
  EXPECT_EQ(value, 42);
  EXPECT_EQ(error, "not rendered");
}
