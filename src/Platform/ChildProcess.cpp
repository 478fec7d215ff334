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

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

// The keeper: reads "+ <group> <leader's start>" and "- <group> <leader's start>" lines (a start
// of 0: not known, or any); when the other end closes (this application has ended, however),
// kills every group still listed that is still the one it was told of. Groups that have ended,
// or whose id has gone to another program, are dropped as new ones come. Signals that reach it
// through a terminal end the application, not it.
constexpr const char* kKeeperScript = R"(trap '' INT TERM HUP QUIT PIPE TSTP TTIN TTOU
declare -A live
ours() {
  local s
  if [[ $2 != 0 ]] && { read -r s < "/proc/$1/stat"; } 2>/dev/null; then
    s=${s##*) }
    set -- "$1" "$2" $s
    [[ ${22} == "$2" ]]
  else
    kill -0 -- "-$1" 2>/dev/null
  fi
}
while IFS=' ' read -r op id start; do
  [[ $id =~ ^[1-9][0-9]*$ && $start =~ ^[0-9]+$ ]] || continue
  if [[ $op == + ]]; then
    for g in "${!live[@]}"; do ours "$g" "${live[$g]}" || unset "live[$g]"; done
    live[$id]=$start
  elif [[ -v live[$id] ]] && [[ $start == 0 || ${live[$id]} == "$start" ]]; then
    unset "live[$id]"
  fi
done
for g in "${!live[@]}"; do ours "$g" "${live[$g]}" && kill -KILL -- "-$g" 2>/dev/null; done
)";

// This process's side: the keeper's socket and process, and the groups of the children it
// started with their leaders' start times. Never destroyed: children end, and the keeper may be
// replaced, while the process exits.
struct Keeper {
  std::timed_mutex mutex;
  std::map<pid_t, unsigned long long> groups;
  bool watching = false;
  pid_t owner = 0;  // the process that lists them (a forked child that exits ends nothing)
};

Keeper& keeper() {
  static Keeper* k = new Keeper;
  return *k;
}

std::atomic<int> keeperFd{-1};
std::atomic<pid_t> keeperPid{0};

std::size_t appendNumber(char* out, unsigned long long value) {
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value && n < sizeof digits);
  std::size_t at = 0;
  while (n) out[at++] = digits[--n];
  return at;
}

// "+ 1234 5678\n" without the C library's formatting (async-signal-safe).
std::size_t groupLine(char* out, char op, pid_t group, unsigned long long start) {
  std::size_t at = 0;
  out[at++] = op;
  out[at++] = ' ';
  at += appendNumber(out + at, static_cast<unsigned long>(group));
  out[at++] = ' ';
  at += appendNumber(out + at, start);
  out[at++] = '\n';
  return at;
}

