#pragma once

// Every child process this application starts goes through here.
//
// Its streams: a child gets only its own standard streams; every other descriptor this process
// holds (the relay's listening port, client sockets, open files) is closed when the child runs
// its program. Without it a long-lived child such as a translation pipeline keeps the relay's
// port bound after the relay has stopped.
//
// Its group: a child leads a session and process group of its own, so that what it starts (the
// stages of a pipeline, a browser's helpers, an office suite under its launcher, an agent's
// tools) ends with it as a whole: when it ends in any way, when its QProcess goes, and when
// this application dies, even killed outright. A parent-death signal reaches the child alone,
// never what it started; so a small keeper process, started once, holds the list of live
// groups on a socket whose other end only this application holds, and kills them all when
// that end closes. Each child names its group to the keeper itself before it runs its program,
// so no group goes unnamed however soon the application dies.
//
// A group id outlives its group: the system gives it to another process once the group has gone.
// So every group is known with its leader's start time, and neither the keeper nor this process
// kills a group whose leader is now another process (its leader gone with members left, the id
// can't have been given out again). Every end of a child tells the keeper, and this process keeps
// its own list too: a keeper that dies is noticed when it does and the new one is given every
// group still running, and the application's own end ends them without the keeper.

#include <QProcess>

#include <sys/types.h>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace qv {

// A descriptor of this process that a child gets as `to` (a pipe as its descriptor 3).
struct DescriptorMove {
  int from = -1;
  int to = -1;
};
using DescriptorMoves = std::array<DescriptorMove, 2>;

// What a child does between fork and exec, all fixed before the fork: the child runs no code of
// the caller's. Its inherited descriptors are closed at exec (its standard streams and `moves`
// aside), and it leads a session and group of its own, named to the keeper. It is killed when the
// thread that started it ends, unless it is to outlive that thread (a server started by one job
// and used by the next): the keeper alone then ends it with the application.
struct ChildSetup {
  pid_t parent = 0;  // the process that forks it (::getpid() before the fork)
  bool outlivesThread = false;
  bool streamsToNull = false;  // its standard streams the null device (a fork of its own)
  DescriptorMoves moves{};
};

// Parent side, before a fork whose child calls setUpChild: starts the keeper once.
void prepareOwnGroup();

// Child side, between fork and exec: raw system calls only, on little stack (a child that QProcess
// starts shares this process's memory and runs on a stack of a few KiB inside the parent's frame).
// False when `parent` has already gone: the child should end without running its program.
bool setUpChild(const ChildSetup& setup) noexcept;

// Child side of a fork of the caller's own: set up as above, then runs the program; ends the
// child with status 127 where either fails.
[[noreturn]] void execChild(const ChildSetup& setup, const char* path, char* const argv[], char* const envp[]) noexcept;

// When the process started (clock ticks since boot, as /proc gives it): what tells it from a later
// process given the same id. None when it is gone.
std::optional<unsigned long long> processStartTime(pid_t pid);

// The group of a child this process started, whose leader started at `leaderStart` (read now when
// not given): listed here and with the keeper until it is forgotten. A group whose leader is gone
// already is not listed.
void keepGroup(pid_t group);
void keepGroup(pid_t group, unsigned long long leaderStart);

// Whether the group is still the one listed: its leader the process that was listed, or gone with
// members of the group left. A group not listed counts as ours.
bool groupStillOurs(pid_t group);

// Kills every process of the group now (SIGKILL, stopped ones too), unless its id has gone to
// another program since, and tells the keeper.
void killGroup(pid_t group);

// The keeper's list no longer holds the group (it has been ended by its owner).
void forgetGroup(pid_t group);

// Kills the group of every child still listed (that is still ours), at once and without waiting:
// the application's own end, which so does not depend on the keeper. Runs by itself when the
// process exits; a path that ends it with _Exit calls it last. Any thread.
void endChildGroups() noexcept;

// A QProcess child as above: own streams (and the descriptors `moves` gives it), own group that
// ends with it, and with this application.
void confineChild(QProcess& process, DescriptorMoves moves = {});

// Ends the child's whole group now; its QProcess then reports it finished as usual.
void endChild(QProcess& process);

// Awaiting a child without blocking: whether it has started (it runs, or it failed to start), or
// ended, within the bound. Neither waits on the QProcess's own signals with a time-out of QCoro's,
// whose queued call reaches the freed wait when the signal and the bound meet in one turn.
QCoro::Task<bool> startedWithin(QProcess& process, std::chrono::milliseconds bound);
QCoro::Task<bool> finishedWithin(QProcess& process, std::chrono::milliseconds bound);

// A program that is not one of this application's helpers and may outlive it: the desktop's file
// manager through `xdg-open`, the sound settings, the installer that replaces this application.
// It gets its three standard streams and no other descriptor (standard input the null device;
// output and error the null device, or this process's own), leads a session of its own, and is
// neither killed nor waited for when this application quits. Its end is noticed on the thread of
// the event loop without blocking it, and reaped there, so no zombie is left while this
// application runs; one still running at quit goes on by itself and the system reaps it later.
class DetachedChild final : public QObject {
  Q_OBJECT
 public:
  enum class Output {
    discarded,  // output and error the null device
    inherited,  // output and error this process's own (what the program says reaches the log)
  };

  // Started (the program has been run), or null with why not in `error`. The object lives on the
  // calling thread, whose event loop notices the end, and deletes itself a while after the child
  // has ended: hold it in a QPointer.
  static DetachedChild* start(const std::string& program, const std::vector<std::string>& arguments, Output output,
                              std::string* error = nullptr);
  ~DetachedChild() override;

  pid_t pid() const { return pid_; }
  bool hasEnded() const { return ended_; }
  // Its exit status once it has ended by itself; none while it runs or when a signal ended it.
  std::optional<int> exitCode() const { return exitCode_; }

 signals:
  void ended();

 private:
  explicit DetachedChild(pid_t pid);
  void watch();
  bool reap();

  pid_t pid_ = 0;
  int pidfd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  bool ended_ = false;
  std::optional<int> exitCode_;
};

// The keeper's process id (0 when none runs), and the groups listed: for tests.
pid_t groupKeeper();
std::vector<pid_t> keptGroups();

}  // namespace qv
