// The offscreen HTML layer in real Chromium: nothing reaches the network, page scripts stay
// off while ours run, and printing one band per page.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <qcoro/qcorotimer.h>

#include "Platform/ChildProcessGroup.h"
#include "Platform/OffscreenHtml/HeadlessBrowser.h"
#include "Platform/OffscreenHtml/OffscreenPage.h"
#include "Platform/OffscreenHtml/RendererLost.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/ThisProgram.h"

#include "Shared/Foundation/Err.h"

using namespace qv;
using qv::test::runTask;
using qv::test::TempDir;

namespace {

QCoro::Task<json::Json> leakAttempt(std::string html) {
  auto page = co_await OffscreenPage::open(QSize(800, 600), false);
  co_await page->load(std::move(html));
  // Give the refresh and the loads their chance.
  co_await QCoro::sleepFor(std::chrono::milliseconds(1500));
  const json::Json seen = co_await page->evaluate(
      "return {title: document.title, ours: 6 * 7, images: document.images.length,"
      " loaded: Array.from(document.images).filter(i => i.naturalWidth > 0).length};");
  co_await page->close();
  co_return seen;
}

QCoro::Task<std::vector<QByteArray>> bands(int count) {
  auto page = co_await OffscreenPage::open(QSize(400, 300 * count), false);
  std::string html = "<!doctype html><html><head><style>html,body{margin:0}section{position:absolute;left:0;"
                     "width:400px;height:300px;overflow:hidden}</style></head><body>";
  for (int i = 0; i < count; ++i)
    html += "<section style=\"top:" + std::to_string(i * 300) + "px;background:#" + (i % 2 ? "f00" : "00f") +
            "\"><div style=\"position:absolute;left:0;top:290px;height:10px;width:50px;background:#0f0\"></div></section>";
  html += "</body></html>";
  co_await page->load(html);
  const QByteArray pdf = co_await page->print(QSizeF(400, 300));
  co_await page->close();
  co_return PdfPages::split(pdf);
}

// A process's state letter in /proc (R, S, T, t, Z…); 0 once it is gone (reaped).
char stateOf(pid_t pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close < 0 || close + 2 >= text.size() ? 0 : text.at(close + 2);
}

// Holds a process the way a disk that doesn't answer does: frozen (the cgroup freezer), it is
// not even ended by a kill until it is thawed. held is false where this machine allows no
// freezing; the process is then only stopped.
struct SlowToGo {
  std::filesystem::path group;
  bool held = false;

