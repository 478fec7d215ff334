#pragma once

// Threads that work through frames in bulk (drawing the offscreen outputs, converting and
// encoding the recording) run below the presenter's window and the stage clock: as batch work
// (never preempting the thread that just woke) at `nice`. Threads they start inherit both.

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

inline void runAsBackgroundWork(int nice) {
  sched_param none{};
  sched_setscheduler(0, SCHED_BATCH, &none);  // 0: this thread
  if (nice > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

}  // namespace qv
