// Work on a thread of its own, awaited from the loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "Platform/OffMain.h"
#include "support/RunTask.h"

using namespace std::chrono_literals;
using qv::WorkerThread;
using qv::test::runTask;

// Work that ends while its caller is still about to wait must still wake it: a waiter that
// listens for the thread's own finished signal misses some of these on a busy machine.
TEST(WorkerThread, EveryEndWakesItsWaiterEvenWhenTheWorkIsInstant) {
  int done = 0;
  auto many = [&]() -> QCoro::Task<> {
    for (int i = 0; i < 2000; ++i) {
      int seen = -1;
      WorkerThread worker([&seen, i] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 100);
        while (std::chrono::steady_clock::now() < until) {
        }
        seen = i;
      });
      co_await worker.finished();
      if (seen == i) ++done;
    }
  };
  runTask(many(), 120s);
  EXPECT_EQ(done, 2000);
}

// What the work threw reaches the awaiting caller; a worker never awaited is still waited for
// before what it reads goes.
TEST(WorkerThread, FailuresReachTheCallerAndAnUnawaitedWorkerIsJoined) {
  auto failing = []() -> QCoro::Task<> {
    WorkerThread worker([] { throw std::runtime_error("no such deck"); });
    co_await worker.finished();
  };
  EXPECT_THROW(runTask(failing()), std::runtime_error);

  std::atomic<bool> finished = false;
  {
    WorkerThread worker([&finished] {
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
}
