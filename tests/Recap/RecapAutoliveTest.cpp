// The real program end to end: an unattended talk on the local network with the sample talk as
// its audio, attendees asking on real sockets, every question answered by the hook and the session
// ended by it; the recap is written and the presenter export folder holds its seven files, the
// session PDF on A4 with every question whole on one page.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "App/AppModelFixture.h"
#include "Recap/ExportStaging.h"
#include "support/AppEnvironment.h"
#include "support/Peers.h"

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Every entry under `folder`, for a failure's message.
QStringList filesUnder(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) found << it.next();
  return found;
}

}  // namespace

TEST(RecapAutolive, AnUnattendedTalkEndsInAnExportFolderWithTheAnsweredQuestions) {
  TempDir home;
  QProcessEnvironment env = appEnvironment(home);
  const QString exports = home.file("exports");
  env.insert("QUORVELLA_MCP_PORT", "0");
  env.insert("QUORVELLA_LINK", "local");
  env.insert("QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV);
  env.insert("QUORVELLA_E2E_ANSWER_ALL", "1");
  env.insert("QUORVELLA_RECAP_ENGINE", "extractive");
  env.insert("QUORVELLA_EXPORT_DIR", exports);
  env.insert("QUORVELLA_E2E_END_AFTER", "20");
  AppProcess program(env, {"--autolive"});
  const QByteArray& err = program.err;
  const auto link = program.joinLink();
  ASSERT_TRUE(link) << err.toStdString();
  const auto [port, slug] = *link;
  // Questions asked before the presenter's own socket is up reach it in its welcome, not one by
  // one, and only those are answered by the hook: ask once the live session has begun.
  ASSERT_TRUE(runUntil([&] { return err.contains("quorvella: e2e: ending the session in "); }, 60s)) << err.toStdString();
  {
    TestAttendee ana(port, slug, "ana-000001", "en");
    TestAttendee ben(port, slug, "ben-000002", "en");
    ana.send(R"({"type":"question.ask","text":"How much battery does it use?"})");
    ben.send(R"({"type":"question.ask","text":"Can I bring my own model?"})");
    ASSERT_TRUE(runUntil([&] { return err.count(" answered\n") >= 2; }, 40s)) << err.toStdString();
  }
  ASSERT_TRUE(runUntil([&] { return err.contains("presenter export written to "); }, 90s)) << err.toStdString();
  // Asked to end, not killed: a killed run can't end its export's browser, whose helpers may
  // still write into the run's folders after the test has removed them.
  program.process.terminate();
  program.process.waitForFinished(30000);

  // The trace tells the story in order (the hook's line comes once transcription runs, which may
  // be after the first questions were answered).
  const QString trace = QString::fromUtf8(err);
  const qsizetype ending = trace.indexOf("quorvella: e2e: ending the session in 20 s\n");
  const qsizetype marked = trace.lastIndexOf(QRegularExpression("quorvella: e2e: marking [A-Za-z0-9]+ answered\n"));
  const qsizetype drafted = trace.indexOf("quorvella: recap: draft ready (extractive) in en");
  const qsizetype written = trace.indexOf("quorvella: recap: presenter export written to " + exports + "/");
  ASSERT_TRUE(ending >= 0 && marked >= 0 && drafted >= 0 && written >= 0) << err.toStdString();
  EXPECT_LT(ending, drafted);
  EXPECT_LT(marked, drafted);
  EXPECT_LT(drafted, written);

  const QStringList folders = QDir(exports).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(folders.size(), 1);
  const QDir folder(exports + "/" + folders[0]);
  EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name),
            (QStringList{"polls.csv", "questions.csv", "replies.csv", "session.json", "session.md", "session.pdf",
                         "transcript.csv"}));
  const QString pdf = folder.filePath("session.pdf");
  QV_REQUIRE_PEER("pdfinfo");
  QV_REQUIRE_PEER("pdftotext");
  const QString info = run("pdfinfo", {pdf});
  EXPECT_TRUE(info.contains("(A4)")) << info.toStdString();
  const int pages = QRegularExpression(R"(Pages:\s+(\d+))").match(info).captured(1).toInt();
  ASSERT_GE(pages, 1);
  for (const QString& question : {QString("How much battery does it use?"), QString("Can I bring my own model?")}) {
    int whole = 0;
    for (int page = 1; page <= pages; ++page) {
      const QString text = run("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
      if (text.contains(question)) ++whole;
    }
    EXPECT_GE(whole, 1) << question.toStdString() << " is not whole on any page";
  }
  QFile questions(folder.filePath("questions.csv"));
  ASSERT_TRUE(questions.open(QIODevice::ReadOnly));
  const QString csv = QString::fromUtf8(questions.readAll());
  EXPECT_TRUE(csv.contains("How much battery does it use?"));
  EXPECT_TRUE(csv.contains("true"));  // answered
}

