// The session's LibreOffice against stand-ins that play what a real one does when it dies, hangs
// on SIGTERM or loses its client, and its run record on a disk with no room. The real
// LibreOffice's conversions are in the deck import tests.

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <QProcess>

#include "Platform/ChildProcess.h"
#include "Platform/ChildProcessGroup.h"
#include "Platform/HeldFolder.h"
#include "Slides/IngestError.h"
#include "Slides/OfficeAutomation.h"
#include "Slides/OfficeListener.h"
#include "Slides/Shell.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/ThisProgram.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

std::string recordText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stand-in for LibreOffice, started as the listener is: it binds a socket named after the pipe
// it is told to accept on (in QV_FAKE_DIR, as LibreOffice binds its pipes in the system's folder)
// but speaks no bridge. QV_FAKE_MODE "die" ends it at once; "deaf" has it ignore SIGTERM; "stop"
// has it stop itself before it listens.
constexpr const char* kFakeOffice = R"PY(#!/usr/bin/python3
import os, signal, socket, sys, time
mode = os.environ.get("QV_FAKE_MODE", "")
if mode == "die":
    sys.exit(1)
if mode == "stop":
    os.kill(os.getpid(), signal.SIGSTOP)
if mode == "deaf":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
name = [a for a in sys.argv if a.startswith("--accept=pipe,name=")][0].split("name=")[1].split(";")[0]
s = socket.socket(socket.AF_UNIX)
s.bind(os.path.join(os.environ["QV_FAKE_DIR"], "OSL_PIPE_0_" + name))
s.listen(1)
time.sleep(600)
)PY";

struct FakeOffice {
  test::TempDir dir;
  fs::path program;
  test::ScopedEnv folder;
  test::ScopedEnv mode;
  test::ScopedEnv path;
  explicit FakeOffice(const char* how)
      : program(fs::path(dir.pathStd()) / "bin" / "soffice"),
        folder("QV_FAKE_DIR", dir.path().toUtf8()),
        mode("QV_FAKE_MODE", QByteArray(how)),
        path("PATH", (dir.path() + "/bin:/usr/bin:/bin").toUtf8()) {
    fs::create_directories(program.parent_path());
    std::ofstream(program) << kFakeOffice;
    fs::permissions(program, fs::perms::owner_all);
  }
  // The sockets it bound, left or not.
  std::vector<fs::path> sockets() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir.pathStd()))
      if (e.path().filename().string().starts_with("OSL_PIPE_")) found.push_back(e.path());
    return found;
  }
};

std::string conversionFailure(const fs::path& folder, double timeout) {
  std::ofstream(folder / "talk.pptx") << "slides";
  try {
    OfficeAutomation::convert(folder / "talk.pptx", folder / "talk.pdf", timeout);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(converted)";
}

// The client processes of this program's listener, by the pipe name they are given.
std::vector<pid_t> clients() {
  std::vector<pid_t> found;
  const std::string own = "quorvella-" + std::to_string(::getpid()) + "-";
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const auto argv = commandLineOf(static_cast<pid_t>(std::stol(name)));
    if (!argv || argv->size() < 4 || argv->front() != "/usr/bin/python3") continue;
    if (std::any_of(argv->begin(), argv->end(), [&](const std::string& a) { return a.starts_with(own); }))
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

}  // namespace

// A disk with no room (a file size limit plays it) keeps the last whole record, and says so; a
// launch ends the run's LibreOffice by its profile whatever the record holds.
TEST(OfficeRecord, AFullDiskKeepsTheRecordAndALaunchEndsTheRunEitherWay) {
  test::TempDir tmp;
  const fs::path base = fs::path(tmp.pathStd()) / "quorvella-office";
  const fs::path run = base / "run-full";
  fs::create_directories(run / "profile");
  ASSERT_TRUE(OfficeListener::recordGroup(run, 4242));
  bool written = true;
  {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit full = before;
    full.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &full);
    written = OfficeListener::recordGroup(run, 4242, {"/tmp/OSL_PIPE_0_" + std::string(64, 'p')});
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, SIG_DFL);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(recordText(run / "group"), "4242\n");
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(run)) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"group", "profile"}));

  // The record names a group that is no longer LibreOffice's; the run's LibreOffice still runs.
  QProcess office;
  office.setChildProcessModifier([] { ::setpgid(0, 0); });
  office.start("/usr/bin/python3",
               {"-c", "import time; time.sleep(600)", QString::fromStdString(OfficeListener::profileArgument(run))});
  ASSERT_TRUE(office.waitForStarted());
  EXPECT_EQ(OfficeListener::reapOrphans(base), 1u);
  EXPECT_TRUE(office.waitForFinished(10000));
  EXPECT_FALSE(fs::exists(run));
}

