// The child-process runner (status, streams, time-outs, process groups, quit) and the zip reader
// (listing, unpacking, hostile packages).

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <QProcess>

#include "Platform/ChildProcessGroup.h"
#include "Shared/Foundation/ExitHooks.h"
#include "Slides/IngestError.h"
#include "Slides/Shell.h"
#include "Slides/Zip.h"
#include "ZipFixture.h"
#include "support/ErrorText.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/ThisProgram.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so comparing
// with non-empty content also proves that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using test::errorOf;

}  // namespace

TEST(Shell, ReportsStatusAndBothStreams) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-c", "true"}, 0, "", ""},
      {{"-c", "printf out; printf err >&2; exit 3"}, 3, "out", "err"},
      {{"-c", "cat"}, 0, "", ""},  // stdin is the null device: cat ends at once
      {{"-c", "printf '\\377ok'"}, 0, "\xEF\xBF\xBDok", ""},
      {{"-c", "kill -9 $$"}, 128 + 9, "", ""},
  };
  // A child ended by a signal reports 128 plus the signal number, as shells do, so signal 9 gives
  // 137. The byte 0xFF is not valid UTF-8 and arrives as the three bytes of U+FFFD.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Shell::Result r = Shell::run("/bin/sh", c.args, 20.0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.stdoutText, c.out);
    EXPECT_EQ(r.stderrText, c.err);
  }
}

TEST(Shell, ArgumentsArriveUnchangedAndBigOutputsDrain) {
  // No shell stands between the runner and the program, so quotes, $HOME, the semicolon and the
  // star must arrive as they are. printf repeats its format for each further argument, hence two
  // bracketed parts.
  const auto r = Shell::run("/usr/bin/printf", {"[%s]", "two words", "it's \"quoted\" $HOME;*"});
  EXPECT_EQ(r.stdoutText, "[two words][it's \"quoted\" $HOME;*]");
  // Both outputs are larger than a pipe holds by default on Linux (64 KiB). A runner that waited
  // for the exit before reading would leave the child blocked in a write until the time-out.
  const auto big =
      Shell::runData("/bin/sh", {"-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero | tr '\\0' e >&2"}, 30.0);
  EXPECT_EQ(big.status, 0);
  EXPECT_EQ(big.stdoutData.size(), 300000);
  EXPECT_EQ(big.stderrText.size(), 200000u);
}

TEST(Shell, TimeOutEndsTheChildEvenWhenItIgnoresTerm) {
  using clock = std::chrono::steady_clock;
  auto t0 = clock::now();
  // exec puts sleep in the shell's place, so the signal reaches sleep itself. What was printed
  // before the deadline must survive the time-out.
  auto r = Shell::run("/bin/sh", {"-c", "printf before; exec sleep 30"}, 0.3);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.stdoutText, "before");
  EXPECT_LT(clock::now() - t0, std::chrono::seconds(5));

  t0 = clock::now();
  // An ignored signal stays ignored across exec, so sleep ignores SIGTERM as well and has to be
  // killed.
  r = Shell::run("/bin/sh", {"-c", "trap '' TERM; exec sleep 30"}, 0.2);
  EXPECT_EQ(r.status, -1);
  EXPECT_LT(clock::now() - t0, std::chrono::seconds(10));  // SIGKILL after the grace

  // Ending on its own before the deadline keeps its own status.
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", "exit 4"}, 10.0).status, 4);
}

// What a child started (LibreOffice's soffice.bin under its launcher) is in the child's own
// group, which the time-out and a termination signal's exit hooks end whole.
TEST(Shell, TheChildsGroupEndsAtTheTimeOutAndAtExit) {
  test::TempDir tmp;
  const std::string pidFile = tmp.pathStd() + "/group";
  // The shell leads its own group, so $$ is also the group's id. The background sleep is the
  // second member, which would live on if just the shell were ended, and wait keeps the shell
  // running.
  const std::string script = "sleep 300 & echo $$ > " + pidFile + "; wait";
  // Gives 0 while the file does not exist or is still empty, so it can be polled until the script
  // has written the id.
  auto groupOf = [&] {
    std::ifstream in(pidFile);
    pid_t group = 0;
    in >> group;
    return group;
  };
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", script}, 0.5).status, -1);
  const pid_t timedOut = groupOf();
  ASSERT_GT(timedOut, 0);
  // Polled, since the last members of the group may disappear a little after run has returned.
  EXPECT_TRUE(test::runUntil([&] { return !groupRunning(timedOut); }, std::chrono::seconds(30)));

  // Without this the wait below would read the first run's id and go on before the second child
  // has started.
  fs::remove(pidFile);
  Shell::Result r;
  // run blocks until the child ends, so it needs its own thread, and r may be read only after the
  // join. The 600 s limit lies beyond the 300 s sleep, so neither explains an early end.
  std::thread run([&] { r = Shell::run("/bin/sh", {"-c", script}, 600.0); });
  ASSERT_TRUE(test::runUntil([&] { return groupOf() > 0; }, std::chrono::seconds(30)));
  const pid_t group = groupOf();
  EXPECT_TRUE(groupRunning(group));
  runExitHooks();
  run.join();
  // 137, not the -1 of a time-out: the hooks killed the child and the runner reported that signal.
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_FALSE(groupRunning(group));
}