// A scripted run writes nothing of the presenter's: the settings file stays byte for byte (here
// with an older appearance record that a normal launch would migrate), and the session's export
// goes to the run's temporary folder, not to the presenter's Exports.
TEST(RecapAutolive, AScriptedRunLeavesThePresentersSettingsAndExportsAlone) {
  TempDir home;
  QProcessEnvironment env = appEnvironment(home);
  ASSERT_TRUE(QDir().mkpath(home.file("config/Quorvella")));
  ASSERT_TRUE(QDir().mkpath(home.file("tmp")));
  const QByteArray settings = R"({"quorvella.appearance.v1":"{\"onboarded\":true,\"style\":\"editorial\"}"})";
  {
    QFile f(home.file("config/Quorvella/defaults.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(settings);
  }
  env.insert("TMPDIR", home.file("tmp"));
  env.insert("QUORVELLA_LINK", "local");
  env.insert("QUORVELLA_NO_MIC", "1");
  env.insert("QUORVELLA_STYLE", "studio");
  env.insert("QUORVELLA_RECAP_ENGINE", "extractive");
  env.insert("QUORVELLA_E2E_END_AFTER", "1");
  AppProcess app(env, {"--autolive"});
  ASSERT_TRUE(app.says("presenter export written to ", 120)) << app.err.toStdString();
  const QRegularExpression written(R"(presenter export written to ([^\n]+)\n)");
  const QString folder = written.match(QString::fromUtf8(app.err)).captured(1);
  EXPECT_TRUE(folder.startsWith(home.file("tmp") + "/quorvella-exports-")) << folder.toStdString();
  EXPECT_TRUE(QFile::exists(folder + "/session.json"));
  app.process.terminate();
  ASSERT_TRUE(app.process.waitForFinished(30000));
  // The export's offscreen renderer ends with the run: its browser, profile and own files.
  EXPECT_TRUE(app.err.contains("offscreen renderer: Chromium started")) << app.err.toStdString();
  for (const QString& name : QDir(home.file("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
    EXPECT_FALSE(name.startsWith("Quorvella-") || name.startsWith("org.chromium.")) << name.toStdString();

  EXPECT_FALSE(QFileInfo::exists(home.file("data/Quorvella/Exports")));
  QFile f(home.file("config/Quorvella/defaults.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), settings);
}

// A scripted run stages its exports in its own scratch folder: quit or killed while its
// end-of-talk export makes its PDFs, it leaves nothing in the presenter's data folder for their
// next launch to finish or report as cut short, and its staging goes with its scratch folder (at
// the quit, or after the kill, or a quit past its deadline, with the next launch's sweep).
TEST(RecapAutolive, AScriptedRunStagesItsExportInItsScratchFolderAndItGoesWithIt) {
  for (const char* signal : {"TERM", "KILL"}) {
    SCOPED_TRACE(signal);
    TempDir home;
    const QString tmp = home.file("tmp"), data = home.file("data"), seen = home.file("seen");
    // Stands in for Chromium as the export asks for its first PDF: notes where the run has
    // staged the files written so far, then stops the run.
    const QString chromium = home.file("chromium");
    {
      QFile script(chromium);
      ASSERT_TRUE(script.open(QIODevice::WriteOnly));
      script.write("#!/bin/sh\n"
                   "find \"$QV_TMP\" \"$QV_DATA\" -path '*ExportStaging/*/session.md' > \"$QV_SEEN.part\" 2>/dev/null\n"
                   "mv \"$QV_SEEN.part\" \"$QV_SEEN\"\n"
                   "kill -\"$QV_SIGNAL\" \"$PPID\"\n"
                   "exec sleep 30\n");
      script.close();
      ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    AppProcess run = autolive(home, {{"QUORVELLA_LINK", "local"},
                                     {"QUORVELLA_RECAP_ENGINE", "extractive"},
                                     {"QUORVELLA_E2E_END_AFTER", "1"},
                                     {"QUORVELLA_CHROMIUM", chromium},
                                     {"QV_TMP", tmp},
                                     {"QV_DATA", data},
                                     {"QV_SEEN", seen},
                                     {"QV_SIGNAL", signal}});
    ASSERT_TRUE(run.process.waitForStarted(30000));
    const QString pid = QString::number(run.process.processId());
    ASSERT_TRUE(run.ended(180)) << run.err.toStdString();
    const QString scratch = tmp + "/quorvella-run-" + pid;
    QFile found(seen);
    ASSERT_TRUE(found.open(QIODevice::ReadOnly)) << run.err.toStdString();
    const QString staged = QString::fromUtf8(found.readAll()).trimmed();
    EXPECT_TRUE(staged.startsWith(scratch + "/ExportStaging/" + pid + "-1-") && staged.endsWith("/session.md"))
        << staged.toStdString() << "\n" << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data + "/Quorvella/ExportStaging"));
    EXPECT_TRUE(ExportStaging::cleanLeftovers((data + "/Quorvella/Exports").toStdString(),
                                              (data + "/Quorvella/ExportStaging").toStdString())
                    .empty());
    // A quit removes it within the quit's deadline, or says it could not and leaves it to the next
    // launch, as a kill leaves it (a busy machine can take the quit past its deadline).
    const bool quit = std::string_view(signal) == "TERM";
    if (quit && !run.err.contains("scratch folder(s); the next launch removes what is left")) {
      EXPECT_FALSE(QFileInfo::exists(scratch)) << filesUnder(scratch).join("\n").toStdString() << "\n"
                                                << run.err.toStdString();
      continue;
    }
    if (!quit) {
      EXPECT_TRUE(QFileInfo::exists(staged));
    }
    AppProcess next = autolive(home, {{"QUORVELLA_LINK", "local"}});
    EXPECT_TRUE(runUntil([&] { return !QFileInfo::exists(scratch); }, 60s)) << next.err.toStdString();
  }
}