  SlowToGo(pid_t target, bool wanted) {
    const std::filesystem::path freezer = "/sys/fs/cgroup/freezer";
    std::error_code ec;
    if (!wanted || !std::filesystem::is_directory(freezer, ec)) return;
    group = freezer / ("quorvella-test-" + std::to_string(::getpid()) + "-" + std::to_string(target));
    if (!std::filesystem::create_directory(group, ec)) return;
    held = write("tasks", std::to_string(target)) && write("freezer.state", "FROZEN");
  }
  bool write(const char* file, const std::string& text) const {
    QFile f(QString::fromStdString((group / file).string()));
    return f.open(QIODevice::WriteOnly) && f.write(text.c_str()) == qint64(text.size()) && f.flush();
  }
  void letGo() {
    if (group.empty()) return;
    write("freezer.state", "THAWED");
    test::runUntil([&] { return ::rmdir(group.c_str()) == 0; }, std::chrono::seconds(10));
    group.clear();
  }
  ~SlowToGo() { letGo(); }
};

// The renderer processes of a browser (its process group), by their command lines.
std::vector<pid_t> renderersOf(pid_t group) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    QFile stat(QString::fromStdString(entry.path().string() + "/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) continue;
    // After the name: state, ppid, pgrp.
    const QList<QByteArray> after = text.mid(close + 2).split(' ');
    if (after.size() < 3 || after[2].toLongLong() != group) continue;
    QFile cmdline(QString::fromStdString(entry.path().string() + "/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--type=renderer"))
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

}  // namespace

TEST(OffscreenPage, RefusesEveryRequestAndRunsOnlyOurScripts) {
  qv::test::LoopbackHttpServer server([](const auto&) {
    qv::test::LoopbackHttpServer::Response r;
    r.contentType = "text/plain";
    r.body = "x";
    return r;
  });
  const std::string base = server.baseUrl();
  const std::string html =
      "<!doctype html><html><head><meta http-equiv=\"refresh\" content=\"0;url=" + base + "refresh\">"
      "<link rel=\"stylesheet\" href=\"" + base + "sheet.css\">"
      "<style>body{background:url(" + base + "bg.png)}</style></head><body>"
      "<script>document.title = 'ran'; fetch('" + base + "script');</script>"
      "<img src=\"" + base + "img.png\"><img src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\">"
      "<a href=\"" + base + "link\">link</a></body></html>";
  const json::Json seen = runTask(leakAttempt(html), std::chrono::seconds(60));
  EXPECT_EQ(seen["ours"], 42);
  EXPECT_NE(seen["title"], "ran");
  EXPECT_EQ(seen["images"], 2);
  EXPECT_EQ(seen["loaded"], 1);  // only the data: image
  EXPECT_TRUE(server.requests().empty()) << server.requests().front().target;
}

TEST(OffscreenPage, PrintsOneBandPerPage) {
  const std::vector<QByteArray> pages = runTask(bands(3), std::chrono::seconds(60));
  ASSERT_EQ(pages.size(), 3u);
  for (const QByteArray& p : pages) EXPECT_EQ(PdfPages::pageCount(p), 1);
  EXPECT_EQ(PdfPages::pageCount(PdfPages::merge({pages[0], QByteArray("not a pdf"), pages[2]})), 2);
}

TEST(OffscreenPage, StartsTheBrowserAgainAfterItStopped) {
  runTask(bands(1), std::chrono::seconds(60));
  ASSERT_TRUE(HeadlessBrowser::shared().running());
  HeadlessBrowser::shared().stop();
  EXPECT_FALSE(HeadlessBrowser::shared().running());
  EXPECT_EQ(runTask(bands(2), std::chrono::seconds(60)).size(), 2u);
}

// Stopped, or killed (when it cleans up nothing of its own), the browser leaves nothing in the
// temporary folder it started with: what it made goes with its profile.
TEST(OffscreenPage, ABrowserLeavesNothingInTheTemporaryFolder) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "stopped");
    TempDir tmp;
    const QString folder = tmp.file("tmp");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto inFolder = [&] {
      return QDir(folder)
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
          .join(' ')
          .toStdString();
    };
    HeadlessBrowser::shared().stop();
    std::size_t pages = 0;
    {
      // The browser and its profile take the temporary folder of the moment it starts.
      const test::ScopedEnv inTmp("TMPDIR", folder.toUtf8());
      pages = runTask(bands(1), std::chrono::seconds(60)).size();
    }
    EXPECT_EQ(pages, 1u);
    EXPECT_NE(inFolder(), "");
    if (killed) {
      const qint64 pid = HeadlessBrowser::shared().processId();
      ASSERT_GT(pid, 0);
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      EXPECT_TRUE(
          test::runUntil([] { return !HeadlessBrowser::shared().running(); }, std::chrono::seconds(10)));
    }
    HeadlessBrowser::shared().stop();
    // Its profile goes once it and its helpers have, which the stop doesn't wait for.
    EXPECT_TRUE(test::runUntil([&] { return inFolder().empty(); }, std::chrono::seconds(30))) << inFolder();
  }
}

