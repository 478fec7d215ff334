// The real program, offscreen and unattended, in each go-live mode: the program output comes up
// before the room in the full and selected modes and not at all with overlay windows; the last
// show is never remembered by such a run, and SIGTERM ends it cleanly.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>

#include "App/AppModelFixture.h"
#include "support/AppEnvironment.h"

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

// A scripted run saves its default show in its own library folder, never the presenter's, and
// remembers no last show.
TEST(StageProcess, TheDefaultShowIsSavedInTheRunsOwnFolder) {
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "QUORVELLA_SHOWS_DIR" : "per-process folder");
    TempDir home;
    QProcessEnvironment env = appEnvironment(home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUORVELLA_LINK", "local");
    env.insert("QUORVELLA_NO_MIC", "1");
    env.insert("QUORVELLA_GOLIVE", "full");
    const QString tmp = home.file("tmp");
    ASSERT_TRUE(QDir().mkpath(tmp));
    env.insert("TMPDIR", tmp);
    if (named) env.insert("QUORVELLA_SHOWS_DIR", home.file("shows"));
    const QString defaults = home.file("config/Quorvella/defaults.json");
    ASSERT_TRUE(QDir().mkpath(home.file("config/Quorvella")));
    const QByteArray before = R"({"quorvella.stage.lastShow":"0B0E7C3A-1111-4222-8333-944455556666"})";
    {
      QFile f(defaults);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(before);
    }
    AppProcess app(env, {"--autolive"});
    ASSERT_TRUE(app.says("quorvella: goLive: room created, join ")) << app.err.toStdString();
    const QString root =
        named ? home.file("shows") : tmp + "/quorvella-shows-" + QString::number(app.process.processId());
    const QRegularExpression uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    QStringList folders;
    ASSERT_TRUE(runUntil(
        [&] {
          folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
          return folders.size() == 1 && QFile::exists(root + "/" + folders[0] + "/show.json");
        },
        std::chrono::seconds(30)))
        << root.toStdString() << ": " << folders.join(",").toStdString() << "\n" << app.err.toStdString();
    EXPECT_TRUE(uuid.match(folders[0]).hasMatch()) << folders[0].toStdString();
    const QJsonObject show = QJsonDocument::fromJson(readAll(root + "/" + folders[0] + "/show.json").toUtf8()).object();
    EXPECT_EQ(show["name"].toString(), "My talk");
    EXPECT_FALSE(QDir(home.file("data/Quorvella/Shows")).exists());  // the presenter's library stays untouched
    app.process.terminate();
    ASSERT_TRUE(runUntil([&] { return app.process.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    QFile f(defaults);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
  }
}

}  // namespace