// LibreOffice that dies as it starts, each time: named as such, after one more try.
TEST(OfficeListenerDeath, AnOfficeThatDiesTwiceIsNamed) {
  if (!OfficeListener::available()) GTEST_SKIP() << "the Python bridge (python3-uno) isn't installed";
  FakeOffice fake("die");
  test::TempDir work;
  EXPECT_EQ(conversionFailure(work.pathStd(), 60),
            "LibreOffice stopped unexpectedly while converting the deck, and again when it was started once more. Try "
            "the import again, or export the deck as PDF.");
  EXPECT_EQ(OfficeListener::shared().processId(), 0);
}

// The client killed, each time: the office goes with it (it may be stuck on the document), is
// started again for one more try, and the failure says what ended the client; nothing of either
// office stays.
TEST(OfficeListenerDeath, AKilledClientIsTriedOnceMoreAndSaid) {
  if (!OfficeListener::available()) GTEST_SKIP() << "the Python bridge (python3-uno) isn't installed";
  FakeOffice fake("");
  std::atomic<bool> done{false};
  std::atomic<int> killed{0};
  std::thread killer([&] {
    while (!done) {
      for (pid_t pid : clients())
        if (::kill(pid, SIGKILL) == 0) ++killed;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  test::TempDir work;
  const std::string said = conversionFailure(work.pathStd(), 60);
  done = true;
  killer.join();
  EXPECT_EQ(said, "LibreOffice export failed: the conversion process was ended by signal 9 (Killed).");
  EXPECT_GE(killed.load(), 2);
  EXPECT_EQ(OfficeListener::shared().processId(), 0);
  EXPECT_TRUE(fake.sockets().empty());
}

// LibreOffice that stops answering, each time: as it starts, while it converts, or working on
// nothing while the client waits. It is ended and started once more, and the failure says what
// happened, long before the import's deadline; nothing of either office stays.
TEST(OfficeListenerHang, AnOfficeThatStopsAnsweringIsStartedAgainAndNamed) {
  if (!OfficeListener::available()) GTEST_SKIP() << "the Python bridge (python3-uno) isn't installed";
  struct Row {
    const char* how;
    const char* mode;
    bool stopWhileConverting;
  };
  for (const Row& row : {Row{"stopped as it starts", "stop", false}, Row{"stopped while converting", "", true},
                         Row{"working on nothing", "", false}}) {
    SCOPED_TRACE(row.how);
    FakeOffice fake(row.mode);
    std::atomic<bool> done{false};
    std::set<pid_t> offices;
    std::thread watcher([&] {
      while (!done) {
        const pid_t office = OfficeListener::shared().processId();
        if (office > 0 && !offices.contains(office) && (!row.stopWhileConverting || !clients().empty())) {
          offices.insert(office);
          if (row.stopWhileConverting) ::kill(-office, SIGSTOP);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    test::TempDir work;
    const auto start = std::chrono::steady_clock::now();
    const std::string said = conversionFailure(work.pathStd(), 280);
    done = true;
    watcher.join();
    EXPECT_EQ(said,
              "LibreOffice stopped answering while converting the deck, so it was ended and started once more, and "
              "stopped answering again. Try the import again, or export the deck as PDF.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(240)) << "waited for the deadline";
    EXPECT_EQ(offices.size(), 2u);
    for (pid_t office : offices) EXPECT_TRUE(test::runUntil([&] { return !groupRunning(office); }));
    EXPECT_EQ(OfficeListener::shared().processId(), 0);
    EXPECT_TRUE(fake.sockets().empty());
  }
}

// A conversion that times out ends its office, and the keeper is told: it no longer lists a
// group whose id the system may give to another program.
TEST(OfficeListenerEnd, AnEndedOfficeIsNoLongerKept) {
  if (!OfficeListener::available()) GTEST_SKIP() << "the Python bridge (python3-uno) isn't installed";
  FakeOffice fake("");
  std::atomic<bool> done{false};
  std::atomic<pid_t> office{0};
  std::atomic<bool> kept{false};
  std::thread watcher([&] {
    while (!done) {
      if (const pid_t pid = OfficeListener::shared().processId(); pid > 0) {
        office = pid;
        const std::vector<pid_t> listed = keptGroups();
        if (std::find(listed.begin(), listed.end(), pid) != listed.end()) kept = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  test::TempDir work;
  const std::string said = conversionFailure(work.pathStd(), 4);
  done = true;
  watcher.join();
  EXPECT_EQ(said, "LibreOffice didn't respond. Check for a dialog in LibreOffice, then try again.");
  ASSERT_GT(office.load(), 1);
  EXPECT_TRUE(kept) << "the office was never listed";
  const std::vector<pid_t> listed = keptGroups();
  EXPECT_EQ(std::find(listed.begin(), listed.end(), office.load()), listed.end());
}

TEST(OfficeListenerQuitChild, QuitDoesNotWaitOutTheGrace) {
  if (qgetenv("QV_OFFICE_QUIT_CHILD").isEmpty()) GTEST_SKIP() << "runs only as a child process";
  FakeOffice fake("deaf");
  OfficeListener& listener = OfficeListener::shared();
  test::TempDir work;
  std::ofstream(fs::path(work.pathStd()) / "talk.pptx") << "slides";
  // The conversion times out and its thread ends the office, which ignores SIGTERM: 3 s of grace.
  std::thread conversion([&] {
    listener.convert(fake.program.string(), fs::path(work.pathStd()) / "talk.pptx",
                     fs::path(work.pathStd()) / "talk.pdf", "impress_pdf_Export", 1.0, CancelToken());
  });
  pid_t group = 0;
  ASSERT_TRUE(test::runUntil([&] { return (group = listener.processId()) > 0; }));
  ASSERT_TRUE(test::runUntil([&] { return listener.processId() == 0; }, std::chrono::seconds(30)));
  ASSERT_TRUE(groupRunning(group)) << "the office did not wait in its grace";
  const auto start = std::chrono::steady_clock::now();
  listener.shutdown();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(1500)) << "quit waited for the conversion's grace";
  conversion.join();
  EXPECT_TRUE(test::runUntil([&] { return !groupRunning(group); }));
  EXPECT_TRUE(fake.sockets().empty());
}

// Quit while a conversion's thread gives the office its SIGTERM grace: quit takes the lock at
// once and cuts the grace short.
TEST(OfficeListenerQuit, QuitDoesNotWaitOutTheGrace) {
  if (!OfficeListener::available()) GTEST_SKIP() << "the Python bridge (python3-uno) isn't installed";
  QProcess child;
  test::startThisProgram(child, "OfficeListenerQuitChild.QuitDoesNotWaitOutTheGrace", {{"QV_OFFICE_QUIT_CHILD", "1"}});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// ---- what a killed run of LibreOffice leaves ---------------------------------------------------

namespace {

// A stand-in for a conversion: a process group whose first process starts a second and waits, as
// LibreOffice's launcher waits for soffice.bin; the second binds a pipe in the shared folder and
// names the run's profile in its arguments, as soffice.bin does.
constexpr const char* kStandIn = R"PY(
import os, socket, sys, time
if os.fork() == 0:
    s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(1)
time.sleep(600)
)PY";

}  // namespace

TEST(OfficeLeftoversChild, Converts) {
  const QByteArray socketPath = qgetenv("QV_OFFICE_SOCKET");
  if (socketPath.isEmpty()) GTEST_SKIP() << "runs only as a child process";
  const std::unique_ptr<HeldFolder> run = OfficeListener::runFolder();
  Shell::run("/usr/bin/python3", {"-c", kStandIn, socketPath.toStdString(), OfficeListener::profileArgument(run->path())},
             600.0, nullptr, {}, [&](pid_t group) { OfficeListener::recordGroup(run->path(), group, {socketPath.toStdString()}); });
}

// The application killed mid-conversion: the conversion's whole group ends with it, and its pipe
// and run folder stay until the next launch removes both. A recorded group id now used by another
// program is left alone.
TEST(OfficeLeftovers, TheNextLaunchEndsWhatAKilledRunLeft) {
  test::TempDir tmp;
  const fs::path base = fs::path(tmp.pathStd()) / "quorvella-office";
  const fs::path socket = fs::path(tmp.pathStd()) / "OSL_PIPE_test";
  QProcess app;
  test::startThisProgram(app, "OfficeLeftoversChild.Converts",
                         {{"QV_OFFICE_SOCKET", QString::fromStdString(socket.string())}, {"TMPDIR", tmp.path()}});
  ASSERT_TRUE(app.waitForStarted());
  fs::path record;
  ASSERT_TRUE(test::runUntil([&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec))
      if (fs::exists(e.path() / "group")) record = e.path() / "group";
    return !record.empty() && fs::exists(socket);
  }));
  pid_t group = 0;
  std::ifstream(record) >> group;
  ASSERT_GT(group, 0);
  ::kill(static_cast<pid_t>(app.processId()), SIGKILL);
  ASSERT_TRUE(app.waitForFinished());
  // The launcher and what it started went with the application.
  EXPECT_TRUE(test::runUntil([&] { return !groupRunning(group); }));
  EXPECT_TRUE(fs::exists(socket));

  // A run folder whose group id now belongs to another program.
  QProcess other;
  other.setChildProcessModifier([] { ::setpgid(0, 0); });
  other.start("/bin/sleep", {"300"});
  ASSERT_TRUE(other.waitForStarted());
  fs::create_directories(base / "run-reused" / "profile");
  std::ofstream(base / "run-reused" / "group") << other.processId() << "\n";

  EXPECT_EQ(OfficeListener::reapOrphans(base), 2u);
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_TRUE(fs::is_empty(base));
  EXPECT_FALSE(other.waitForFinished(300)) << "another program's process was ended";
  other.kill();
  other.waitForFinished();
}
