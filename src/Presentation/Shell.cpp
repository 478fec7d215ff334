/*
 * Runs a program to its end, blocking the calling thread, and returns its status and output.
 * runData does the work and keeps standard output as raw bytes; run calls it and decodes them to
 * text. A program that can't be started throws LaunchError, while a timeout or a crash is reported
 * through the status.
 */
#include "Presentation/Shell.h"

#include <cmath>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "Platform/ChildProcess.h"

namespace qv::Shell {

std::string repairUtf8(const QByteArray& bytes) {
  // QString's decoder substitutes U+FFFD for every malformed sequence.
  return QString::fromUtf8(bytes).toStdString();
}

DataResult runData(const std::string& executable, const std::vector<std::string>& arguments,
                   std::optional<double> timeoutSeconds) {
  QProcess process;
  QStringList args;
  for (const std::string& a : arguments) args << QString::fromStdString(a);
  process.setProgram(QString::fromStdString(executable));
  process.setArguments(args);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::SeparateChannels);
  keepOnlyOwnStreams(process);
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(-1))
    throw LaunchError("Couldn't start " + executable + ": " + process.errorString().toStdString());

  DataResult result;
  bool timedOut = false;
  if (!timeoutSeconds) {
    process.waitForFinished(-1);
  } else {
    // QProcess drains both pipes while it waits, so a chatty child never stalls.
    const double ms = std::max(0.0, *timeoutSeconds * 1000.0);
    // Rounded up to whole milliseconds. Beyond 2.0e9, close to what an int holds, it becomes -1,
    // which waits without limit.
    const auto budget = ms > 2.0e9 ? -1 : static_cast<int>(std::ceil(ms));
    // waitForFinished also returns false for a process that has already ended, so the state is
    // checked before and after; otherwise a finished child could count as timed out.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(budget == 0 ? 1 : budget) &&
        process.state() != QProcess::NotRunning) {
      timedOut = true;
      process.terminate();
      if (!process.waitForFinished(killGraceMs)) {
        process.kill();
        process.waitForFinished(-1);
      }
    }
  }
  result.stdoutData = process.readAllStandardOutput();
  result.stderrText = repairUtf8(process.readAllStandardError());
  // A timeout comes first, because the terminated child would otherwise show as a crash: a kill by
  // signal 9 reads 128 + 9 = 137.
  if (timedOut)
    result.status = -1;
  else if (process.exitStatus() == QProcess::CrashExit)
    result.status = 128 + process.exitCode();  // Qt reports the signal as the exit code
  else
    result.status = process.exitCode();
  return result;
}

Result run(const std::string& executable, const std::vector<std::string>& arguments,
           std::optional<double> timeoutSeconds) {
  DataResult d = runData(executable, arguments, timeoutSeconds);
  return Result{d.status, repairUtf8(d.stdoutData), std::move(d.stderrText)};
}

}  // namespace qv::Shell
