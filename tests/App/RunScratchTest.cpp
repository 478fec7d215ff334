// A scripted run's scratch folders in the temporary folder: which ones a later launch takes for
// left behind, the sweep that removes them, and the real program removing its own at quit and
// what a killed run left at the next launch.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "App/RunScratch.h"
#include "Platform/HeldFolder.h"
#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// A pid no process holds: a child that has ended and been reaped.
pid_t endedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A child that lives until it is killed.
struct LivingChild {
  pid_t pid = ::fork();
  LivingChild() {
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~LivingChild() {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

fs::path makeFolder(const fs::path& path, bool changedLongAgo = false) {
  fs::create_directories(path / "Decks");
  std::ofstream(path / "Decks" / "deck.json") << "{}";
  if (changedLongAgo) {
    const timespec times[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  return path;
}

}  // namespace

TEST(RunScratch, OnlyOurNamesOfRunsThatAreGoneAreLeftBehind) {
  TempDir dir;
  const fs::path base = dir.path().toStdString();
  const std::string gone = std::to_string(endedPid());
  // Killed, its parent not having reaped it yet (a shell's child): gone all the same.
  const pid_t unreaped = ::fork();
  if (unreaped == 0) ::_exit(0);
  ASSERT_TRUE(runUntil([&] {
    std::ifstream stat("/proc/" + std::to_string(unreaped) + "/stat");
    std::string line;
    std::getline(stat, line);
    return line.find(") Z ") != std::string::npos;
  }));
  const std::string zombie = std::to_string(unreaped);
  const LivingChild other;  // started after a folder changed a day ago: not the run that made it
  const std::string living = std::to_string(other.pid);
  const std::string own = std::to_string(::getpid());
  fs::create_directory_symlink(makeFolder(base / "elsewhere"), base / ("quorvella-exports-" + gone + "1"));
  std::ofstream(base / ("quorvella-run-" + gone + "2")) << "a file, not a folder";
  struct Case {
    std::string name;
    bool changedLongAgo;
    RunScratch::Environment environment;
    bool left;
  };
  const std::vector<Case> cases = {
      {"quorvella-shows-" + gone, false, {}, true},
      {"quorvella-run-" + gone, false, {}, true},
      {"quorvella-exports-" + gone, false, {}, true},
      {"quorvella-run-" + zombie, false, {}, true},
      {"quorvella-run-" + living, true, {}, true},
      {"quorvella-run-" + living, false, {}, false},  // may be that process's own
      {"quorvella-shows-" + own, true, {}, false},
      {"quorvella-shows-" + gone, false, {{"QUORVELLA_SHOWS_DIR", (base / ("quorvella-shows-" + gone)).string()}},
       false},
      {"quorvella-shows-" + gone + "x", false, {}, false},
      {"quorvella-shows-0" + gone, false, {}, false},
      {"quorvella-office", false, {}, false},
      {"quorvella-shows-", false, {}, false},
      {"quorvella-exports-" + gone + "1", false, {}, false},  // a link
      {"quorvella-run-" + gone + "2", false, {}, false},      // a file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = base / c.name;
    if (!fs::exists(fs::symlink_status(path))) makeFolder(path, c.changedLongAgo);
    EXPECT_EQ(RunScratch::leftBehind(path, c.environment, ::getpid()), c.left);
    if (!fs::is_symlink(path) && fs::is_directory(path)) fs::remove_all(path);
  }
  int status = 0;
  ::waitpid(unreaped, &status, 0);
}

TEST(RunScratch, ASweepRemovesWhatARunLeftButNoHeldOrOtherFolder) {
  TempDir dir;
  const fs::path base = dir.path().toStdString();
  const RunScratch::Environment env = {{"TMPDIR", base.string()}, {"QUORVELLA_SHOWS_DIR", (base / "mine").string()}};
  const std::string gone = std::to_string(endedPid());
  const std::string goneToo = std::to_string(endedPid());
  for (const char* prefix : {"quorvella-shows-", "quorvella-run-", "quorvella-exports-"}) makeFolder(base / (prefix + gone));
  makeFolder(base / "mine");
  makeFolder(base / "quorvella-office");
  makeFolder(base / ("quorvella-shows-" + gone + "-copy"));
  // Held by a living process (this one, for a run whose name it took): never swept.
  const HeldFolder held(base / ("quorvella-run-" + goneToo));
  EXPECT_EQ(RunScratch::sweep(env, ::getpid()), 3u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(base)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"mine", "quorvella-office", "quorvella-run-" + goneToo,
                                            "quorvella-shows-" + gone + "-copy"}));
}

// The real program, as `make run` starts it: its folders go at its quit; a run killed with
// SIGKILL leaves them, and the next launch removes them without holding its window.
TEST(RunScratch, TheProgramRemovesItsFoldersAtQuitAndALaterRunWhatAKilledOneLeft) {
  TempDir home;
  const QString tmp = home.file("tmp");
  auto foldersOf = [&](qint64 pid) {
    QStringList found;
    for (const char* prefix : {"quorvella-shows-", "quorvella-run-", "quorvella-exports-"}) {
      const QString path = tmp + "/" + prefix + QString::number(pid);
      if (QFileInfo(path).isDir()) found << path;
    }
    return found;
  };
  qint64 killed = 0;
  {
    AppProcess run = autolive(home, {{"QUORVELLA_LINK", "local"}});
    ASSERT_TRUE(run.says("goLive: room created, join ")) << run.err.toStdString();
    const qint64 pid = run.process.processId();
    EXPECT_EQ(foldersOf(pid).size(), 3) << foldersOf(pid).join(", ").toStdString();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(run.ended(30));
    EXPECT_TRUE(foldersOf(pid).isEmpty()) << foldersOf(pid).join(", ").toStdString();
  }
  {
    AppProcess run = autolive(home, {{"QUORVELLA_LINK", "local"}});
    ASSERT_TRUE(run.says("goLive: room created, join ")) << run.err.toStdString();
    killed = run.process.processId();
    std::ofstream(tmp.toStdString() + "/quorvella-run-" + std::to_string(killed) + "/deck.bin") << "imported";
    run.process.kill();
    ASSERT_TRUE(run.ended(30));
    ASSERT_EQ(foldersOf(killed).size(), 3);
  }
  AppProcess next = autolive(home, {{"QUORVELLA_LINK", "local"}});
  EXPECT_TRUE(runUntil([&] { return foldersOf(killed).isEmpty(); }, std::chrono::seconds(60)))
      << foldersOf(killed).join(", ").toStdString() << "\n" << next.err.toStdString();
  EXPECT_TRUE(next.says("goLive: room created, join ")) << next.err.toStdString();
  EXPECT_EQ(foldersOf(next.process.processId()).size(), 3);
}