// Quit ends every child running, with its group, and starts none after: played by a child of
// this program, since nothing starts in it afterwards.
TEST(ShellQuitChild, EndsWhatRunsAndStartsNothing) {
  // The variable is set by the test below, which starts this program again. In an ordinary run the
  // test skips itself, because after endAll the process could start no more children for the other
  // tests.
  if (qgetenv("QV_SHELL_QUIT_CHILD").isEmpty()) GTEST_SKIP() << "runs only as a child process";
  test::TempDir tmp;
  const std::string pidFile = tmp.pathStd() + "/group";
  Shell::Result r;
  std::thread run([&] { r = Shell::run("/bin/sh", {"-c", "sleep 300 & echo $$ > " + pidFile + "; wait"}, 600.0); });
  pid_t group = 0;
  ASSERT_TRUE(test::runUntil([&] {
    std::ifstream(pidFile) >> group;
    return group > 0;
  }));
  // Has to end the blocked run from this thread; the join after it would otherwise wait for the
  // 300 s sleep.
  Shell::endAll();
  run.join();
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_FALSE(groupRunning(group));
  EXPECT_THROW(Shell::run("/bin/true", {}), Shell::LaunchError);
}

TEST(Shell, QuitEndsWhatRunsAndStartsNothing) {
  QProcess child;
  test::startThisProgram(child, "ShellQuitChild.EndsWhatRunsAndStartsNothing", {{"QV_SHELL_QUIT_CHILD", "1"}});
  ASSERT_TRUE(child.waitForFinished(240000));
  const QString output = QString::fromUtf8(child.readAllStandardOutput());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // Exit code 0 is not enough: a skipped test also exits with 0, but then the summary counts no
  // passed test.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(Shell, MissingExecutableThrowsLaunchError) {
  EXPECT_THROW(Shell::run("/nonexistent/tool", {}), Shell::LaunchError);
}

class ZipTest : public ::testing::Test {
 protected:
  // Must stay above dir, which is initialised from it.
  test::TempDir tmp;
  fs::path dir{tmp.pathStd()};
};

TEST_F(ZipTest, ListsReadsAndExtracts) {
  const fs::path pkg = dir / "deck.pptx";
  test::writeZip(pkg, {{"ppt/", "", {}}, {"ppt/presentation.xml", "<p/>", {}}, {"ppt/media/v 1.mp4", "MOVIE", {}}});
  // The listing keeps the order of the package and includes folder entries with their trailing
  // slash.
  EXPECT_EQ(Zip::list(pkg), (std::vector<std::string>{"ppt/", "ppt/presentation.xml", "ppt/media/v 1.mp4"}));
  EXPECT_EQ(Zip::read(pkg, "ppt/presentation.xml"), "<p/>");
  EXPECT_EQ(errorOf([&] { Zip::read(pkg, "ppt/missing.xml"); }), "Couldn't read ppt/missing.xml from deck.pptx.");

  // Neither new nor folder exists yet; extract has to create them.
  const fs::path dest = dir / "new" / "folder" / "v.mp4";
  Zip::extract(pkg, "ppt/media/v 1.mp4", dest);
  EXPECT_EQ(slurp(dest), "MOVIE");
  { std::ofstream(dest) << "a much longer old content"; }
  // MOVIE is shorter than the text now in the file, so a write that did not truncate would leave a
  // visible tail.
  Zip::extract(pkg, "ppt/media/v 1.mp4", dest);
  EXPECT_EQ(slurp(dest), "MOVIE");
  EXPECT_EQ(errorOf([&] { Zip::extract(pkg, "nope", dest); }), "Couldn't extract nope.");

  const fs::path text = dir / "notes.txt";
  { std::ofstream(text) << "plain text"; }
  EXPECT_EQ(errorOf([&] { Zip::list(text); }), "Couldn't read notes.txt (not a zip archive).");
  EXPECT_EQ(errorOf([&] { Zip::unpack(text, dir / "x"); }), "Couldn't unpack notes.txt.");
}

