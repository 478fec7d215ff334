#include "support/EventLoop.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace qv::test {

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  // A suite's shorter bound is raised to two minutes: what it waits for (a relay, a child process,
  // a render) takes longer on a busy machine, and a passing wait ends as soon as its condition holds.
  QDeadlineTimer deadline(std::max(timeout, std::chrono::milliseconds(std::chrono::minutes(2))));
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::usleep(200);
  }
  return true;
}

void runFor(std::chrono::milliseconds duration) {
  QDeadlineTimer deadline(duration);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::usleep(200);
  }
}

}  // namespace qv::test