// Ending a browser waits for nothing: the web slides' browser ends on the thread that draws the
// stage. One stopped (it can't quit by itself), or killed and held by a disk (frozen here), is
// left to go in the background while the next page gets a new browser; its group and its profile
// go once it has.
TEST(OffscreenPage, AnEndWaitsForNoBrowserStoppedOrSlowToGo) {
  auto& browser = HeadlessBrowser::shared();
  for (const bool hung : {false, true}) {
    SCOPED_TRACE(hung ? "ended as hung" : "stopped");
    TempDir tmp;
    const QString folder = tmp.file("tmp");
    ASSERT_TRUE(QDir().mkpath(folder));
    browser.stop();
    std::unique_ptr<OffscreenPage> page;
    {
      const test::ScopedEnv inTmp("TMPDIR", folder.toUtf8());
      page = runTask(OffscreenPage::open(QSize(100, 100), false), std::chrono::seconds(60));
    }
    const auto pid = static_cast<pid_t>(browser.processId());
    ASSERT_GT(pid, 0);
    // Stopped, it can't quit when told; ended as hung, it is also slow to go after its kill.
    SlowToGo slow(pid, hung);
    if (!slow.held) {
      ASSERT_EQ(::kill(pid, SIGSTOP), 0);
      ASSERT_TRUE(test::runUntil([&] { return stateOf(pid) == 'T'; }, std::chrono::seconds(10)));
    }
    if (hung) {
      // Its page doesn't answer: the browser is ended as hung, killed at once.
      try {
        runTask(page->screenshot(std::chrono::milliseconds(800)), std::chrono::seconds(60));
        ADD_FAILURE() << "a stopped browser answered";
      } catch (const RendererLost& e) {
        EXPECT_STREQ(e.what(), "The offscreen renderer didn't answer in time.");
      }
      if (slow.held) {
        EXPECT_EQ(stateOf(pid), 'D');  // killed, and not gone while held
      }
    } else {
      browser.stop();
      // Still in its grace, not waited for.
      EXPECT_EQ(stateOf(pid), 'T');
    }
    EXPECT_FALSE(browser.running());
    EXPECT_EQ(browser.ending(), 1u);
    EXPECT_EQ(runTask(bands(2), std::chrono::seconds(60)).size(), 2u);
    EXPECT_NE(browser.processId(), pid);
    if (slow.held) {
      EXPECT_NE(stateOf(pid), 0);
    }
    slow.letGo();
    EXPECT_TRUE(test::runUntil([&] { return browser.ending() == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(stateOf(pid), 0);
    EXPECT_FALSE(groupRunning(pid));
    EXPECT_TRUE(test::runUntil([&] { return QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); },
                               std::chrono::seconds(30)));
  }
}

// A browser that stops answering (stopped mid-print) fails the print as hung within the bound of
// a live browser's answer, not at the end of the print's own five minutes; the next print runs on
// a new browser. A live browser busy past that bound (a page's long script) is asked and left be.
TEST(OffscreenPage, ABrowserStoppedMidPrintFailsItsPrintWithinALiveOnesBound) {
  auto& browser = HeadlessBrowser::shared();
  auto busy = []() -> QCoro::Task<json::Json> {
    auto page = co_await OffscreenPage::open(QSize(100, 100), false);
    // Longer than a live page's probe bound: a page busy with the call itself is not hung.
    const json::Json done = co_await page->evaluate("const t = Date.now(); while (Date.now() - t < 13000) {} return 1;");
    co_await page->close();
    co_return done;
  };
  EXPECT_EQ(runTask(busy(), std::chrono::seconds(120)), 1);
  const qint64 live = browser.processId();
  EXPECT_GT(live, 0) << "a browser that answers is not ended";

  auto stopped = [&browser]() -> QCoro::Task<std::string> {
    auto page = co_await OffscreenPage::open(QSize(400, 300), false);
    std::string html = "<!doctype html><html><body style=\"margin:0\">";
    for (int i = 0; i < 400; ++i)
      html += "<section style=\"height:300px;background:linear-gradient(#00f,#f00)\">Page " + std::to_string(i) + "</section>";
    co_await page->load(html + "</body></html>");
    auto printing = page->print(QSizeF(400, 300));  // sent: its answer is being made
    const auto pid = static_cast<pid_t>(browser.processId());
    ::kill(pid, SIGSTOP);
    try {
      co_await std::move(printing);
    } catch (const RendererLost& e) {
      co_return e.what();
    }
    ::kill(pid, SIGCONT);
    co_return "printed";
  };
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(runTask(stopped(), std::chrono::seconds(120)), "The offscreen renderer didn't answer in time.");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60)) << "noticed only at the print's deadline";
  EXPECT_FALSE(browser.running());
  EXPECT_EQ(runTask(bands(1), std::chrono::seconds(60)).size(), 1u);
  EXPECT_NE(browser.processId(), live);
}

