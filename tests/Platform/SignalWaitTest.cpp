// Awaiting a signal within a bound, on a sender that outlives the wait.

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>

#include "Platform/SignalWait.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"

using namespace std::chrono_literals;
using qv::firedWithin;
using qv::test::runTask;

TEST(FiredWithin, EndsAtTheSignalAtTheBoundOrAtTheSendersEnd) {
  QObject sender;
  QTimer::singleShot(10ms, &sender, [&] { sender.setObjectName("named"); });
  EXPECT_TRUE(runTask(firedWithin(&sender, &QObject::objectNameChanged, 60s)));

  EXPECT_FALSE(runTask(firedWithin(&sender, &QObject::objectNameChanged, 30ms)));

  auto going = std::make_unique<QObject>();
  QTimer::singleShot(10ms, [&] { going.reset(); });
  EXPECT_FALSE(runTask(firedWithin(going.get(), &QObject::objectNameChanged, 60s)));
  EXPECT_FALSE(runTask(firedWithin<QObject>(nullptr, &QObject::objectNameChanged, 60s)));
}

// A sender on another thread fires all the time, so its emissions are queued to the waiter as each
// short wait ends: none of them may reach a wait that is over (the sanitizers would see it).
TEST(FiredWithin, EmissionsQueuedAsTheBoundPassesReachNoWaitThatIsOver) {
  QThread thread;
  QTimer ticker;
  ticker.setInterval(0);
  ticker.moveToThread(&thread);
  QObject::connect(&thread, &QThread::started, &ticker, qOverload<>(&QTimer::start));
  thread.start();
  int fired = 0;
  for (int i = 0; i < 300; ++i) fired += runTask(firedWithin(&ticker, &QTimer::timeout, 1ms)) ? 1 : 0;
  QMetaObject::invokeMethod(&ticker, &QTimer::stop, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
  qv::test::runFor(20ms);
  EXPECT_GT(fired, 0);
}
