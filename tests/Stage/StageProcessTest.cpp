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
#include "support/Files.h"

using namespace qv;
using namespace qv::test;

namespace {

constexpr std::string_view rememberedShow = R"({"quorvella.stage.lastShow":"0B0E7C3A-1111-4222-8333-944455556666"})";

// Settings that remember an earlier default show, as an ordinary run leaves them; their path.
QString rememberAShow(const TempDir& home) {
  const QString defaults = home.file("config/Quorvella/defaults.json");
  writeFile(defaults.toStdString(), rememberedShow);
  return defaults;
}

// The program going live offscreen in a go-live mode, with the room on this computer.
AppProcess goLiveOffscreen(const TempDir& home, const char* mode, std::map<QString, QString> extra = {}) {
  extra.insert({{"QT_QPA_PLATFORM", "offscreen"}, {"QUORVELLA_LINK", "local"}, {"QUORVELLA_GOLIVE", mode}});
  return autolive(home, extra);
}

TEST(StageProcess, EachGoLiveModePutsUpItsProgram) {
  struct Case {
    const char* mode;
    bool program;
  };
  for (const Case c : {Case{"full", true}, Case{"selected", true}, Case{"overlay", false}}) {
    SCOPED_TRACE(c.mode);
    TempDir home;
    const QString defaults = rememberAShow(home);
    AppProcess app = goLiveOffscreen(home, c.mode, {{"QUORVELLA_GOLIVE_ELEMENTS", "captions, joinQR"}});
    const QByteArray& err = app.err;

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

    ::kill(static_cast<pid_t>(app.process.processId()), SIGTERM);
    ASSERT_TRUE(app.ended());
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(readText(defaults).contains("0B0E7C3A-1111-4222-8333-944455556666")) << readText(defaults).toStdString();
  }
}

// A scripted run saves its default show in its own library folder, never the presenter's, and
// remembers no last show.
TEST(StageProcess, TheDefaultShowIsSavedInTheRunsOwnFolder) {
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "QUORVELLA_SHOWS_DIR" : "per-process folder");
    TempDir home;
    const QString tmp = home.file("tmp");  // the run's TMPDIR
    const QString defaults = rememberAShow(home);
    std::map<QString, QString> shows;
    if (named) shows["QUORVELLA_SHOWS_DIR"] = home.file("shows");
    AppProcess app = goLiveOffscreen(home, "full", shows);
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
    const QJsonObject show = QJsonDocument::fromJson(readText(root + "/" + folders[0] + "/show.json").toUtf8()).object();
    EXPECT_EQ(show["name"].toString(), "My talk");
    EXPECT_FALSE(QDir(home.file("data/Quorvella/Shows")).exists());  // the presenter's library stays untouched
    app.process.terminate();
    ASSERT_TRUE(app.ended());
    EXPECT_EQ(readFile(defaults.toStdString()), rememberedShow);
  }
}

}  // namespace