// A page that hangs (a script that never yields) while its browser still answers fails the
// print waiting behind it in seconds, as that page's, not at the print's five minutes; the
// browser goes with it, and the next print runs on a new one.
TEST(OffscreenPage, APageThatHangsFailsItsPrintInSecondsWhileTheBrowserAnswers) {
  auto& browser = HeadlessBrowser::shared();
  auto hung = []() -> QCoro::Task<std::string> {
    auto page = co_await OffscreenPage::open(QSize(400, 300), false);
    co_await page->load("<!doctype html><p>Hello</p>");
    auto spinning = page->evaluate("for (;;) {}", std::chrono::seconds(300));
    co_await QCoro::sleepFor(std::chrono::seconds(1));  // it runs
    try {
      co_await page->print(QSizeF(400, 300));
    } catch (const RendererLost& e) {
      co_return e.what();
    }
    co_return "printed";
  };
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(runTask(hung(), std::chrono::seconds(120)), "The offscreen renderer's page stopped answering.");
  // One probe interval and a live page's bound (15 s), not a busy one's 30 s on top.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(28)) << "noticed only after a busy page's bound";
  EXPECT_FALSE(browser.running());
  EXPECT_EQ(runTask(bands(1), std::chrono::seconds(60)).size(), 1u);
}

// A renderer that stops (its process stopped) while it lays out a print of ours is given the
// print's own work's time, but never past the print's deadline: the call ends at its deadline,
// not at the end of a probe begun before it.
TEST(OffscreenPage, NoProbeOutlastsItsCallsDeadline) {
  auto& browser = HeadlessBrowser::shared();
  std::vector<pid_t> stopped;
  auto print = [&]() -> QCoro::Task<std::string> {
    auto page = co_await OffscreenPage::open(QSize(400, 300), false);
    co_await page->load("<!doctype html><p>Hello</p>");
    stopped = renderersOf(static_cast<pid_t>(browser.processId()));
    for (pid_t r : stopped) ::kill(r, SIGSTOP);
    try {
      co_await page->print(QSizeF(400, 300), std::chrono::seconds(20));
    } catch (const RendererLost& e) {
      co_return e.what();
    }
    co_return "printed";
  };
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(runTask(print(), std::chrono::seconds(120)), "The offscreen renderer didn't answer in time.");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30)) << "a probe ran past the deadline";
  EXPECT_FALSE(stopped.empty());
  for (pid_t r : stopped) ::kill(r, SIGCONT);
  EXPECT_EQ(runTask(bands(1), std::chrono::seconds(60)).size(), 1u);
}

// A browser slow to start (a loaded machine) has a start's whole bound to answer its first call,
// not the few seconds a running one gets.
TEST(OffscreenPage, ABrowserSlowToStartGetsItsWholeBound) {
  auto& browser = HeadlessBrowser::shared();
  browser.stop();
  TempDir tmp;
  const QString slow = tmp.file("slow-chromium");
  {
    QFile script(slow);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/bash\nsleep 17\nexec '" + HeadlessBrowser::executable() + "' \"$@\"\n").toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  const test::ScopedEnv slowly("QUORVELLA_CHROMIUM", slow.toUtf8());
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(runTask(bands(1), std::chrono::seconds(120)).size(), 1u);
  EXPECT_GT(std::chrono::steady_clock::now() - began, std::chrono::seconds(17));
  browser.stop();
  EXPECT_TRUE(browser.settle(quit::Clock::now() + std::chrono::seconds(30)).empty());
}

