#include "Platform/ChildProcess.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

// The keeper: reads "+ <group>" and "- <group>" lines; when the other end closes (this
// application has ended, however), kills every group still listed. Groups that have ended are
// dropped as new ones come, so a number reused long after is never taken for ours. Signals
// that reach it through a terminal end the application, not it.
constexpr const char* kKeeperScript = R"(trap '' INT TERM HUP QUIT PIPE TSTP TTIN TTOU
declare -A live
while IFS=' ' read -r op id; do
  [[ $id =~ ^[1-9][0-9]*$ ]] || continue
  if [[ $op == + ]]; then
    for g in "${!live[@]}"; do kill -0 -- "-$g" 2>/dev/null || unset "live[$g]"; done
    live[$id]=1
  else
    unset "live[$id]"
  fi
done
for g in "${!live[@]}"; do kill -KILL -- "-$g" 2>/dev/null; done
)";

std::mutex keeperMutex;
std::atomic<int> keeperFd{-1};
std::atomic<pid_t> keeperPid{0};

// "+ 1234\n" without the C library's formatting (async-signal-safe).
std::size_t groupLine(char* out, char op, pid_t group) {
  char digits[16];
  std::size_t n = 0;
  auto value = static_cast<unsigned long>(group);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value && n < sizeof digits);
  std::size_t at = 0;
  out[at++] = op;
  out[at++] = ' ';
  while (n) out[at++] = digits[--n];
  out[at++] = '\n';
  return at;
}

void tellKeeper(char op, pid_t group) noexcept {
  const int fd = keeperFd.load(std::memory_order_acquire);
  if (fd < 0 || group <= 1) return;
  char line[32];
  const std::size_t n = groupLine(line, op, group);
  // Never blocks: a keeper that has stopped reading costs a child its entry, not its start.
  (void)::send(fd, line, n, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void startKeeperLocked() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    log("child processes: no keeper (socketpair failed); a crash may leave helpers running");
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  const char* argv[] = {"/bin/bash", "-c", kKeeperScript, "quorvella-child-keeper", nullptr};
  // No BASH_ENV or other start-up file of the presenter's.
  const char* envp[] = {"PATH=/usr/bin:/bin", "LC_ALL=C", nullptr};
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, const_cast<char* const*>(argv),
                                   const_cast<char* const*>(envp));
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[1]);
  if (failed != 0) {
    ::close(ends[0]);
    log("child processes: no keeper (" + std::string(std::strerror(failed)) +
        "); a crash may leave helpers running");
    return;
  }
  keeperPid.store(pid);
  keeperFd.store(ends[0], std::memory_order_release);
}

class GroupEnder final : public QObject {
 public:
  explicit GroupEnder(QProcess* process) : QObject(process) {
    connect(process, &QProcess::started, this, [this, process] { group_ = static_cast<pid_t>(process->processId()); });
    connect(process, &QProcess::finished, this, [this] { end(); });
  }
  ~GroupEnder() override { end(); }

 private:
  void end() {
    if (group_ > 0) killGroup(group_);
    group_ = 0;
  }
  pid_t group_ = 0;
};

}  // namespace

void markInheritedClosedOnExec() noexcept {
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

void prepareOwnGroup() {
  std::lock_guard lock(keeperMutex);
  if (const pid_t pid = keeperPid.load(); pid > 0) {
    const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
    if (reaped == 0 || (reaped < 0 && ::kill(pid, 0) == 0)) return;
    // Killed from outside: the groups it listed are no longer covered; later ones are again.
    log("child processes: the keeper ended; starting it again");
    ::close(keeperFd.exchange(-1));
    keeperPid.store(0);
  }
  startKeeperLocked();
}

bool enterOwnGroup(pid_t parent, bool outlivesThread) noexcept {
  // A child that is already a group leader (its parent set it) keeps that group.
  if (::setsid() < 0) ::setpgid(0, 0);
  if (!outlivesThread) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return false;
  tellKeeper('+', ::getpid());
  return true;
}

void killGroup(pid_t group) {
  if (group <= 1) return;
  ::kill(-group, SIGKILL);
  forgetGroup(group);
}

void forgetGroup(pid_t group) { tellKeeper('-', group); }

void confineChild(QProcess& process, std::function<void()> inChild) {
  prepareOwnGroup();
  const pid_t parent = ::getpid();
  process.setChildProcessModifier([parent, inChild = std::move(inChild)] {
    markInheritedClosedOnExec();
    if (inChild) inChild();
    if (!enterOwnGroup(parent)) ::_exit(127);
  });
  new GroupEnder(&process);
}

void endChild(QProcess& process) {
  if (const qint64 pid = process.processId(); pid > 0) killGroup(static_cast<pid_t>(pid));
}

pid_t groupKeeper() { return keeperPid.load(); }

}  // namespace qv