void tellKeeper(char op, pid_t group, unsigned long long start) noexcept {
  const int fd = keeperFd.load(std::memory_order_acquire);
  if (fd < 0 || group <= 1) return;
  char line[64];
  const std::size_t n = groupLine(line, op, group, start);
  // Never blocks: a keeper that has stopped reading costs a child its entry, not its start.
  (void)::send(fd, line, n, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The 22nd field of /proc/<pid>/stat, counted after the command, whose parentheses may hold
// spaces and parentheses of their own. Async-signal-safe.
bool startTimeIn(const char* stat, std::size_t size, unsigned long long* start) noexcept {
  std::size_t close = size;
  for (std::size_t i = 0; i < size; ++i)
    if (stat[i] == ')') close = i;
  if (close == size) return false;
  int field = 2;
  std::size_t i = close + 1;
  while (i < size) {
    while (i < size && stat[i] == ' ') ++i;
    if (++field == 22) {
      unsigned long long value = 0;
      bool any = false;
      for (; i < size && stat[i] >= '0' && stat[i] <= '9'; ++i, any = true) value = value * 10 + (stat[i] - '0');
      *start = value;
      return any;
    }
    while (i < size && stat[i] != ' ') ++i;
  }
  return false;
}

bool readStartTime(const char* statPath, unsigned long long* start) noexcept {
  const int fd = ::open(statPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
    if (size == sizeof buffer) break;
  }
  ::close(fd);
  return startTimeIn(buffer, size, start);
}

// The group is still the one whose leader started then: the leader is that process, or it has
// gone and members are left (while any is, the system gives the id to no other process).
bool stillOurs(pid_t group, unsigned long long start) {
  if (const std::optional<unsigned long long> now = processStartTime(group)) return start == 0 || *now == start;
  return ::kill(-group, 0) == 0;
}

void watchKeeper();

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
  Keeper& k = keeper();
  if (k.owner != ::getpid()) {
    k.owner = ::getpid();
    // A quit that returns from main, or calls exit, ends the groups itself.
    std::atexit([] { endChildGroups(); });
  }
  if (!k.watching) {
    try {
      std::thread(watchKeeper).detach();
      k.watching = true;
    } catch (const std::system_error& e) {
      log(std::string("child processes: the keeper is not watched (") + e.what() + ")");
    }
  }
}

// The keeper has gone (killed, out of memory): a new one, given every group still running.
void replaceKeeperLocked() {
  const pid_t old = keeperPid.exchange(0);
  ::close(keeperFd.exchange(-1));
  if (old > 0) {
    while (::waitpid(old, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Keeper& k = keeper();
  for (auto it = k.groups.begin(); it != k.groups.end();)
    it = stillOurs(it->first, it->second) ? std::next(it) : k.groups.erase(it);
  log("child processes: the keeper ended; starting it again for the " + std::to_string(k.groups.size()) +
      " process groups still running");
  startKeeperLocked();
  for (const auto& [group, start] : k.groups) tellKeeper('+', group, start);
}

// The keeper writes nothing: its end of the socket becoming readable is its death.
void watchKeeper() {
  for (;;) {
    const int fd = keeperFd.load(std::memory_order_acquire);
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      std::unique_lock lock(keeper().mutex);
      if (keeperFd.load() < 0 && keeperPid.load() == 0 && !keeper().groups.empty()) startKeeperLocked();
      continue;
    }
    pollfd end{fd, POLLIN | POLLRDHUP, 0};
    const int ready = ::poll(&end, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::unique_lock lock(keeper().mutex);
    // Only this thread closes the keeper's socket, so it is the one polled.
    if (keeperFd.load() == fd) replaceKeeperLocked();
  }
}

class GroupEnder final : public QObject {
 public:
  explicit GroupEnder(QProcess* process) : QObject(process) {
    connect(process, &QProcess::started, this, [this, process] {
      group_ = static_cast<pid_t>(process->processId());
      keepGroup(group_);
    });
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
  std::unique_lock lock(keeper().mutex);
  if (const pid_t pid = keeperPid.load(); pid > 0) {
    // A keeper that dies is replaced by its watch as it does.
    if (keeper().watching) return;
    const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
    if (reaped == 0 || (reaped < 0 && ::kill(pid, 0) == 0)) return;
    replaceKeeperLocked();
    return;
  }
  startKeeperLocked();
}

bool enterOwnGroup(pid_t parent, bool outlivesThread) noexcept {
  // A child that is already a group leader (its parent set it) keeps that group.
  if (::setsid() < 0) ::setpgid(0, 0);
  if (!outlivesThread) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return false;
  unsigned long long start = 0;
  if (!readStartTime("/proc/self/stat", &start)) start = 0;
  tellKeeper('+', ::getpid(), start);
  return true;
}

std::optional<unsigned long long> processStartTime(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  unsigned long long start = 0;
  if (!readStartTime(("/proc/" + std::to_string(pid) + "/stat").c_str(), &start)) return std::nullopt;
  return start;
}

void keepGroup(pid_t group) {
  if (const std::optional<unsigned long long> start = processStartTime(group)) keepGroup(group, *start);
}

void keepGroup(pid_t group, unsigned long long leaderStart) {
  if (group <= 1) return;
  std::unique_lock lock(keeper().mutex);
  keeper().groups[group] = leaderStart;
  tellKeeper('+', group, leaderStart);
}

bool groupStillOurs(pid_t group) {
  unsigned long long start = 0;
  {
    std::unique_lock lock(keeper().mutex);
    const auto it = keeper().groups.find(group);
    if (it == keeper().groups.end()) return true;
    start = it->second;
  }
  return stillOurs(group, start);
}

void killGroup(pid_t group) {
  if (group <= 1) return;
  if (groupStillOurs(group)) ::kill(-group, SIGKILL);
  forgetGroup(group);
}

void forgetGroup(pid_t group) {
  if (group <= 1) return;
  std::unique_lock lock(keeper().mutex);
  unsigned long long start = 0;
  if (const auto it = keeper().groups.find(group); it != keeper().groups.end()) {
    start = it->second;
    keeper().groups.erase(it);
  }
  tellKeeper('-', group, start);
}

void endChildGroups() noexcept {
  Keeper& k = keeper();
  if (k.owner != ::getpid()) return;
  // Never held long; one held by a thread that no longer runs leaves it to the keeper.
  std::unique_lock lock(k.mutex, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::milliseconds(200))) return;
  try {
    for (const auto& [group, start] : k.groups) {
      if (stillOurs(group, start)) ::kill(-group, SIGKILL);
      tellKeeper('-', group, start);
    }
  } catch (...) {
  }
  k.groups.clear();
}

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

std::vector<pid_t> keptGroups() {
  std::unique_lock lock(keeper().mutex);
  std::vector<pid_t> groups;
  for (const auto& entry : keeper().groups) groups.push_back(entry.first);
  return groups;
}

}  // namespace qv
