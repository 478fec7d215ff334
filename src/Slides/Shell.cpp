#include "Slides/Shell.h"

#include <chrono>
#include <cmath>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "Platform/ChildProcess.h"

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
  keepOnlyOwnStreams(process);
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(-1))
    throw LaunchError("Couldn't start " + executable + ": " + process.errorString().toStdString());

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
    process.terminate();
    if (!process.waitForFinished(killGraceMs)) {
      process.kill();
      process.waitForFinished(-1);
    }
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
