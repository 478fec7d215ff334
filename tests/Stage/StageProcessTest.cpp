// The real program, offscreen and unattended, in each go-live mode: the program output comes up
// before the room in the full and selected modes and not at all with overlay windows; the last
// show is never remembered by such a run, and SIGTERM ends it cleanly.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>

#include "Top/AppModelFixture.h"

using namespace qv;
using namespace qv::test;

namespace {

QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(StageProcess, EachGoLiveModePutsUpItsProgram) {
  struct Case {
    const char* mode;
    bool program;
  };
  for (const Case c : {Case{"full", true}, Case{"selected", true}, Case{"overlay", false}}) {
    SCOPED_TRACE(c.mode);
    TempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) env.remove(name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.file("config"));
    env.insert("XDG_DATA_HOME", home.file("data"));
    env.insert("XDG_CACHE_HOME", home.file("cache"));
    env.insert("QUORVELLA_LINK", "local");
    env.insert("QUORVELLA_NO_MIC", "1");
    env.insert("QUORVELLA_RELAY_PORT", "0");
    env.insert("QUORVELLA_MCP_PORT", "0");
    env.insert("QUORVELLA_GOLIVE", c.mode);
    env.insert("QUORVELLA_GOLIVE_ELEMENTS", "captions, joinQR");
    // An earlier default show, remembered by an ordinary run.
    const QString defaults = home.file("config/Quorvella/defaults.json");
    const QByteArray remembered = R"({"quorvella.stage.lastShow":"0B0E7C3A-1111-4222-8333-944455556666"})";
    ASSERT_TRUE(QDir().mkpath(home.file("config/Quorvella")));
    {
      QFile f(defaults);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(remembered);
    }
    QProcess program;
    program.setProcessEnvironment(env);
    QByteArray err;
    QObject::connect(&program, &QProcess::readyReadStandardError, [&] { err += program.readAllStandardError(); });
    program.start(QStringLiteral(QV_QUORVELLA_BIN), {"--autolive"});

    const QRegularExpression join(R"(quorvella: goLive: room created, join http://[0-9.]+:[0-9]+/m/[a-z]+-[a-z]+-[0-9]+\n)");
    ASSERT_TRUE(runUntil([&] { return join.match(QString::fromUtf8(err)).hasMatch(); }, std::chrono::seconds(60)))
        << err.toStdString();
    const QString trace = QString::fromUtf8(err);
    const qsizetype started = trace.indexOf("quorvella: stage: started at 30 fps, ");
    const QRegularExpression up(R"(quorvella: goLive: program output up in \d+ ms \(window beside the control desk\)\n)");
    const qsizetype programUp = trace.indexOf(up);
    const qsizetype room = trace.indexOf(join);
    if (c.program) {
      EXPECT_GE(started, 0) << trace.toStdString();
      EXPECT_GT(programUp, started) << trace.toStdString();
      EXPECT_LT(programUp, room) << trace.toStdString();
      // One projector output on the one screen: the rehearsal window.
      EXPECT_TRUE(trace.contains(" offscreen + 1 projector outputs\n")) << trace.toStdString();
    } else {
      EXPECT_EQ(started, -1) << trace.toStdString();
      EXPECT_EQ(programUp, -1) << trace.toStdString();
    }

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(runUntil([&] { return program.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(readAll(defaults).contains("0B0E7C3A-1111-4222-8333-944455556666")) << readAll(defaults).toStdString();
  }
}

}  // namespace
