// Awaiting a signal within a bound, on a sender that outlives the wait.

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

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

// The signal and the bound in one turn of the event loop (both due when it next looks), the
// signal emitted here or queued from another thread, before the bound or after it: the wait ends
// once, and whatever is still queued when it is over reaches nothing of it.
TEST(FiredWithin, ASignalInTheSameTurnAsTheBoundReachesNoWaitThatIsOver) {
  QThread thread;
  QObject elsewhere;
  elsewhere.moveToThread(&thread);
  thread.start();
  struct Row {
    const char* how;
    bool queued;
    bool beforeTheBound;
  };
  for (const Row& row : {Row{"emitted here, before the bound", false, true},
                         Row{"emitted here, after the bound", false, false},
                         Row{"queued from another thread, before the bound", true, true},
                         Row{"queued from another thread, after the bound", true, false}}) {
    SCOPED_TRACE(row.how);
    QObject sender;  // outlives the wait, as a lookup deleted later does
    const auto emitNow = [&] {
      if (!row.queued) return sender.setObjectName(row.how);
      QMetaObject::invokeMethod(&elsewhere, [&] { sender.setObjectName(row.how); }, Qt::BlockingQueuedConnection);
    };
    // Timers due at the same time fire in the order they were started.
    if (row.beforeTheBound) QTimer::singleShot(10ms, &sender, emitNow);
    QCoro::Task<bool> wait = firedWithin(&sender, &QObject::objectNameChanged, 10ms);
    if (!row.beforeTheBound) QTimer::singleShot(10ms, &sender, emitNow);
    std::this_thread::sleep_for(50ms);
    const bool fired = runTask(std::move(wait));
    qv::test::runFor(20ms);
    EXPECT_EQ(sender.objectName(), row.how) << "not emitted";
    if (!row.queued) {
      EXPECT_EQ(fired, row.beforeTheBound);
    }
  }
  thread.quit();
  thread.wait();
}
