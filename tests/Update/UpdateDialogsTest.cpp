/*
 * Plays the user against the update dialogs: a test starts a flow, waits with runUntil until box()
 * finds the message box of the expected object name, reads its texts and clicks a button. The
 * fixture feeds those flows from a loopback https server that answers with whatever feedText and
 * served hold, so serve() changes the next answer without a new server. The steps must keep their
 * order, since a flow moves on only after the click it waits for. Effects on disk are checked in a
 * temporary root that holds the prefix and, beside it, the staging folder.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Update/UpdateDialogs.h"
#include "Update/UpdateOutcome.h"
#include "Update/Updater.h"
#include "Update/UpdateFixture.h"
#include "support/EventLoop.h"

namespace fs = std::filesystem;

namespace qv::update {
namespace {

// Only a visible box counts, so a dialog that was closed but not yet deleted is not taken for a
// new one of the same name. Null means not shown yet, which is why callers ask again inside
// runUntil.
QMessageBox* box(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return qobject_cast<QMessageBox*>(w);
  return nullptr;
}

// Finds a button by its exact text. A missing one only records a failure, and the calling test
// goes on to its next wait.
void press(QMessageBox* b, const QString& title) {
  for (QAbstractButton* button : b->buttons())
    if (button->text() == title) return button->click();
  ADD_FAILURE() << "no button " << title.toStdString();
}

class UpdateDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without certificates.
    ASSERT_TRUE(keys.ok);
    keys.trust();
    prefix = test::makePrefix(root.pathStd(), QV_UPDATE_INSTALLER);
    archive = test::goodArchive();
    // The handler reads feedText and served at the time of each request. Any target but the feed
    // gets the archive.
    server = std::make_unique<test::LoopbackHttpServer>(keys.server, [this](const auto& r) -> test::LoopbackHttpServer::Response {
      if (r.target == "/feed.json") return {200, feedText, "application/json", {}};
      return {200, served, "application/gzip", {}};
    });
    serve("1.3.0", archive, keys.sign(archive));
    window.resize(900, 600);
    window.show();
  }
  void serve(const std::string& version, const std::string& bytes, const std::string& signature) {
    // The announced size is taken from the bytes served, so a tampered archive still matches its
    // size and has to be caught by its signature.
    served = bytes;
    feedText = test::feedFor(version, "q.tar.gz", bytes.size(), signature);
  }
  Updater::Options options() const {
    Updater::Options o;
    o.publicKey = keys.publicKey;
    // The installation is given by the program's path inside the temporary prefix, so the folder
    // of the test binary is not the one being updated.
    o.installation = Installation{prefix / "bin" / "quorvella"};
    o.feed = QString::fromStdString(server->baseUrl() + "feed.json");
    // Offers are compared with this: 1.3.0 is newer, 0.1.0 is up to date.
    o.version = "0.1.0";
    return o;
  }

  // The interactive check, run to its end: `done` once it has ended, `quit` if it asked to quit.
  QCoro::Task<> check(Updater& updater, bool* done, bool* quit) {
    // A request to quit only sets the flag, because the test process has to go on and look at the
    // result.
    co_await interactiveCheck(updater, &window, [quit] { *quit = true; });
    *done = true;
  }

  test::TempDir keyDir;
  test::UpdateKeys keys{keyDir.pathStd()};
  test::TempDir root;
  fs::path prefix;
  // Declared before the server and so destroyed after it, since its handler reads them.
  std::string archive, served, feedText;
  std::unique_ptr<test::LoopbackHttpServer> server;
  QWidget window;
};

TEST_F(UpdateDialogsTest, FoundThenReadyThenLaterLeavesNothing) {
  Updater updater(options());
  bool done = false, quit = false;
  // A QCoro task starts at once and suspends at its first wait; it resumes while the event loop
  // runs. The flags are passed as pointers and must outlive it.
  auto task = check(updater, &done, &quit);
  QMessageBox* found = nullptr;
  ASSERT_TRUE(test::runUntil([&] { return (found = box("updateFound")) != nullptr; }));
  EXPECT_EQ(found->text(), "A new version of Quorvella is available.");
  // The installed version in the text is expected from currentVersion(), not from the one set in
  // options().
  EXPECT_EQ(found->informativeText(), "Quorvella 1.3.0 (130) is available; you have " + QString::fromStdString(currentVersion()) +
                                          ". Install it now?");
  press(found, "Install Update");
  QMessageBox* ready = nullptr;
  ASSERT_TRUE(test::runUntil([&] { return (ready = box("updateReady")) != nullptr; }));
  // By the time the second dialog shows, the archive is already unpacked beside the prefix, not in
  // it.
  EXPECT_TRUE(fs::exists(root.pathStd() / fs::path("quorvella.update-staging/bin/quorvella")));
  press(ready, "Later");
  ASSERT_TRUE(test::runUntil([&] { return done; }));
  EXPECT_FALSE(quit);
  // Declining removes the staged copy and leaves the installed program as it was.
  EXPECT_FALSE(fs::exists(root.pathStd() / fs::path("quorvella.update-staging")));
  EXPECT_EQ(test::readFile(prefix / "bin" / "quorvella"), "old quorvella");
}

// "Install and Quit" while another Quorvella runs from the same folder: told so, and offered
// again instead of swapping the folder under it.
TEST_F(UpdateDialogsTest, AnotherInstanceFromTheFolderHoldsTheInstallBack) {
  // The placeholder text can't be run, so a real program takes its place; started from there, it
  // is a process running from the prefix.
  fs::copy_file("/bin/sleep", prefix / "bin" / "quorvella", fs::copy_options::overwrite_existing);
  QProcess other;
  other.start(QString::fromStdString((prefix / "bin" / "quorvella").string()), {"600"});
  ASSERT_TRUE(other.waitForStarted());
  Updater updater(options());
  bool done = false, quit = false;
  auto task = check(updater, &done, &quit);
  QMessageBox* found = nullptr;
  ASSERT_TRUE(test::runUntil([&] { return (found = box("updateFound")) != nullptr; }));
  press(found, "Install Update");
  QMessageBox* ready = nullptr;
  ASSERT_TRUE(test::runUntil([&] { return (ready = box("updateReady")) != nullptr; }));
  press(ready, "Install and Quit");
  QMessageBox* held = nullptr;
  ASSERT_TRUE(test::runUntil([&] { return (held = box("updateOthersRunning")) != nullptr; }));
  EXPECT_EQ(held->text(), "Quorvella is also running elsewhere from this folder.");
  EXPECT_EQ(held->informativeText(), QString("Quit it (process %1, from %2), then choose Install and Quit again.")
                                         .arg(other.processId())
                                         .arg(QString::fromStdString(prefix.string())));
  held->button(QMessageBox::Ok)->click();
  // The staged update survives the refusal, so the second offer needs no new download.
  ASSERT_TRUE(test::runUntil([&] { return (ready = box("updateReady")) != nullptr; }));
  EXPECT_FALSE(quit);
  EXPECT_TRUE(fs::exists(root.pathStd() / fs::path("quorvella.update-staging/bin/quorvella")));
  press(ready, "Later");
  ASSERT_TRUE(test::runUntil([&] { return done; }));
  EXPECT_FALSE(quit);
  EXPECT_FALSE(fs::exists(root.pathStd() / fs::path("quorvella.update-staging")));
  // The copy of sleep would otherwise run for ten minutes.
  other.kill();
  other.waitForFinished();
}

TEST_F(UpdateDialogsTest, UpToDateAndFailuresSayWhat) {
  struct Case {
    const char* name;
    std::string version, bytes, signature;
    // Whether the flow offers the update first: a bad archive shows only after "Install Update",
    // while the other cases end during the check.
    bool install;
    const char* dialog;
    QString text, detail;
  };
  std::string tampered = archive;
  // Byte 5 lies in the time field of the gzip header, so the archive keeps its size and would
  // still unpack; the signature is what tells it apart.
  tampered[5] ^= 0x01;
  const std::vector<Case> cases = {
      {"up to date", "0.1.0", archive, keys.sign(archive), false, "updateUpToDate", "You're up to date.",
       "Quorvella " + QString::fromStdString(currentVersion()) + " is the newest version."},
      {"tampered", "1.3.0", tampered, keys.sign(archive), true, "updateFailed", "The update couldn't be installed.",
       "The update's signature does not match this program's update key."},
      {"unsigned feed", "1.3.0", archive, "", false, "updateFailed", "Quorvella couldn't check for updates.",
       "The update's signature is malformed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.version, c.bytes, c.signature);
    Updater updater(options());
    bool done = false;
    // The coroutine uses the captures of this lambda, so the lambda is named and outlives the wait
    // for done.
    auto flow = [&]() -> QCoro::Task<> {
      co_await interactiveCheck(updater, &window, [] {});
      done = true;
    };
    auto task = flow();
    if (c.install) {
      QMessageBox* found = nullptr;
      ASSERT_TRUE(test::runUntil([&] { return (found = box("updateFound")) != nullptr; }));
      press(found, "Install Update");
    }
    QMessageBox* shown = nullptr;
    ASSERT_TRUE(test::runUntil([&] { return (shown = box(c.dialog)) != nullptr; }));
    EXPECT_EQ(shown->text(), c.text);
    EXPECT_EQ(shown->informativeText(), c.detail);
    shown->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(test::runUntil([&] { return done; }));
    EXPECT_FALSE(fs::exists(root.pathStd() / fs::path("quorvella.update-staging")));
  }
}

// The installer helper runs detached after the program has quit: what it left is told at the
// next launch, and only once.
TEST_F(UpdateDialogsTest, TheNextLaunchTellsWhyTheLastUpdateDidNotInstall) {
  const fs::path outcome = installOutcomeFile();
  QProcess helper;
  // The folder named as staging is not the one that belongs to the prefix, so the helper refuses,
  // exits with 1 and writes its reason to the outcome file.
  helper.start(QV_UPDATE_INSTALLER, {"1", QString::fromStdString(prefix.string()),
                                     QString::fromStdString((root.pathStd() / fs::path("elsewhere")).string()),
                                     QString::fromStdString(outcome.string())});
  ASSERT_TRUE(helper.waitForFinished(120000));
  ASSERT_EQ(helper.exitCode(), 1);
  ASSERT_TRUE(fs::exists(outcome));

  struct Case {
    const char* name;
    std::function<void()> leave;  // what the last install left
    QString detail;               // empty: nothing is told
  };
  // The first case uses the file the helper has just written, so it must stay first; the later
  // ones set up their own. The dialog turns a reason into a sentence: "can't move ... aside"
  // becomes "Can't move ... aside."
  const std::vector<Case> cases = {
      {"the installer's own word", [] {},
       QString::fromStdString((root.pathStd() / fs::path("elsewhere")).string() + " is not the staging folder of " +
                              prefix.string() + ".")},
      {"markup stays text",
       [&] { writeOutcome(outcome, {false, "can't move <b>x</b><img src=\"/dev/zero\"> aside"}); },
       "Can't move <b>x</b><img src=\"/dev/zero\"> aside."},
      {"installed", [&] { writeOutcome(outcome, {true, {}}); }, {}},
      {"nothing left", [&] { fs::remove(outcome); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.leave();
    bool done = false;
    // The lambda is a temporary that is gone before the coroutine resumes, so it captures nothing;
    // parameters are copied into the coroutine's frame.
    [](QWidget* parent, bool* finished) -> QCoro::Task<> {
      co_await tellLastInstall(parent);
      *finished = true;
    }(&window, &done);
    if (c.detail.isEmpty()) {
      ASSERT_TRUE(test::runUntil([&] { return done; }));
      EXPECT_EQ(box("updateNotInstalled"), nullptr);
    } else {
      QMessageBox* shown = nullptr;
      ASSERT_TRUE(test::runUntil([&] { return (shown = box("updateNotInstalled")) != nullptr; }));
      EXPECT_EQ(shown->text(), "The last update didn't install.");
      EXPECT_EQ(shown->informativeText(), c.detail);
      // informativeText() returns the same string however it is drawn, so the format is read from
      // the label inside Qt's message box, found by Qt's own object name.
      auto* label = shown->findChild<QLabel*>("qt_msgbox_informativelabel");
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      shown->button(QMessageBox::Ok)->click();
      ASSERT_TRUE(test::runUntil([&] { return done; }));
    }
    EXPECT_FALSE(fs::exists(outcome)) << "told once";
  }
}

// A copy run from its build folder has no updater: the organisation banner's button says so
// instead of doing nothing.
TEST_F(UpdateDialogsTest, BannerCheckWithoutUpdaterSaysWhy) {
  ASSERT_TRUE(AppUpdater::shared().unavailableReason().has_value());
  checkFromBanner(&window);
  QMessageBox* shown = nullptr;
  ASSERT_TRUE(test::runUntil([&] { return (shown = box("updateUnavailable")) != nullptr; }));
  EXPECT_EQ(shown->text(), "Quorvella can't check for updates.");
  // The reason depends on whether the build has an update key, so only what both wordings share is
  // checked.
  EXPECT_TRUE(shown->informativeText().startsWith("Updates are ")) << shown->informativeText().toStdString();
  EXPECT_TRUE(shown->informativeText().endsWith('.'));
  EXPECT_EQ(box("updateChecking"), nullptr);
  shown->button(QMessageBox::Ok)->click();
  // Waits for the box to close, so that it isn't still up when the window goes away.
  ASSERT_TRUE(test::runUntil([] { return box("updateUnavailable") == nullptr; }));
}

}  // namespace
}  // namespace qv::update
