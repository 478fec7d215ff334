#pragma once

// The environment a test gives the application it runs as a child process: the caller's, without
// a display or a session bus, with home, settings, data, cache and temporary files in the test's
// own folder (removed with it), and the relay and the MCP server on ports the system chooses
// (suites run side by side).

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <chrono>
#include <map>
#include <cstdint>
#include <optional>
#include <string>

#include "support/EventLoop.h"
#include "support/TempDir.h"

namespace qv::test {

inline QProcessEnvironment appEnvironment(const TempDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  // A session bus that is not there, rather than none: with none and a display, the D-Bus library
  // forks to start one, and in the sanitized build that child can hang on a lock the sanitizer
  // held at the fork.
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.file("no-session-bus"));
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.file("config"));
  env.insert("XDG_DATA_HOME", home.file("data"));
  env.insert("XDG_CACHE_HOME", home.file("cache"));
  QDir().mkpath(home.file("tmp"));
  env.insert("TMPDIR", home.file("tmp"));
  env.insert("QUORVELLA_RELAY_PORT", "0");
  env.insert("QUORVELLA_MCP_PORT", "0");
  return env;
}

#ifdef QV_QUORVELLA_BIN
// The application run as a child: its standard error kept as it comes, and a run still going at
// the end asked to stop (SIGTERM), then killed.
class AppProcess {
 public:
  AppProcess(const QProcessEnvironment& env, const QStringList& arguments, const QString& workingDirectory = {}) {
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    QObject::connect(&process, &QProcess::readyReadStandardError, [this] { err += process.readAllStandardError(); });
    process.start(QStringLiteral(QV_QUORVELLA_BIN), arguments);
  }
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;
  ~AppProcess() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(10000)) process.kill();
      process.waitForFinished(5000);
    }
  }
  // Whether the run wrote `text` to its standard error within the time (false once it ended without).
  bool says(const QByteArray& text, int seconds = 60) {
    return runUntil([&] { return err.contains(text) || process.state() == QProcess::NotRunning; },
                    std::chrono::seconds(seconds)) &&
           err.contains(text);
  }

  // Whether the run ended within the time.
  bool ended(int seconds = 20) {
    return runUntil([this] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(seconds));
  }

  // The relay port and the room of the join link the run writes once it is live.
  struct JoinLink {
    std::uint16_t port = 0;
    std::string slug;
  };
  std::optional<JoinLink> joinLink(int seconds = 60) {
    static const QRegularExpression line(R"(join http://[0-9.]+:([0-9]+)/m/([a-z]+-[a-z]+-[0-9]+)\n)");
    QRegularExpressionMatch m;
    if (!runUntil([&] { return (m = line.match(QString::fromUtf8(err))).hasMatch(); }, std::chrono::seconds(seconds)))
      return std::nullopt;
    return JoinLink{static_cast<std::uint16_t>(m.captured(1).toUInt()), m.captured(2).toStdString()};
  }

  QProcess process;
  QByteArray err;
};

// The application going live unattended (--autolive) without a microphone, `extra` added to its
// environment.
inline AppProcess autolive(const TempDir& home, const std::map<QString, QString>& extra) {
  QProcessEnvironment env = appEnvironment(home);
  env.insert("QUORVELLA_NO_MIC", "1");
  for (const auto& [name, value] : extra) env.insert(name, value);
  return {env, {"--autolive"}};
}
#endif

}  // namespace qv::test
