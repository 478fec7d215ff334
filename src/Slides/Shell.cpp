#include "Slides/Shell.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "Platform/ChildProcess.h"
#include "Platform/ChildProcessGroup.h"
#include "Shared/Foundation/ExitHooks.h"

namespace qv::Shell {

std::string repairUtf8(const QByteArray& bytes) {
  // QString's decoder substitutes U+FFFD for every malformed sequence.
  return QString::fromUtf8(bytes).toStdString();
}

DataResult runData(const std::string& executable, const std::vector<std::string>& arguments,
                   std::optional<double> timeoutSeconds, const CancelToken* cancel,
                   const Environment& environment) {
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
  // ends with it: at the time-out, and when this process ends at once on a termination signal.
  process.setChildProcessModifier([] {
    ::setpgid(0, 0);
    markInheritedClosedOnExec();
  });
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
  struct Unhook {
    std::uint64_t id;
    ~Unhook() { removeExitHook(id); }
  } unhook{hook};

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
  else if (process.exitStatus() == QProcess::CrashExit)
    result.status = 128 + process.exitCode();  // Qt reports the signal as the exit code
  else
    result.status = process.exitCode();
  return result;
}

Result run(const std::string& executable, const std::vector<std::string>& arguments,
           std::optional<double> timeoutSeconds, const CancelToken* cancel, const Environment& environment) {
  DataResult d = runData(executable, arguments, timeoutSeconds, cancel, environment);
  return Result{d.status, repairUtf8(d.stdoutData), std::move(d.stderrText)};
}

}  // namespace qv::Shell
