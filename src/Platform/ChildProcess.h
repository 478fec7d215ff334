#pragma once

// A child process gets only its own standard streams: every other descriptor this process holds
// (the relay's listening port, client sockets, open files) is closed when the child runs its
// program. Without it a long-lived child such as a translation pipeline keeps the relay's port
// bound after the relay has stopped.

#include <QProcess>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

// Runs in the child between fork and exec: only async-signal-safe calls.
inline void markInheritedClosedOnExec() {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: each descriptor in turn.
  struct rlimit limit {};
  const long last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                        ? static_cast<long>(limit.rlim_cur)
                        : 65536L;
  for (long fd = 3; fd < last; ++fd) {
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

inline void keepOnlyOwnStreams(QProcess& process) { process.setChildProcessModifier(markInheritedClosedOnExec); }

}  // namespace qv