TEST_F(ZipTest, UnpacksAPackage) {
  const fs::path pkg = dir / "deck.pptx";
  // Entries with and without a stored file mode both have to unpack, and the empty folder must
  // appear though no file lies in it.
  test::writeZip(pkg, {{"[Content_Types].xml", "<Types/>", {}},
                       {"ppt/slides/slide1.xml", "<sld/>", S_IFREG | 0644},
                       {"ppt/empty/", "", {}}});
  Zip::unpack(pkg, dir / "out");
  EXPECT_EQ(slurp(dir / "out/ppt/slides/slide1.xml"), "<sld/>");
  EXPECT_EQ(slurp(dir / "out/[Content_Types].xml"), "<Types/>");
  EXPECT_TRUE(fs::is_directory(dir / "out/ppt/empty"));
}

TEST_F(ZipTest, RefusesHostilePackagesBeforeWritingAnything) {
  const std::string zeros(24u << 20, '\0');  // inflates ~1000 times its deflated size
  // Each case puts a harmless ok.xml first. Its absence afterwards shows that all entries were
  // checked before the first was written. In the total size case each file is within bounds alone,
  // but 3000 + 3000 exceeds 5000.
  struct Case {
    const char* what;
    std::vector<test::ZipEntry> entries;
    Zip::Limits limits;
  } cases[] = {
      {"parent folder", {{"ok.xml", "x", {}}, {"ppt/../../evil.txt", "x", {}}}, {}},
      {"absolute name", {{"ok.xml", "x", {}}, {"/tmp/evil.txt", "x", {}}}, {}},
      {"symbolic link", {{"ok.xml", "x", {}}, {"ppt/link", "/etc/passwd", S_IFLNK | 0777}}, {}},
      {"fifo", {{"ok.xml", "x", {}}, {"ppt/pipe", "", S_IFIFO | 0644}}, {}},
      {"compression ratio", {{"ok.xml", "x", {}}, {"ppt/bomb.xml", zeros, {}}}, {}},
      {"entry size", {{"ok.xml", "x", {}}, {"big.bin", std::string(5000, 'a'), {}}}, {.entryMax = 4096}},
      {"total size",
       {{"ok.xml", "x", {}}, {"a.bin", std::string(3000, 'a'), {}}, {"b.bin", std::string(3000, 'b'), {}}},
       {.totalMax = 5000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path pkg = dir / "hostile.pptx";
    test::writeZip(pkg, c.entries);
    const fs::path out = dir / "deep" / "out";
    // Clears the output between cases, so a file found there could come from the current case
    // alone.
    fs::remove_all(dir / "deep");
    EXPECT_EQ(errorOf([&] { Zip::unpack(pkg, out, c.limits); }), "Couldn't unpack hostile.pptx.");
    EXPECT_FALSE(fs::exists(out / "ok.xml"));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  }
  // The same entries are refused one by one too.
  const fs::path pkg = dir / "one.zip";
  // Reading or extracting a single entry does not go through unpack, so these calls have to apply
  // the ratio and link checks themselves.
  test::writeZip(pkg, {{"ppt/bomb.xml", zeros, {}}, {"ppt/link", "/etc/passwd", S_IFLNK | 0777}});
  EXPECT_EQ(errorOf([&] { Zip::read(pkg, "ppt/bomb.xml"); }), "Couldn't read ppt/bomb.xml from one.zip.");
  EXPECT_EQ(errorOf([&] { Zip::extract(pkg, "ppt/link", dir / "l"); }), "Couldn't extract ppt/link.");
  // is_symlink looks at the link itself, so it would notice one whatever its target.
  EXPECT_FALSE(fs::is_symlink(dir / "l"));
}

TEST(ZipNames, SafeNames) {
  // Two dots inside a longer name and a single dot as a component are fine. The refused list shows
  // that a backslash counts as a separator and that a drive prefix is not accepted.
  for (const char* ok : {"ppt/slides/slide1.xml", "a..b/c", "[Content_Types].xml", "ppt/./x"}) EXPECT_TRUE(Zip::safeName(ok)) << ok;
  for (const char* bad : {"", "/etc/x", "..", "a/../../b", "a\\..\\b", "C:evil"}) EXPECT_FALSE(Zip::safeName(bad)) << bad;
}
