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

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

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

#include "Platform/SignalWait.h"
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

// A system call made directly: between fork and exec the C library's wrappers may be intercepted
// (the sanitizers' interceptors run in the child too) or bound on their first call.
long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) noexcept {
  return ::syscall(number, a, b, c, d, e, 0L);
}

template <class T>
long arg(T* pointer) noexcept {
  return reinterpret_cast<long>(pointer);
}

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
  (void)sys(SYS_sendto, fd, arg(line), static_cast<long>(n), MSG_NOSIGNAL | MSG_DONTWAIT, 0);
}

// The 22nd field of /proc/<pid>/stat, counted after the command, read a few bytes at a time. The
// command's parentheses may hold spaces and parentheses of its own, but no field after it holds
// either: the count starts again at every ')'. Async-signal-safe.
class StartTimeScan {
 public:
  void feed(const char* bytes, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size && field_ <= 22; ++i) {
      const char c = bytes[i];
      if (c == ')') {
        field_ = 2;
        gap_ = true;
        value_ = 0;
        digits_ = false;
      } else if (c == ' ') {
        gap_ = true;
      } else if (field_ > 0) {
        if (gap_) {
          ++field_;
          gap_ = false;
          inNumber_ = true;
        }
        if (field_ != 22) continue;
        if (inNumber_ && c >= '0' && c <= '9') {
          value_ = value_ * 10 + static_cast<unsigned long long>(c - '0');
          digits_ = true;
        } else {
          inNumber_ = false;
        }
      }
    }
  }
  bool done() const noexcept { return field_ > 22; }
  bool result(unsigned long long* start) const noexcept {
    if (field_ < 22 || !digits_) return false;
    *start = value_;
    return true;
  }

 private:
  int field_ = 0;  // 0 until the command's ')'
  bool gap_ = false;
  bool inNumber_ = false;
  bool digits_ = false;
  unsigned long long value_ = 0;
};

bool readStartTime(const char* statPath, unsigned long long* start) noexcept {
  const long fd = sys(SYS_openat, AT_FDCWD, arg(statPath), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  StartTimeScan scan;
  char buffer[64];
  while (!scan.done()) {
    const long n = sys(SYS_read, fd, arg(buffer), sizeof buffer);
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) break;
    scan.feed(buffer, static_cast<std::size_t>(n));
  }
  sys(SYS_close, fd);
  return scan.result(start);
}

// Every descriptor from 3 up closes at exec.
void markInheritedClosedOnExec() noexcept {
  if (sys(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: each descriptor in turn.
  struct {
    unsigned long long current, most;
  } limit{};
  const long last = sys(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, arg(&limit)) == 0 && limit.current != RLIM_INFINITY
                        ? static_cast<long>(limit.current)
                        : 65536L;
  for (long fd = 3; fd < last; ++fd) {
    const long flags = sys(SYS_fcntl, fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) sys(SYS_fcntl, fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// Its standard streams the null device (what else is opened here closes at exec).
void streamsToNull() noexcept {
  const long null = sys(SYS_openat, AT_FDCWD, arg("/dev/null"), O_RDWR);
  if (null < 0) return;
  for (long stream = 0; stream <= 2; ++stream)
    if (null != stream) sys(SYS_dup3, null, stream, 0);
}

// Each descriptor into its place: all moved above the targets first, so that no move clobbers
// another's source; the moved copies close at exec, their targets stay open.
void moveDescriptors(const DescriptorMoves& moves) noexcept {
  long moved[std::tuple_size_v<DescriptorMoves>];
  for (std::size_t i = 0; i < moves.size(); ++i)
    moved[i] = moves[i].from >= 0 && moves[i].to >= 0 ? sys(SYS_fcntl, moves[i].from, F_DUPFD_CLOEXEC, 10) : -1;
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (moved[i] >= 0) sys(SYS_dup3, moved[i], moves[i].to, 0);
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

// As the kernel takes it: the C library's and the sanitizers' sigaction wrappers are not called.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

// A detached child's side, between fork and exec: raw system calls only.
[[noreturn]] void execDetached(const char* path, char* const argv[], char* const envp[], int null, bool keepOutput,
                               int report) noexcept {
  sys(SYS_setsid);
  sys(SYS_dup3, null, 0, 0);
  if (!keepOutput) {
    sys(SYS_dup3, null, 1, 0);
    sys(SYS_dup3, null, 2, 0);
  }
  markInheritedClosedOnExec();
  // A program of the presenter's own starts with no signal blocked and SIGPIPE as usual (this
  // process ignores it, and an ignored signal stays ignored across exec).
  const unsigned long none = 0;
  sys(SYS_rt_sigprocmask, SIG_SETMASK, arg(&none), 0, sizeof none);
  KernelSigaction plain{SIG_DFL, 0, nullptr, 0};
  sys(SYS_rt_sigaction, SIGPIPE, arg(&plain), 0, sizeof plain.mask);
  sys(SYS_execve, arg(path), arg(argv), arg(envp));
  const int failure = errno;
  (void)sys(SYS_write, report, arg(&failure), sizeof failure);
  for (;;) sys(SYS_exit_group, 127);
}

}  // namespace

DetachedChild* DetachedChild::start(const std::string& program, const std::vector<std::string>& arguments,
                                    Output output, std::string* error) {
  const auto fail = [&](const std::string& why) -> DetachedChild* {
    if (error) *error = why;
    return nullptr;
  };
  const std::string name = program.substr(program.find_last_of('/') + 1);
  std::string path = program;
  if (path.find('/') == std::string::npos) path = QStandardPaths::findExecutable(QString::fromStdString(program)).toStdString();
  if (path.empty()) return fail(name + " was not found.");
  // Everything the child uses is made before the fork.
  std::vector<std::string> argStorage{path};
  argStorage.insert(argStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argStorage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStorage;
  for (char** e = environ; e && *e; ++e) envStorage.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envStorage) envp.push_back(e.data());
  envp.push_back(nullptr);
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // Above the standard streams, so each is made a copy of it: one it already is (this process's
  // own closed) would keep its close-on-exec and the program would start without it.
  if (null >= 0 && null <= 2) {
    const int above = ::fcntl(null, F_DUPFD_CLOEXEC, 3);
    ::close(null);
    null = above;
  }
  if (null < 0) return fail("Couldn't start " + name + ": " + std::strerror(errno));
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int failure = errno;
    ::close(null);
    return fail("Couldn't start " + name + ": " + std::strerror(failure));
  }
  const pid_t pid = ::fork();
  if (pid == 0) execDetached(argv[0], argv.data(), envp.data(), null, output == Output::inherited, report[1]);
  const int forkError = errno;
  ::close(null);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return fail("Couldn't start " + name + ": " + std::strerror(forkError));
  }
  // The report closes as the program runs (close-on-exec), or brings the reason it could not.
  int failure = 0;
  long got = -1;
  pollfd end{report[0], POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&end, 1, 5000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      do got = ::read(report[0], &failure, sizeof failure);
      while (got < 0 && errno == EINTR);
    }
    break;
  }
  ::close(report[0]);
  if (got == static_cast<long>(sizeof failure)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail("Couldn't start " + name + ": " + std::strerror(failure));
  }
  auto* child = new DetachedChild(pid);
  child->watch();
  return child;
}

DetachedChild::DetachedChild(pid_t pid) : pid_(pid) {}

DetachedChild::~DetachedChild() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

void DetachedChild::watch() {
  // Without an event loop to notice its end, the system reaps it once this process has gone.
  if (reap() || !QCoreApplication::instance()) return;
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ >= 0) {
    ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
    notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { reap(); });
    return;
  }
  // A kernel without process descriptors: looked at now and then.
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, [this] { reap(); });
  poll->start(std::chrono::milliseconds(500));
}

