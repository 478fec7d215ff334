#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <poppler-qt6.h>
#include <qcoro/qcorotimer.h>

#include <filesystem>
#include <set>

#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/ChildProcess.h"
#include "Platform/OffscreenHtml/HeadlessBrowser.h"
#include "Platform/OffscreenHtml/RendererLost.h"
#include "Recap/ExportStaging.h"
#include "Recap/PartialExport.h"
#include "Recap/PresenterExport.h"
#include "Recap/RecapPDF.h"
#include "Shared/QuorvellaBundle.h"
#include "Shared/RecapDocument.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/Err.h"
#include "support/RunTask.h"
#include "support/TempDir.h"
#include "support/Peers.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

class PresenterExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto series = Series::make("Meetups");
    auto event = Event::make("Tuesday", instantFromSecondsSince1970(1770109500), series);
    session = Session::make("Export talk", "Ana", "exp", {"en", "de", "../x", "en"}, event);
    session->setStartedAt(instantFromSecondsSince1970(1770109500));
    store.insert(session);
    for (int i = 0; i < 60; ++i) {
      SegmentRecord s{i, "Sentence number " + std::to_string(i) + " of the talk, said slowly.", {{"de", "Satz."}}, {}, {}};
      store.append(*session, LogEntry{0, instantFromSecondsSince1970(1770109500 + 10.0 * i), "segment",
                                      encodePayload(s), false});
    }
    for (int i = 0; i < 12; ++i) {
      QuestionFull q;
      q.id = "q" + std::to_string(i);
      q.author.name = "Guest " + std::to_string(i);
      q.original = "Question " + std::to_string(i) + " about the topic at some length?";
      q.originalLang = "en";
      q.createdAt = (1770109500 + 20.0 * i) * 1000;
      q.answered = true;
      store.append(*session, LogEntry{0, instantFromSecondsSince1970(1770109500 + 20.0 * i + 5), "question",
                                      encodePayload(q), true});
    }
    RecapArtifact recap;
    recap.source = "extractive";
    recap.status = RecapArtifact::Status::draft;
    recap.summaries = {{"en", "- One point."}};
    recap.generatedAt = systemNow();
    session->setRecap(recap);
  }

  std::string run(const std::string& folder) {
    return test::runTask(PresenterExport::write(session, &store, folder), std::chrono::seconds(120));
  }

  EventStore store{true, std::nullopt, false};
  std::shared_ptr<Session> session;
  test::TempDir temp;
};

