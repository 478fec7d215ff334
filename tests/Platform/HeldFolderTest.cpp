#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QProcess>

#include <gtest/gtest.h>

#include "Platform/HeldFolder.h"
#include "Platform/QuitSequence.h"
#include "Shared/Foundation/Err.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/ThisProgram.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

void fill(const fs::path& folder) {
  fs::create_directories(folder / "inner");
  std::ofstream(folder / "inner" / "part") << std::string(4096, 'x');
}

// A process that holds a folder until it is killed.
struct Holder {
  QProcess process;
  explicit Holder(const fs::path& folder) {
    test::startThisProgram(process, "HeldFolderChild.Holds", {{"QV_HELD_FOLDER", QString::fromStdString(folder.string())}});
    EXPECT_TRUE(process.waitForStarted());
    EXPECT_TRUE(test::runUntil([&] { return fs::exists(folder / "inner" / "part"); }));
  }
  void kill() {
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished();
  }
  ~Holder() {
    if (process.state() != QProcess::NotRunning) kill();
  }
};

}  // namespace

TEST(HeldFolderChild, Holds) {
  const QByteArray path = qgetenv("QV_HELD_FOLDER");
  if (path.isEmpty()) GTEST_SKIP() << "runs only as a child process";
  HeldFolder folder(path.toStdString());
  fill(folder.path());
  std::this_thread::sleep_for(std::chrono::minutes(5));
}

// What a killed process held goes at the next sweep; what a living process (another, or this
// one) holds stays, and so do entries the sweep wasn't asked about, links and plain files.
TEST(HeldFolder, TheSweepRemovesOnlyWhatNoLivingProcessHolds) {
  test::TempDir tmp;
  const fs::path base(tmp.pathStd());
  Holder killed(base / "run-killed");
  Holder living(base / "run-living");
  HeldFolder mine(base / "run-mine");
  fill(mine.path());
  fill(base / "run-left");  // an earlier release's, never held
  fill(base / "other");
  fs::create_directory_symlink(base / "other", base / "run-link");
  std::ofstream(base / "run-file") << "x";
  killed.kill();

  std::vector<std::string> told;
  const auto matches = [](const std::string& name) { return name.starts_with("run-"); };
  EXPECT_EQ(HeldFolder::sweep(base, matches, [&](const fs::path& p) { told.push_back(p.filename().string()); }), 2u);
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{"run-killed", "run-left"}));
  for (const char* gone : {"run-killed", "run-left"}) EXPECT_FALSE(fs::exists(base / gone)) << gone;
  for (const char* kept : {"run-living", "run-mine", "other", "run-link", "run-file"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(base / kept))) << kept;
  EXPECT_TRUE(fs::exists(base / "other" / "inner" / "part"));

  // The living one's turn comes once it is killed.
  living.kill();
  EXPECT_EQ(HeldFolder::sweep(base, matches), 1u);
  EXPECT_FALSE(fs::exists(base / "run-living"));
  EXPECT_TRUE(fs::exists(mine.path() / "inner" / "part"));
}

TEST(HeldFolder, GoesWithItsHolderAtQuitOrIsKeptUnderANewName) {
  test::TempDir tmp;
  const fs::path base(tmp.pathStd());
  {
    HeldFolder scratch(base / "scratch");
    fill(scratch.path());
    EXPECT_THROW(HeldFolder(base / "scratch"), Err);  // one holder per folder
  }
  EXPECT_FALSE(fs::exists(base / "scratch"));

  // Quit removes what is still held at once; the holders find theirs gone.
  auto first = std::make_unique<HeldFolder>(base / "a");
  auto second = std::make_unique<HeldFolder>(base / "b");
  fill(first->path());
  HeldFolder::removeAll();
  EXPECT_FALSE(fs::exists(base / "a"));
  EXPECT_FALSE(fs::exists(base / "b"));
  first.reset();
  second.reset();

  // Kept: named anew, no longer held or removed.
  auto kept = std::make_unique<HeldFolder>(base / ".incoming");
  fill(kept->path());
  kept->keepAs(base / "final");
  EXPECT_EQ(kept->path(), base / "final");
  HeldFolder::removeAll();
  kept.reset();
  EXPECT_TRUE(fs::exists(base / "final" / "inner" / "part"));
  EXPECT_EQ(HeldFolder::sweep(base, [](const std::string&) { return true; }), 1u);  // nobody holds it now
}

