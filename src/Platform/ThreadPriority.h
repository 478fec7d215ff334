#pragma once

// Threads that work through frames in bulk (drawing the offscreen outputs, converting and
// encoding the recording) run below the presenter's window and the stage clock: as batch work
// (never preempting the thread that just woke), `nice` steps below the thread that calls it, so
// an application started under nice stays below itself. Threads they start inherit both.

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

inline void runAsBackgroundWork(int nice) {
  sched_param none{};
  sched_setscheduler(0, SCHED_BATCH, &none);  // 0: this thread
  if (nice <= 0) return;
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, tid);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, tid, std::min(now + nice, 19));
}

// Qt's global pool runs the pieces of large fills, scalings and conversions for every thread that
// draws, the presenter's window among them; a pool thread keeps the priority of the thread that
// happened to start it. Started here, from the main thread, and never left to expire, the pool's
// threads stay at the main thread's priority whichever thread uses them later.
inline void keepQtPoolAtNormalPriority() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  static std::once_flag once;
  std::call_once(once, [] {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    QSemaphore started, go, done;
    int held = 0;
    // Each task holds its thread until all have started, so each starts a thread of its own.
    for (int i = 0; i < pool->maxThreadCount(); ++i) {
      if (!pool->tryStart([&] {
            started.release();
            go.acquire();
            done.release();
          }))
        break;
      ++held;
    }
    started.acquire(held);
    go.release(held);
    done.acquire(held);
  });
}

}  // namespace qv