// What quit or the process's end finds still ending is ended within its deadline: killed, its
// group gone and its profile removed.
TEST(OffscreenPage, SettlingEndsWhatIsStillEnding) {
  auto& browser = HeadlessBrowser::shared();
  TempDir tmp;
  const QString folder = tmp.file("tmp");
  ASSERT_TRUE(QDir().mkpath(folder));
  browser.stop();
  {
    const test::ScopedEnv inTmp("TMPDIR", folder.toUtf8());
    ASSERT_EQ(runTask(bands(1), std::chrono::seconds(60)).size(), 1u);
  }
  const auto pid = static_cast<pid_t>(browser.processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  browser.stop();
  ASSERT_EQ(browser.ending(), 1u);
  EXPECT_TRUE(browser.settle(quit::Clock::now() + std::chrono::seconds(30)).empty());
  EXPECT_EQ(browser.ending(), 0u);
  EXPECT_EQ(stateOf(pid), 0);
  EXPECT_FALSE(groupRunning(pid));
  EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A process killed outright takes its browser with it. The child is this program again.
TEST(OffscreenPage, TheBrowserEndsWithAKilledProcess) {
  if (qEnvironmentVariableIsSet("QV_BROWSER_CHILD")) {
    runTask(bands(1), std::chrono::seconds(60));
    std::printf("browser=%lld\n", static_cast<long long>(HeadlessBrowser::shared().processId()));
    std::fflush(stdout);
    test::runFor(std::chrono::seconds(120));  // until it is killed
    return;
  }
  TempDir tmp;
  QProcess child;
  test::startThisProgram(child, "OffscreenPage.TheBrowserEndsWithAKilledProcess",
                         {{"QV_BROWSER_CHILD", "1"}, {"TMPDIR", tmp.path()}});
  QByteArray out;
  ASSERT_TRUE(test::runUntil([&] {
    out += child.readAllStandardOutput();
    return out.contains("browser=") && out.indexOf('\n', out.indexOf("browser=")) > 0;
  }, std::chrono::seconds(90))) << out.toStdString();
  const QByteArray said = out.mid(out.indexOf("browser=") + 8);
  const pid_t browser = static_cast<pid_t>(said.left(said.indexOf('\n')).toLongLong());
  ASSERT_GT(browser, 0);
  // Stopped, it can't quit by itself when its pipe closes; only a kill ends it.
  ASSERT_EQ(::kill(browser, SIGSTOP), 0);
  child.kill();
  ASSERT_TRUE(child.waitForFinished(10000));
  // Gone, or a zombie waiting for its new parent to reap it.
  const auto alive = [browser] {
    QFile stat(QString("/proc/%1/stat").arg(browser));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
  };
  EXPECT_TRUE(test::runUntil([&] { return !alive(); }, std::chrono::seconds(10)));
  // Its helpers (in its process group) follow it; none may write into the folder once it's gone.
  endGroup(browser, std::chrono::seconds(10));
}

TEST(OffscreenPage, ABrowserThatDiesFailsItsCallsAndComesBack) {
  runTask(bands(1), std::chrono::seconds(60));
  const qint64 pid = HeadlessBrowser::shared().processId();
  ASSERT_GT(pid, 0);
  auto dying = [pid]() -> QCoro::Task<int> {
    auto page = co_await OffscreenPage::open(QSize(100, 100), false);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Keep talking to it: the writes meet a closed pipe and the call fails with a sentence.
    for (int i = 0; i < 50; ++i) co_await page->load("<p>x</p>");
    co_return 0;
  };
  EXPECT_THROW(runTask(dying(), std::chrono::seconds(60)), Err);
  EXPECT_EQ(runTask(bands(2), std::chrono::seconds(60)).size(), 2u);
}

TEST(OffscreenPage, AScriptThatNeverEndsTimesOutAndTheBrowserRestarts) {
  auto hang = []() -> QCoro::Task<std::string> {
    auto page = co_await OffscreenPage::open(QSize(100, 100), false);
    try {
      co_await page->evaluate("await new Promise(() => {});", std::chrono::milliseconds(800));
    } catch (const Err& e) {
      co_return e.what();
    }
    co_return "";
  };
  EXPECT_EQ(runTask(hang(), std::chrono::seconds(30)), "The offscreen renderer didn't answer in time.");
  EXPECT_FALSE(HeadlessBrowser::shared().running());
  EXPECT_EQ(runTask(bands(1), std::chrono::seconds(60)).size(), 1u);
}

// A page belongs to the browser that made it: once that one is gone (stopped, killed), every call
// on the page fails at once as lost, starts no browser for it and is never sent to the next one.
TEST(OffscreenPage, APageOfABrowserThatWentIsLostAndNeverReachesTheNext) {
  struct Case {
    const char* name;
    bool kill;
    const char* why;
  };
  for (const Case& c : {Case{"stopped", false, "The offscreen renderer was stopped."},
                        Case{"killed", true, "The offscreen renderer stopped unexpectedly."}}) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<OffscreenPage> old(runTask(OffscreenPage::open(QSize(100, 100), false), std::chrono::seconds(60)));
    ASSERT_TRUE(old->alive());
    if (c.kill) {
      ::kill(static_cast<pid_t>(HeadlessBrowser::shared().processId()), SIGKILL);
      ASSERT_TRUE(test::runUntil([] { return !HeadlessBrowser::shared().running(); }, std::chrono::seconds(10)));
    } else {
      HeadlessBrowser::shared().stop();
    }
    EXPECT_FALSE(old->alive());
    try {
      runTask(old->load("<p>x</p>"), std::chrono::seconds(10));
      ADD_FAILURE() << "the call went through";
    } catch (const RendererLost& e) {
      EXPECT_STREQ(e.what(), c.why);
    }
    EXPECT_FALSE(HeadlessBrowser::shared().running());
    // A new page gets a new browser; the old page stays lost there, and closing it is quiet.
    auto fresh = runTask(OffscreenPage::open(QSize(100, 100), false), std::chrono::seconds(60));
    EXPECT_TRUE(fresh->alive());
    EXPECT_FALSE(old->alive());
    EXPECT_THROW(runTask(old->evaluate("return 1;"), std::chrono::seconds(10)), RendererLost);
    runTask(old->close(), std::chrono::seconds(10));
    EXPECT_EQ(runTask(fresh->evaluate("return 6 * 7;"), std::chrono::seconds(30)), 42);
    runTask(fresh->close(), std::chrono::seconds(30));
  }
}

// A browser that answers a new page's first call and is gone before the page goes on: the open
// fails as lost, with the true reason, and nothing of that browser (its context's id) is sent to
// the next one. The stand-in browser answers every call and knows no context of another.
TEST(OffscreenPage, ABrowserLostDuringAPagesFirstCallFailsItAsLost) {
  TempDir tmp;
  const QString fake = tmp.file("chromium");
  const QString answered = tmp.file("answered");
  {
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(R"(#!/bin/bash
while IFS= read -r -d '' message <&3; do
  [[ $message =~ \"id\":([0-9]+) ]] || continue
  id=${BASH_REMATCH[1]}
  case $message in
    *'"Target.createBrowserContext"'*)
      printf '{"id":%s,"result":{"browserContextId":"CONTEXT-%s"}}\0' "$id" "$$" >&4
      : > "$ANSWERED" ;;
    *'"Target.createTarget"'*)
      printf '{"id":%s,"error":{"message":"Failed to find browser context"}}\0' "$id" >&4 ;;
    *) printf '{"id":%s,"result":{}}\0' "$id" >&4 ;;
  esac
done
)");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }
  auto& browser = HeadlessBrowser::shared();
  browser.stop();
  const test::ScopedEnv chromium("QUORVELLA_CHROMIUM", fake.toUtf8());
  const test::ScopedEnv marker("ANSWERED", answered.toUtf8());
  auto opening = OffscreenPage::open(QSize(100, 100), false);
  // Our end of the browser's replies: the one descriptor here on the pipe its fd 4 writes to.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path pipe = fs::read_symlink("/proc/" + std::to_string(browser.processId()) + "/fd/4", ec);
  ASSERT_TRUE(pipe.string().starts_with("pipe:")) << pipe;
  int replies = -1;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", ec))
    if (fs::read_symlink(fd.path(), ec) == pipe) replies = std::stoi(fd.path().filename().string());
  ASSERT_GE(replies, 0);
  // The answer read, and the page not yet on: the browser goes then.
  // Waited for without the event loop, so the answer stays unread until the loop below.
  for (int i = 0; i < 3000 && !QFile::exists(answered); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(QFile::exists(answered));
  for (int unread = 1; unread > 0;) {
    QCoreApplication::processEvents();
    ASSERT_EQ(::ioctl(replies, FIONREAD, &unread), 0);
  }
  browser.stop();
  try {
    runTask(std::move(opening), std::chrono::seconds(30));
    ADD_FAILURE() << "the page opened";
  } catch (const RendererLost& e) {
    EXPECT_STREQ(e.what(), "The offscreen renderer was stopped.");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  browser.stop();
}