// A quit at the moment a copy is named: the copy is either named and kept whole, or refused
// and removed; never named and then emptied by the quit.
TEST(HeldFolder, QuitAndANamingAgree) {
  test::TempDir tmp;
  const fs::path base(tmp.pathStd());
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    auto making = std::make_unique<HeldFolder>(base / (".incoming-" + std::to_string(i)));
    fill(making->path());
    const fs::path named = base / ("show-" + std::to_string(i));
    bool kept = false;
    std::thread namer([&] {
      try {
        making->keepAs(named);
        kept = true;
      } catch (const Err&) {
      }
    });
    HeldFolder::removeAll();
    namer.join();
    making.reset();
    if (kept) {
      EXPECT_TRUE(fs::exists(named / "inner" / "part"));
    } else {
      EXPECT_FALSE(fs::exists(named));
      EXPECT_FALSE(fs::exists(base / (".incoming-" + std::to_string(i))));
    }
  }
}

TEST(HeldFolderQuitChild, LeavesTheRemovalToTheQuitSequence) {
  if (qgetenv("QV_HELD_QUIT_CHILD").isEmpty()) GTEST_SKIP() << "runs only as a child process";
  const fs::path base = qgetenv("QV_HELD_QUIT_CHILD").toStdString();
  quit::begin();
  HeldFolder copy(base / ".incoming-a");
  fill(copy.path());
  HeldFolder::removeAll();
  // Taken: it can no longer be named as a show.
  EXPECT_THROW(copy.keepAs(base / "show"), Err);
  EXPECT_TRUE(quit::finish().empty());
  EXPECT_FALSE(fs::exists(base / ".incoming-a"));
  EXPECT_FALSE(fs::exists(base / "show"));
}

// Once quitting has begun, the removal runs off the quitting thread and the quit sequence waits
// for it within its deadline.
TEST(HeldFolder, QuitLeavesTheRemovalToTheQuitSequence) {
  test::TempDir tmp;
  QProcess child;
  test::startThisProgram(child, "HeldFolderQuitChild.LeavesTheRemovalToTheQuitSequence",
                         {{"QV_HELD_QUIT_CHILD", tmp.path()}});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(HeldFolderQuitChild, AFolderInUseGoesOnlyOnceItsFilesAreMovedOut) {
  if (qgetenv("QV_HELD_USE_CHILD").isEmpty()) GTEST_SKIP() << "runs only as a child process";
  const fs::path base = qgetenv("QV_HELD_USE_CHILD").toStdString();
  auto scratch = std::make_unique<HeldFolder>(base / "scratch");
  const fs::path staging = scratch->path() / "staging" / "1";
  fs::create_directories(staging);
  for (int i = 0; i < 12; ++i) std::ofstream(staging / ("file-" + std::to_string(i))) << std::string(4096, 'x');
  EXPECT_FALSE(HeldFolder::use(base / "elsewhere")) << "no held folder there";
  std::shared_ptr<void> use = HeldFolder::use(staging);
  ASSERT_TRUE(use);
  // As an export's quit step: its files move out of the scratch folder during the quit's drain.
  const fs::path target = base / "target";
  quit::addStep(quit::Kind::drain, [&](quit::Clock::time_point) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fs::create_directories(target);
    for (int i = 0; i < 12; ++i) {
      std::error_code ec;
      fs::rename(staging / ("file-" + std::to_string(i)), target / ("file-" + std::to_string(i)), ec);
    }
    use.reset();
    return std::vector<std::string>{};
  });
  quit::begin();
  HeldFolder::removeAll();
  EXPECT_FALSE(HeldFolder::use(staging)) << "taken by the quit";
  scratch.reset();
  EXPECT_TRUE(quit::finish().empty());
  int moved = 0;
  for (int i = 0; i < 12; ++i) moved += fs::exists(target / ("file-" + std::to_string(i))) ? 1 : 0;
  EXPECT_EQ(moved, 12);
  EXPECT_FALSE(fs::exists(base / "scratch"));
}

// A scratch folder files are still being moved out of when the quit begins goes once they are
// out, not under them.
TEST(HeldFolder, AFolderInUseGoesOnlyOnceItsFilesAreMovedOut) {
  test::TempDir tmp;
  QProcess child;
  test::startThisProgram(child, "HeldFolderQuitChild.AFolderInUseGoesOnlyOnceItsFilesAreMovedOut",
                         {{"QV_HELD_USE_CHILD", tmp.path()}});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
