#include "Slides/Shell.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include <QCoreApplication>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "Platform/ChildProcess.h"
#include "Platform/ChildProcessGroup.h"
#include "Shared/Foundation/ExitHooks.h"

namespace qv::Shell {

namespace {

// The groups of the children running now, ended together at quit.
struct Running {
  std::mutex mutex;
  std::map<std::uint64_t, pid_t> groups;
  std::uint64_t next = 0;
  bool quitConnected = false;
};

Running& running() {
  static Running* r = new Running;  // never destroyed: children may end during static teardown
  return *r;
}

std::atomic<bool> closed{false};

// Killed first, then waited for together: one bound however many run.
void endGroups(const std::vector<pid_t>& groups, std::chrono::milliseconds wait) {
  std::vector<std::string> sockets;
  for (pid_t group : groups)
    for (std::string& path : boundSocketPaths(group)) sockets.push_back(std::move(path));
  for (pid_t group : groups) ::kill(-group, SIGKILL);
  const auto until = std::chrono::steady_clock::now() + wait;
  for (pid_t group : groups)
    while (groupRunning(group) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  removeSocketFiles(sockets);
}

}  // namespace

void endAll() {
  closed = true;
  std::vector<pid_t> groups;
  {
    Running& r = running();
    std::lock_guard lock(r.mutex);
    for (const auto& [id, group] : r.groups) groups.push_back(group);
  }
  endGroups(groups, std::chrono::milliseconds(1000));
}

std::string repairUtf8(const QByteArray& bytes) {
  // QString's decoder substitutes U+FFFD for every malformed sequence.
  return QString::fromUtf8(bytes).toStdString();
}

DataResult runData(const std::string& executable, const std::vector<std::string>& arguments,
                   std::optional<double> timeoutSeconds, const CancelToken* cancel,
                   const Environment& environment, const Started& started) {
  if (closed) throw LaunchError("Couldn't start " + executable + ": the application is quitting.");
  QProcess process;
  QStringList args;
  for (const std::string& a : arguments) args << QString::fromStdString(a);
  process.setProgram(QString::fromStdString(executable));
  process.setArguments(args);
  if (!environment.empty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
      env.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(env);
  }
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::SeparateChannels);
  // A group of its own, so that what it starts (LibreOffice's soffice.bin under its launcher)
  // ends with it: at the time-out, at quit, and when this process ends at once on a termination
  // signal, and, with what it started, when this process is killed outright.
  confineChild(process);
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(-1))
    throw LaunchError("Couldn't start " + executable + ": " + process.errorString().toStdString());
  const pid_t group = static_cast<pid_t>(process.processId());
  ::setpgid(group, group);  // either side may get there first
  const std::uint64_t hook = addExitHook([group] {
    // The pipes it bound outside any folder of ours go with it.
    const std::vector<std::string> sockets = boundSocketPaths(group);
    endGroup(group, std::chrono::milliseconds(2000));
    removeSocketFiles(sockets);
  });
  std::uint64_t runningId = 0;
  {
    Running& r = running();
    std::lock_guard lock(r.mutex);
    runningId = ++r.next;
    r.groups[runningId] = group;
    if (!r.quitConnected && QCoreApplication::instance()) {
      r.quitConnected = true;
      QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                       [] { endAll(); });
    }
  }
  struct Unhook {
    std::uint64_t id, running;
    ~Unhook() {
      removeExitHook(id);
      Running& r = ::qv::Shell::running();
      std::lock_guard lock(r.mutex);
      r.groups.erase(running);
    }
  } unhook{hook, runningId};
  // Quit began while it started: it ends at once, like the others.
  if (closed) endGroups({group}, std::chrono::milliseconds(1500));
  if (started) started(group);

  DataResult result;
  bool timedOut = false;
  // QProcess drains both pipes while it waits, so a chatty child never stalls. The wait goes in
  // slices so that a cancel is noticed.
  const auto start = std::chrono::steady_clock::now();
  const double limitMs = timeoutSeconds ? std::max(0.0, *timeoutSeconds * 1000.0) : -1;
  while (process.state() != QProcess::NotRunning) {
    int slice = cancel ? 100 : -1;
    if (limitMs >= 0) {
      const double left = limitMs - std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (left <= 0) {
        timedOut = true;
        break;
      }
      slice = static_cast<int>(std::min<double>(slice < 0 ? 2.0e9 : slice, std::ceil(left)));
    }
    if (process.waitForFinished(slice)) break;
    if (cancel && cancel->cancelled()) {
      timedOut = true;
      break;
    }
  }
  if (timedOut && process.state() != QProcess::NotRunning) {
    ::kill(-group, SIGTERM);
    if (!process.waitForFinished(killGraceMs)) {
      ::kill(-group, SIGKILL);
      process.waitForFinished(-1);
    }
    ::kill(-group, SIGKILL);  // what it started and left behind
  } else {
    timedOut = false;
  }
  result.stdoutData = process.readAllStandardOutput();
  result.stderrText = repairUtf8(process.readAllStandardError());
  if (timedOut)
    result.status = -1;
  else if (process.exitStatus() == QProcess::CrashExit) {
    result.signal = process.exitCode();  // Qt reports the signal as the exit code
    result.status = 128 + result.signal;
  } else
    result.status = process.exitCode();
  return result;
}

Result run(const std::string& executable, const std::vector<std::string>& arguments,
           std::optional<double> timeoutSeconds, const CancelToken* cancel, const Environment& environment,
           const Started& started) {
  DataResult d = runData(executable, arguments, timeoutSeconds, cancel, environment, started);
  return Result{d.status, repairUtf8(d.stdoutData), std::move(d.stderrText), d.signal};
}

}  // namespace qv::Shell