bool DetachedChild::reap() {
  if (ended_) return true;
  int status = 0;
  pid_t reaped = -1;
  do reaped = ::waitpid(pid_, &status, WNOHANG);
  while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return false;
  ended_ = true;
  if (reaped == pid_ && WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  if (notifier_) notifier_->setEnabled(false);
  for (QTimer* poll : findChildren<QTimer*>()) poll->stop();
  emit ended();
  QTimer::singleShot(std::chrono::minutes(1), this, &QObject::deleteLater);
  return true;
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

bool setUpChild(const ChildSetup& setup) noexcept {
  if (setup.streamsToNull) streamsToNull();
  markInheritedClosedOnExec();
  moveDescriptors(setup.moves);
  // A child that is already a group leader (its parent set it) keeps that group.
  if (sys(SYS_setsid) < 0) sys(SYS_setpgid, 0, 0);
  if (!setup.outlivesThread) sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
  if (sys(SYS_getppid) != setup.parent) return false;
  // Named here, not by the parent once the child runs: the keeper hears of the group before its
  // program can start anything, however soon this application then dies.
  unsigned long long start = 0;
  if (!readStartTime("/proc/self/stat", &start)) start = 0;
  tellKeeper('+', static_cast<pid_t>(sys(SYS_getpid)), start);
  return true;
}

void execChild(const ChildSetup& setup, const char* path, char* const argv[], char* const envp[]) noexcept {
  if (setUpChild(setup)) sys(SYS_execve, arg(path), arg(argv), arg(envp));
  for (;;) sys(SYS_exit_group, 127);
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

void confineChild(QProcess& process, DescriptorMoves moves) {
  prepareOwnGroup();
  const ChildSetup setup{::getpid(), false, false, moves};
  process.setChildProcessModifier([setup] {
    if (!setUpChild(setup)) {
      for (;;) sys(SYS_exit_group, 127);
    }
  });
  new GroupEnder(&process);
}

void endChild(QProcess& process) {
  if (const qint64 pid = process.processId(); pid > 0) killGroup(static_cast<pid_t>(pid));
}

QCoro::Task<bool> startedWithin(QProcess& process, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // It leaves Starting for Running, or for NotRunning where it could not start.
  while (process.state() == QProcess::Starting) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    (void)co_await firedWithin(&process, &QProcess::stateChanged, left);
  }
  co_return process.state() == QProcess::Running;
}

QCoro::Task<bool> finishedWithin(QProcess& process, std::chrono::milliseconds bound) {
  if (process.state() == QProcess::NotRunning) co_return true;
  const bool finished = co_await firedWithin(&process, &QProcess::finished, bound);
  co_return finished || process.state() == QProcess::NotRunning;
}

pid_t groupKeeper() { return keeperPid.load(); }

std::vector<pid_t> keptGroups() {
  std::unique_lock lock(keeper().mutex);
  std::vector<pid_t> groups;
  for (const auto& entry : keeper().groups) groups.push_back(entry.first);
  return groups;
}

}  // namespace qv