TEST_F(PresenterExportTest, DraftGivesSevenFilesReleaseAddsThePagesOfEachLanguage) {
  const std::string folder = temp.pathStd() + "/a/b/2026-02-03 0905 Export talk";
  EXPECT_EQ(run(folder), folder);
  const std::set<std::string> seven = {"session.json", "questions.csv", "transcript.csv", "polls.csv",
                                       "replies.csv",  "session.md",    "session.pdf"};
  EXPECT_EQ(filesIn(folder), seven);

  RecapArtifact recap = *session->recap();
  recap.status = RecapArtifact::Status::released;
  session->setRecap(recap);
  QFile other(QString::fromStdString(folder + "/notes.txt"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();
  run(folder);  // again into the same folder: replaced, nothing else touched
  std::set<std::string> all = seven;
  // A language that can't be a file name ("../x") gets no files.
  all.insert({"recap-en.html", "recap-en.pdf", "recap-de.html", "recap-de.pdf", "notes.txt"});
  EXPECT_EQ(filesIn(folder), all);

  QFile md(QString::fromStdString(folder + "/session.md"));
  ASSERT_TRUE(md.open(QIODevice::ReadOnly));
  EXPECT_TRUE(md.readAll().startsWith("# Export talk\n"));

  // The report is an A4 PDF whose pages each hold whole question cards.
  QV_REQUIRE_PEER("pdfinfo");
  QProcess info;
  info.start("pdfinfo", {QString::fromStdString(folder + "/session.pdf")});
  ASSERT_TRUE(info.waitForFinished(30000));
  const QString text = QString::fromUtf8(info.readAllStandardOutput());
  EXPECT_TRUE(text.contains("595 x 842 pts (A4)")) << text.toStdString();
  QFile pdf(QString::fromStdString(folder + "/session.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  auto document = Poppler::Document::loadFromData(pdf.readAll());
  ASSERT_TRUE(document);
  ASSERT_GE(document->numPages(), 2);
  int cards = 0;
  for (int p = 0; p < document->numPages(); ++p) {
    const QString page = document->page(p)->text(QRectF());
    for (int i = 0; i < 12; ++i) {
      const QString start = QString("Question %1 about").arg(i);
      const QString end = QString("Question %1 about the topic at some length?").arg(i);
      if (page.contains(start)) {
        EXPECT_TRUE(QString(page).replace('\n', ' ').contains(end)) << "question " << i << " split on page " << p;
        ++cards;
      }
    }
  }
  EXPECT_EQ(cards, 12);
}

std::string contents(const std::string& file) {
  QFile f(QString::fromStdString(file));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(missing)");
}

// The documents are made off the main thread from a copy of the session and its log: the files
// are byte for byte what the store itself gives, whatever the session does meanwhile, and the
// export resumes its caller on the main thread.
TEST_F(PresenterExportTest, TheFilesAreTheStoredSessionsAndTheCallerResumesOnTheMainThread) {
  session->event()->series()->setBrandingJSON(std::string(R"({"accent":"#336699"})"));
  PollRecord poll;
  poll.poll.id = "p1";
  poll.poll.state = "closed";
  poll.tally.total = 3;
  store.append(*session, LogEntry{0, instantFromSecondsSince1970(1770109900), "poll", encodePayload(poll), false});
  const Instant now = instantFromSecondsSince1970(1770200000);
  const std::string expectedBundle = QuorvellaBundle::encode(QuorvellaBundle::document(*session, &store, now));
  const RecapDocument expected(*session, store);
  const std::string folder = temp.pathStd() + "/same";

  QThread* resumedOn = nullptr;
  std::string written;
  auto exportIt = [&]() -> QCoro::Task<void> {
    written = co_await PresenterExport::write(session, &store, folder, now);
    resumedOn = QThread::currentThread();
  };
  auto task = exportIt();
  // Changed while the export runs: the export keeps what it read.
  session->setTitle("Renamed meanwhile");
  store.append(*session, LogEntry{0, instantFromSecondsSince1970(1770110000), "segment",
                                  encodePayload(SegmentRecord{99, "Late line.", {}, {}, {}}), false});
  test::runTask(std::move(task), std::chrono::seconds(120));
  EXPECT_EQ(written, folder);
  EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
  EXPECT_EQ(contents(folder + "/session.json"), expectedBundle);
  EXPECT_EQ(contents(folder + "/questions.csv"), expected.questionsCSV());
  EXPECT_EQ(contents(folder + "/transcript.csv"), expected.transcriptCSV());
  EXPECT_EQ(contents(folder + "/polls.csv"), expected.pollsCSV());
  EXPECT_EQ(contents(folder + "/replies.csv"), expected.repliesCSV());
  EXPECT_EQ(contents(folder + "/session.md"), expected.markdown());
}

TEST_F(PresenterExportTest, Failures) {
  try {
    test::runTask(PresenterExport::write(session, nullptr, temp.pathStd()));
    ADD_FAILURE() << "no error";
  } catch (const Err& e) {
    EXPECT_STREQ(e.what(), "No event store");
  }
  QFile blocker(temp.file("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  try {
    run(temp.pathStd() + "/file/inside");
    ADD_FAILURE() << "no error";
  } catch (const Err& e) {
    EXPECT_NE(std::string(e.what()).find("Couldn't create the export folder"), std::string::npos) << e.what();
  }
}

// The real renderer, with the shared browser killed as the given renders begin.
struct KillingRenderer {
  std::set<int> killAt;
  int renders = 0;
  KillingRenderer() {
    PresenterExport::setRenderer([this](std::string html) -> QCoro::Task<QByteArray> {
      RecapPDF pdf;
      auto rendering = pdf.render(std::move(html));  // under way: its first call is waiting
      if (killAt.count(++renders)) ::kill(static_cast<pid_t>(HeadlessBrowser::shared().processId()), SIGKILL);
      co_return co_await std::move(rendering);
    });
  }
  ~KillingRenderer() { PresenterExport::setRenderer({}); }
};

// A renderer killed while the PDFs are made: the PDF is made once more on a new browser and the
// folder is whole; killed again on that try, the files that need no renderer and the PDFs made
// before are written, the error names the PDFs missing, and nothing is left beside the folder.
TEST_F(PresenterExportTest, ARendererKilledMidwayGivesAWholeFolderOrNamesThePDFsMissing) {
  RecapArtifact recap = *session->recap();
  recap.status = RecapArtifact::Status::released;
  session->setRecap(recap);
  const std::string parent = temp.pathStd() + "/exports";
  const std::string folder = parent + "/talk";
  const std::set<std::string> whole = {"session.json", "questions.csv", "transcript.csv", "polls.csv",
                                       "replies.csv",  "session.md",    "session.pdf",    "recap-en.html",
                                       "recap-en.pdf", "recap-de.html", "recap-de.pdf"};
  KillingRenderer renderer;

  // Killed once, as recap-en.pdf begins.
  renderer.killAt = {2};
  EXPECT_EQ(run(folder), folder);
  EXPECT_EQ(renderer.renders, 4);
  EXPECT_EQ(filesIn(folder), whole);
  EXPECT_EQ(filesIn(parent), std::set<std::string>{"talk"});
  for (const char* pdf : {"session.pdf", "recap-en.pdf", "recap-de.pdf"}) {
    auto document = Poppler::Document::load(QString::fromStdString(folder + "/" + pdf));
    ASSERT_TRUE(document) << pdf;
    EXPECT_GE(document->numPages(), 1) << pdf;
  }

  struct Case {
    const char* name;
    std::string folder;
    std::set<int> killAt;
    const char* missing;
    std::set<std::string> files;
  };
  {
    QFile old(QString::fromStdString(folder + "/session.md"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("earlier export");
  }
  std::set<std::string> withoutRecapPDFs = whole;
  withoutRecapPDFs.erase("recap-en.pdf");
  withoutRecapPDFs.erase("recap-de.pdf");
  // Over an earlier export, its PDFs that this one could not make go too: none stands beside
  // files it does not match.
  std::set<std::string> withoutPDFs = withoutRecapPDFs;
  withoutPDFs.erase("session.pdf");
  for (const Case& c :
       {Case{"a new folder", parent + "/second", {2, 3}, "recap-en.pdf and recap-de.pdf", withoutRecapPDFs},
        Case{"an earlier export", folder, {1, 2}, "session.pdf, recap-en.pdf and recap-de.pdf", withoutPDFs}}) {
    SCOPED_TRACE(c.name);
    renderer.killAt = c.killAt;
    renderer.renders = 0;
    // The text names what this export wrote (every file now in the folder), where, and what not.
    try {
      run(c.folder);
      ADD_FAILURE() << "no error";
    } catch (const PartialExport& e) {
      EXPECT_EQ(e.folder, c.folder);
      EXPECT_EQ(std::set<std::string>(e.written.begin(), e.written.end()), c.files);
      EXPECT_EQ(std::string(e.what()), "Exported " + listedNames(e.written) + " to " + c.folder + ", but not " +
                                           c.missing +
                                           ": The offscreen renderer stopped unexpectedly. Export the talk again "
                                           "from Talks to add them.");
    }
    EXPECT_EQ(filesIn(c.folder), c.files);
  }
  EXPECT_EQ(filesIn(parent), (std::set<std::string>{"talk", "second"}));
  EXPECT_NE(contents(folder + "/session.md"), "earlier export");
}

// A quit while the PDFs are made (a renderer that stopped answering): the files written so far,
// the PDFs made among them, go into the folder, the earlier export's PDFs it could not make stay
// (a finished export wrote them), and the next launch says which are missing and which of them
// are the earlier ones. The export, woken after that, writes nothing more.
TEST_F(PresenterExportTest, AQuitWhileThePDFsAreMadeKeepsWhatWasWritten) {
  RecapArtifact recap = *session->recap();
  recap.status = RecapArtifact::Status::released;
  session->setRecap(recap);
  const std::string folder = temp.pathStd() + "/exports/talk";
  fs::create_directories(folder);
  for (const char* earlier : {"recap-en.pdf", "recap-de.pdf", "notes.txt"}) {
    QFile f(QString::fromStdString(folder + "/" + earlier));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier");
  }
  int renders = 0;
  auto hold = std::make_shared<bool>(true);
  PresenterExport::setRenderer([&renders, hold](std::string) -> QCoro::Task<QByteArray> {
    if (++renders > 1)
      while (*hold) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    co_return QByteArray("%PDF-made");
  });
  auto writing = PresenterExport::write(session, &store, folder);
  ASSERT_TRUE(test::runUntil([&] { return renders == 2; }, std::chrono::seconds(60)));

  EXPECT_TRUE(PresenterExport::keepUnderWay().empty());
  EXPECT_EQ(filesIn(folder), (std::set<std::string>{"session.json", "questions.csv", "transcript.csv", "polls.csv",
                                                    "replies.csv", "session.md", "session.pdf", "recap-en.html",
                                                    "recap-de.html", "notes.txt", "recap-en.pdf",
                                                    "recap-de.pdf"}));
  EXPECT_EQ(contents(folder + "/session.pdf"), "%PDF-made");
  EXPECT_EQ(contents(folder + "/recap-en.pdf"), "earlier");
  // What the next launch finds: this run's note, as a process that is gone left it.
  QProcess gone;
  gone.start("true");
  ASSERT_TRUE(gone.waitForStarted(10000));
  const std::string dead = std::to_string(gone.processId());
  ASSERT_TRUE(gone.waitForFinished(10000));
  const fs::path root = ExportStaging::root();
  std::vector<fs::path> notes;
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().extension() == ".cut") notes.push_back(e.path());
  ASSERT_EQ(notes.size(), 1u);
  fs::rename(notes[0], root / (dead + "-1.cut"));
  const std::vector<ExportStaging::Leftover> cut = ExportStaging::cleanLeftovers(temp.pathStd() + "/exports", root);
  EXPECT_EQ(cut, (std::vector<ExportStaging::Leftover>{{fs::absolute(folder).string(), true,
                                                        {"recap-en.pdf", "recap-de.pdf"},
                                                        {"recap-en.pdf", "recap-de.pdf"}}}));
  EXPECT_TRUE(ExportStaging::cleanLeftovers(temp.pathStd() + "/exports", root).empty()) << "said once";

  *hold = false;
  EXPECT_THROW(test::runTask(std::move(writing), std::chrono::seconds(60)), Err);
  EXPECT_EQ(contents(folder + "/recap-en.pdf"), "earlier");
  PresenterExport::setRenderer({});
}

// No renderer at all (Chromium missing, in a child run so that no browser of this process is
// running): the tables, the record and the session document are written, and the error says
// which PDFs are missing and why.
TEST_F(PresenterExportTest, WithoutChromiumTheFilesThatNeedNoRendererAreWritten) {
  const QByteArray into = qgetenv("QV_NO_CHROMIUM_INTO");
  if (!into.isEmpty()) {
    try {
      run(into.toStdString());
      ADD_FAILURE() << "no error";
    } catch (const PartialExport& e) {
      EXPECT_EQ(std::string(e.what()),
                "Exported session.json, questions.csv, transcript.csv, polls.csv, replies.csv and session.md to " +
                    into.toStdString() +
                    ", but not session.pdf: The offscreen renderer couldn't start: Chromium (/usr/bin/chromium) is "
                    "missing or failed to run. Export the talk again from Talks to add it.");
    }
    EXPECT_EQ(filesIn(into.toStdString()), (std::set<std::string>{"session.json", "questions.csv", "transcript.csv",
                                                                   "polls.csv", "replies.csv", "session.md"}));
    return;
  }
  const std::string folder = temp.pathStd() + "/talk";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QV_NO_CHROMIUM_INTO", QString::fromStdString(folder));
  env.insert("QUORVELLA_CHROMIUM", temp.file("no-chromium-here"));
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=PresenterExportTest.WithoutChromiumTheFilesThatNeedNoRendererAreWritten"});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString out = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
  EXPECT_EQ(filesIn(temp.pathStd()), std::set<std::string>{"talk"});
}

// A disk that takes no more (a small tmpfs of its own, in a child run in a user namespace): the
// export says which file and why, and leaves nothing, new or half-written.
TEST_F(PresenterExportTest, AFullDiskLeavesNothingHalfWritten) {
  const QByteArray disk = qgetenv("QV_FULL_DISK");
  if (!disk.isEmpty()) {
    PresenterExport::setRenderer([](std::string) -> QCoro::Task<QByteArray> { co_return QByteArray(512 * 1024, 'x'); });
    try {
      run(disk.toStdString() + "/talk");
      ADD_FAILURE() << "no error";
    } catch (const Err& e) {
      EXPECT_EQ(std::string(e.what()), "Couldn't write session.pdf: No space left on device. The export folder " +
                                           disk.toStdString() + "/talk was left as it was.");
    }
    PresenterExport::setRenderer({});
    EXPECT_TRUE(filesIn(disk.toStdString()).empty());
    return;
  }
  QV_REQUIRE_PEER("unshare");
  const QString mount = temp.file("disk");
  ASSERT_TRUE(QDir().mkpath(mount));
  QProcess probe;
  probe.start("unshare", {"-rm", "true"});
  if (!probe.waitForFinished(10000) || probe.exitCode() != 0) GTEST_SKIP() << "no user namespaces here";
  // The text files fit, the PDF doesn't.
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QV_FULL_DISK", mount);
  child.setProcessEnvironment(env);
  child.start("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=256k tmpfs \"$QV_FULL_DISK\" && exec \"$0\" \"$1\"",
                          QCoreApplication::applicationFilePath(),
                          "--gtest_filter=PresenterExportTest.AFullDiskLeavesNothingHalfWritten"});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString out = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// What a killed export left in the application's staging folder: one marked complete is moved
// into the folder it names, any other removed with the copies it had begun there, and one whose
// process still runs, or that this application did not make, is left alone; one for a scripted
// run's own exports goes unsaid. The hidden folders
// earlier versions staged beside the export folder go too, by their exact names only.
TEST(ExportStaging, LeftoversOfAProcessThatIsGoneAreFinishedOrRemoved) {
  QProcess gone;
  gone.start("true");
  ASSERT_TRUE(gone.waitForStarted(10000));
  const std::string dead = std::to_string(gone.processId());
  ASSERT_TRUE(gone.waitForFinished(10000));
  test::TempDir temp;
  const fs::path base(temp.pathStd());
  const fs::path staging = base / "staging", exports = base / "exports";
  const auto write = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    QFile f(QString::fromStdString(file.string()));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  };
  const auto stage = [&](const fs::path& folder, const std::optional<fs::path>& target, bool complete) {
    write(folder / "session.md", "staged");
    if (target) write(folder / ".target", target->string());
    if (complete) write(folder / ".complete", "");
  };
  stage(staging / (dead + "-1"), exports / "done", true);
  stage(staging / (dead + "-2"), exports / "cut", false);
  write(exports / "cut" / "questions.csv", "kept");
  write(exports / "cut" / (".session.md.partial-" + dead + "-2"), "half");
  const std::string mine = std::to_string(::getpid()) + "-3";
  stage(staging / mine, exports / "mine", false);
  write(exports / "earlier" / "session.md", "before");
  stage(staging / (dead + "-4"), exports / "earlier", true);
  stage(staging / (dead + "-5"), std::nullopt, false);  // no note of ours
  stage(staging / "notes", exports / "notes", false);
  // Staged here for a scripted run's own exports folder (by earlier versions): gone, and not said,
  // even when whole.
  const fs::path scripted = base / "tmp" / ("quorvella-exports-" + dead);
  stage(staging / (dead + "-8"), scripted / "talk", true);
  stage(staging / (dead + "-9"), scripted / "other talk", false);
  stage(exports / (".old.partial-" + dead + "-6"), std::nullopt, true);
  stage(exports / (".older.partial-" + dead + "-7"), std::nullopt, false);
  stage(exports / ".photos.partial-2024", std::nullopt, false);  // not a name this application gives

  const std::vector<ExportStaging::Leftover> cut = ExportStaging::cleanLeftovers(exports.string(), staging);
  EXPECT_EQ(cut, (std::vector<ExportStaging::Leftover>{{(exports / "cut").string(), false, {}, {}},
                                                       {(exports / "older").string(), false, {}, {}}}));
  EXPECT_EQ(filesIn(staging.string()), (std::set<std::string>{mine, dead + "-5", "notes"}));
  EXPECT_EQ(filesIn(exports.string()),
            (std::set<std::string>{"done", "cut", "earlier", "old", ".photos.partial-2024"}));
  EXPECT_EQ(filesIn((exports / "done").string()), std::set<std::string>{"session.md"});
  EXPECT_EQ(filesIn((exports / "cut").string()), std::set<std::string>{"questions.csv"});
  EXPECT_EQ(contents((exports / "earlier/session.md").string()), "staged");
  EXPECT_EQ(filesIn((exports / "old").string()), std::set<std::string>{"session.md"});
  EXPECT_FALSE(fs::exists(scripted));
}

// A launch given the id of the process that quit mid-export (a fresh container often gets the
// same one) still finds what that process left: the start time in the name tells them apart.
TEST(ExportStaging, WhatAnEarlierProcessOfTheSameIdLeftIsFoundByItsStartTime) {
  test::TempDir temp;
  const fs::path base(temp.pathStd());
  const fs::path staging = base / "staging", exports = base / "exports";
  fs::create_directories(staging);
  const auto write = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    QFile f(QString::fromStdString(file.string()));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  };
  const std::string pid = std::to_string(::getpid());
  const std::string started = std::to_string(*processStartTime(::getpid()));
  const std::string before = std::to_string(*processStartTime(::getpid()) - 1);
  // The earlier process: a note of an export cut short, beside the complete export of a later one.
  write(exports / "talk" / "session.pdf", "earlier, whole");
  write(exports / "talk" / "session.md", "cut short");
  write(staging / (pid + "-1-" + before + ".cut"), (exports / "talk").string() + "\nsession.pdf\n");
  // This process: a staging folder of its own, whose export may still run.
  write(staging / (pid + "-1-" + started) / "session.md", "running");
  write(staging / (pid + "-1-" + started) / ".target", (exports / "mine").string());

  const std::vector<ExportStaging::Leftover> cut = ExportStaging::cleanLeftovers(exports.string(), staging);
  EXPECT_EQ(cut, (std::vector<ExportStaging::Leftover>{
                     {(exports / "talk").string(), true, {"session.pdf"}, {"session.pdf"}}}));
  EXPECT_EQ(filesIn(staging.string()), std::set<std::string>{pid + "-1-" + started});
  EXPECT_EQ(contents((exports / "talk" / "session.pdf").string()), "earlier, whole");
}

// Staging on one file system and the export folder on another: the files are copied in under
// hidden names and renamed once all are there, over the files of the same names.
TEST(ExportStaging, AFolderOnAnotherFileSystemGetsEveryFile) {
  char pattern[] = "/dev/shm/qv-staging-XXXXXX";
  if (!::mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm here";
  const fs::path staging(pattern);
  test::TempDir temp;
  struct ::stat a{}, b{};
  if (::stat(pattern, &a) != 0 || ::stat(temp.pathStd().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    fs::remove_all(staging);
    GTEST_SKIP() << "one file system here";
  }
  const fs::path target = fs::path(temp.pathStd()) / "talk";
  fs::create_directories(target);
  QFile old(QString::fromStdString((target / "session.md").string()));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("earlier");
  old.close();
  const fs::path folder = ExportStaging::make(target, staging);
  for (const char* name : {"session.md", "questions.csv"}) {
    QFile f(QString::fromStdString((folder / name).string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(name);
  }
  ExportStaging::commit(folder, target);
  EXPECT_EQ(filesIn(target.string()), (std::set<std::string>{"session.md", "questions.csv"}));
  EXPECT_EQ(contents((target / "session.md").string()), "session.md");
  EXPECT_TRUE(filesIn(staging.string()).empty());
  fs::remove_all(staging);
}

}  // namespace
}  // namespace qv
