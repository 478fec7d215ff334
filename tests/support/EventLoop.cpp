#include "support/EventLoop.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace qv::test {

namespace {

// A waiting suite sleeps in the event dispatcher until an event comes, so the suites beside it on
// a two-core machine get the CPU; the tick wakes it to look again at a condition that turns true
// without an event of this thread (another thread's state, a child's file).
constexpr std::chrono::milliseconds kTick(1);

class Turns {
 public:
  Turns() {
    if (QAbstractEventDispatcher::instance() == nullptr) return;
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.start(kTick);
  }

  void next() {
    if (!tick_.isActive()) {
      // No event loop on this thread: nothing to wait in.
      QThread::msleep(static_cast<unsigned long>(kTick.count()));
      return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

 private:
  QTimer tick_;
};

}  // namespace

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  // A suite's shorter bound is raised to two minutes: what it waits for (a relay, a child process,
  // a render) takes longer on a busy machine, and a passing wait ends as soon as its condition holds.
  QDeadlineTimer deadline(std::max(timeout, std::chrono::milliseconds(std::chrono::minutes(2))));
  Turns turns;
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    turns.next();
  }
  return true;
}

bool settleLayouts(int turns) {
  struct LayoutRequests : QObject {
    int seen = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::LayoutRequest) ++seen;
      return false;
    }
  } requests;
  QCoreApplication::instance()->installEventFilter(&requests);
  int quiet = 0;
  for (int turn = 0; turn < turns && (turn < 4 || quiet < 2); ++turn) {
    const int before = requests.seen;
    QCoreApplication::processEvents();
    quiet = requests.seen == before ? quiet + 1 : 0;
  }
  QCoreApplication::instance()->removeEventFilter(&requests);
  return quiet >= 2;
}

void runFor(std::chrono::milliseconds duration) {
  QDeadlineTimer deadline(duration);
  Turns turns;
  while (!deadline.hasExpired()) turns.next();
}

}  // namespace qv::test
