/*
 * Runs real decks through the importer and checks the slides, notes, frames, videos and warnings
 * that come out. One shared fixture writes its decks once with a node script; a test then picks
 * the rendering route by setting availability flags in the options it passes. Several tests also
 * follow the session's single LibreOffice listener as it is reused, killed, cancelled, stopped or
 * ended by exit hooks, reading its processes and files from /proc. Those details must be collected
 * while the listener is alive and compared after it has gone. The last tests exercise page
 * matching, video placement and conversion errors without the fixture.
 */
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "Platform/ChildProcessGroup.h"
#include "Slides/DeckIngest.h"
#include "Slides/IngestError.h"
#include "Shared/Foundation/ExitHooks.h"
#include "Slides/OfficeAutomation.h"
#include "Slides/OfficeListener.h"
#include "ZipFixture.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/ThisProgram.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

// One pptxgenjs deck for the suite: a title slide, bullets with levels, a hidden slide and a
// slide with a video; notes on the first two.
class PowerPointImport : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, since the decks are slow to make and the tests only
  // read them. Anything a test writes belongs in its own `tmp`, so that no test sees another's
  // output.
  static void SetUpTestSuite() {
    folder_ = new test::TempDir;
    const fs::path dir(folder_->pathStd());
    // The length 32 is passed because the bytes hold NULs, at which a plain literal would end: 4 +
    // 8 + 4 + 8 + 4 + 4. The literal is split after \x18 and \x08 because a hex escape runs on
    // through hex digits, and the f that follows is one. The stream is a temporary, so the file is
    // closed before node reads it.
    std::ofstream(dir / "clip.mp4", std::ios::binary)
        << std::string("\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom\0\0\0\x08" "free", 32);
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(249, 96, 108));
    picture.save(QString::fromStdString((dir / "picture.png").string()));
    for (const char* shape : {"16:9", "4:3"}) {
      // The same script writes both decks: "16:9" gives talk.pptx, which deck() returns by
      // default, and "4:3" gives square.pptx.
      const std::string name = std::string(shape) == "4:3" ? "square.pptx" : "talk.pptx";
      // Blocks until node exits. A node that can't be started gives a negative status, so the
      // check below covers that as well as a script that fails.
      const int status = QProcess::execute(
          "node", {QV_TEST_SOURCE_DIR "/Slides/make-import-deck.mjs", QString::fromStdString((dir / name).string()),
                   QString::fromStdString((dir / "clip.mp4").string()),
                   QString::fromStdString((dir / "picture.png").string()), shape});
      ASSERT_EQ(status, 0) << "pptxgenjs couldn't write the deck";
    }
  }
  static void TearDownTestSuite() { delete folder_; }
  static fs::path deck(const char* name = "talk.pptx") { return fs::path(folder_->pathStd()) / name; }

  // Must stay above `dir`, whose initializer reads it: members are initialized in the order they
  // are declared.
  test::TempDir tmp;
  fs::path dir{tmp.pathStd()};
  // Progress texts in order of arrival. It is not cleared between imports of one test, so front()
  // is the first text of the test's first import.
  std::vector<std::string> lines;
  // `office` stands in for detection, so a test can take the route without LibreOffice on a
  // machine that has it. The progress callback captures `this`, so the options must not outlive
  // the fixture.
  DeckImportOptions options(bool office) {
    DeckImportOptions o;
    o.root = dir / "Decks";
    o.powerPointAvailable = office;
    o.progress = [this](const std::string& t) { lines.push_back(t); };
    return o;
  }
  // Counts what imports left under the root. The existence check comes first because a
  // directory_iterator on a missing path throws, and before the first import there may be no Decks
  // folder; that case counts as 0.
  std::size_t folders() const {
    return fs::exists(dir / "Decks") ? static_cast<std::size_t>(std::distance(fs::directory_iterator(dir / "Decks"), {})) : 0;
  }
  // Turns the outcome into a string, so a test can compare the exact message. The marker
  // "(imported)" makes an unexpected success show up as a mismatch instead of passing silently.
  std::string failure(const fs::path& file, const DeckImportOptions& o) {
    try {
      importDeckFile(file, o);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(imported)";
  }

  // What every PowerPoint path takes from the package itself.
  static void expectPackageFacts(const ImportedDeck& imported) {
    // An ASSERT here returns from this helper, not from the test that called it. The sizes and
    // optionals are asserted before they are indexed or dereferenced.
    const SlideDeck& d = imported.deck;
    ASSERT_EQ(d.slides.size(), 6u);
    EXPECT_EQ(d.slides[0].title, "Deck import on Linux");
    EXPECT_EQ(d.slides[0].notes, "Welcome everyone");
    EXPECT_EQ(d.slides[1].title, "What it keeps");
    EXPECT_EQ(d.slides[1].notes, "Mention the notes");
    EXPECT_EQ(d.slides[2].title, "A video");
    EXPECT_EQ(d.slides[2].sourceIndex, 4);  // the hidden third slide isn't played
    EXPECT_EQ(d.slides[3].title, "Results");
    EXPECT_EQ(d.slides[4].title, "Growth");
    EXPECT_EQ(d.slides[5].title, "A picture");
    for (const Slide& s : d.slides) {
      ASSERT_EQ(s.frames.size(), 1u);
      const fs::path frame = imported.folder / s.frames[0].path;
      // An image that can't be loaded has an empty size, so this also proves that the frame exists
      // and decodes.
      EXPECT_EQ(QImage(QString::fromStdString(frame.string())).size(), QSize(3840, 2160));
      // At 4 bytes a pixel, 3840 x 2160 would take about 33 MB uncompressed, far above this limit.
      EXPECT_LT(fs::file_size(frame), 2'000'000u) << frame;  // compressed, not stored
    }
    ASSERT_TRUE(d.slides[2].videoRef);
    const VideoRef& v = *d.slides[2].videoRef;
    EXPECT_TRUE(fs::exists(imported.folder / v.path));
    ASSERT_TRUE(v.rect);
    // The rectangle is in fractions of the slide, not pixels: the video starts a tenth of the way
    // across and takes four tenths of the width. The tolerance leaves room for rounding in the
    // package's own units.
    EXPECT_NEAR(v.rect->x, 0.1, 0.01);
    EXPECT_NEAR(v.rect->width, 0.4, 0.01);
    ASSERT_TRUE(d.slides[1].structured);
    EXPECT_FALSE(d.slides[1].structured->blocks.empty());
    EXPECT_FALSE(fs::exists(imported.folder / ".work"));
  }

 private:
  // Shared by the whole suite, hence static; `inline` lets it be defined here. It is created in
  // SetUpTestSuite and deleted in TearDownTestSuite.
  static inline test::TempDir* folder_ = nullptr;
};

}  // namespace

TEST_F(PowerPointImport, ThroughLibreOffice) {
  if (!OfficeAutomation::installed(OfficeAutomation::powerPointID)) GTEST_SKIP() << "LibreOffice isn't installed";
  const ImportedDeck imported = importDeckFile(deck(), options(true));
  EXPECT_EQ(imported.deck.renderer, "powerpoint");
  EXPECT_EQ(imported.deck.warnings, std::vector<std::string>{});
  EXPECT_FALSE(imported.deck.fidelityNote);
  expectPackageFacts(imported);
  EXPECT_EQ(lines.front(), "Exporting with LibreOffice\u2026");

  // A 4:3 deck fills the frame's height.
  const ImportedDeck square = importDeckFile(deck("square.pptx"), options(true));
  const FrameRef& f = square.deck.slides.at(0).frames.at(0);
  // The height stays 2160 and the width follows from the shape: 2160 x 4 / 3 = 2880.
  EXPECT_EQ(QSize(static_cast<int>(f.width), static_cast<int>(f.height)), QSize(2880, 2160));

  // Keynote's place is LibreOffice too: the same export, labelled so.
  DeckImportOptions o = options(false);
  // With PowerPoint marked absent and Keynote present, the import must fall back to the second
  // route and say so in a warning, unlike the first import, which has none.
  o.keynoteAvailable = true;
  const ImportedDeck viaKeynote = importDeckFile(deck(), o);
  EXPECT_EQ(viaKeynote.deck.renderer, "keynote");
  EXPECT_EQ(viaKeynote.deck.warnings.at(0),
            "PowerPoint isn't installed, so LibreOffice rendered this deck. Check fonts and animations.");
}

// The processes of this test program's listener: LibreOffice under its launcher, by the pipe
// name it was started with.
std::size_t officeProcesses() {
  // The trailing dash matters: without it, process 12 would also match the pipes of process 123.
  const std::string pipe = "pipe,name=quorvella-" + std::to_string(::getpid()) + "-";
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string cmdline;
    try {
      // Entries of /proc that aren't processes have no cmdline to open; the string then stays
      // empty and matches nothing.
      std::ifstream in(e.path() / "cmdline", std::ios::binary);
      cmdline.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
      continue;  // it ended while being read
    }
    // Arguments in cmdline are separated by NULs, which std::string searches across. The launcher
    // carries the pipe name too, so soffice.bin is also required and one LibreOffice counts once.
    if (cmdline.find(pipe) != std::string::npos && cmdline.find("soffice.bin") != std::string::npos) ++n;
  }
  return n;
}

// What a running listener has outside its process: the socket files of its pipes, and the
// temporary folder it was given.
struct OfficeFiles {
  std::vector<std::string> sockets;
  std::string tmp;
};

// Call this while the listener runs: its environ entry in /proc disappears with the process. The
// expectations inside make sure something was really found, so that a later expectGone isn't
// satisfied by an empty list.
OfficeFiles officeFiles(pid_t listener) {
  OfficeFiles files{boundSocketPaths(listener), {}};
  std::ifstream in("/proc/" + std::to_string(listener) + "/environ", std::ios::binary);
  // Variables in environ are separated by NULs rather than line breaks, hence the delimiter.
  // substr(7) drops the 7 characters of "TMPDIR=".
  for (std::string variable; std::getline(in, variable, '\0');)
    if (variable.starts_with("TMPDIR=")) files.tmp = variable.substr(7);
  const std::string own = "quorvella-" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(std::any_of(files.sockets.begin(), files.sockets.end(),
                          [&](const std::string& s) { return s.find(own) != std::string::npos; }));
  EXPECT_FALSE(files.tmp.empty());
  // If the listener used the common temporary folder, expectGone would wait for a folder to vanish
  // that other programs share.
  EXPECT_NE(fs::path(files.tmp), fs::temp_directory_path());
  return files;
}

// Takes the record made by officeFiles before the listener ended, since by now its paths can no
// longer be looked up.
void expectGone(const OfficeFiles& files) {
  for (const std::string& socket : files.sockets) EXPECT_FALSE(fs::exists(socket)) << socket;
  EXPECT_FALSE(fs::exists(files.tmp)) << files.tmp;
}

TEST_F(PowerPointImport, OneLibreOfficeServesTheSession) {
  if (!OfficeAutomation::installed(OfficeAutomation::powerPointID)) GTEST_SKIP() << "LibreOffice isn't installed";
  // Without LibreOffice the test is skipped, but LibreOffice without its Python bridge is a
  // failure.
  ASSERT_TRUE(OfficeListener::available()) << "the Python bridge is missing: install the Debian package python3-uno";
  OfficeListener& listener = OfficeListener::shared();
  importDeckFile(deck(), options(true));
  const pid_t first = listener.processId();
  // Stops the test before the kill below: kill(-first) signals a whole process group, and with 0
  // it would signal this program's own.
  ASSERT_GT(first, 0);
  const OfficeFiles firstFiles = officeFiles(first);
  // A second import reuses it: the same process, and one LibreOffice.
  expectPackageFacts(importDeckFile(deck(), options(true)));
  EXPECT_EQ(listener.processId(), first);
  EXPECT_EQ(officeProcesses(), 1u);

  // A listener that died is started again on the next import, and what it left is removed.
  ASSERT_EQ(::kill(-first, SIGKILL), 0);
  // Follows the kill with no pause, so the import itself has to notice the dead listener and
  // replace it.
  expectPackageFacts(importDeckFile(deck(), options(true)));
  const pid_t second = listener.processId();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(officeProcesses(), 1u);
  expectGone(firstFiles);
  const OfficeFiles secondFiles = officeFiles(second);

  // Cancelled while LibreOffice converts: the conversion ends with the listener, no folder stays.
  DeckImportOptions o = options(true);
  // Replaces the recording callback, so `lines` gets nothing from this import. It captures `o` by
  // reference because the cancel handle lives there, and cancels from inside the import at the
  // moment the export is announced.
  o.progress = [&o](const std::string& t) {
    if (t == "Exporting with LibreOffice\u2026") o.cancel.cancel();
  };
  // Earlier imports of this test left their decks here, so the count is compared with itself and
  // not with 0.
  const std::size_t before = folders();
  EXPECT_EQ(failure(deck(), o), "The import was cancelled.");
  EXPECT_EQ(folders(), before);
  // A process id of 0 means that no listener is running.
  EXPECT_EQ(listener.processId(), 0);
  EXPECT_EQ(officeProcesses(), 0u);
  expectGone(secondFiles);

  // Stopping it ends every process it had, and leaves none of its files.
  importDeckFile(deck(), options(true));
  EXPECT_EQ(officeProcesses(), 1u);
  // Taken before stop(), after which there is no process to read it from.
  const OfficeFiles thirdFiles = officeFiles(listener.processId());
  listener.stop();
  EXPECT_EQ(listener.processId(), 0);
  EXPECT_EQ(officeProcesses(), 0u);
  expectGone(thirdFiles);
}

// LibreOffice killed while it converts a deck, in its first conversion: started again, the
// conversion is tried once more and the deck imports; the pipes of the one killed, known from its
// start, are gone with its files.
TEST_F(PowerPointImport, ALibreOfficeKilledWhileItConvertsIsStartedAgain) {
  if (!OfficeAutomation::installed(OfficeAutomation::powerPointID)) GTEST_SKIP() << "LibreOffice isn't installed";
  ASSERT_TRUE(OfficeListener::available()) << "the Python bridge is missing: install the Debian package python3-uno";
  OfficeListener& listener = OfficeListener::shared();
  // The listener is shared by the whole program and may still run from an earlier test. Stopping
  // it makes this import start a new one, so the kill lands in that one's first conversion.
  listener.stop();
  DeckImportOptions o = options(true);
  // Atomic because the callback sets it while the killer thread polls it. `first` and `firstFiles`
  // are plain: the killer writes them, and the test reads them after join().
  std::atomic<bool> exporting{false};
  o.progress = [&](const std::string& t) {
    if (t == "Exporting with LibreOffice\u2026") exporting = true;
  };
  const std::string own = "quorvella-" + std::to_string(::getpid()) + "-";
  pid_t first = 0;
  OfficeFiles firstFiles;
  std::thread killer([&] {
    // The deadline lets the thread end, and join() return, even if no conversion is ever seen;
    // `first` then stays 0 and the assertion after the join reports it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < until) {
      const pid_t pid = exporting ? listener.processId() : 0;
      const std::vector<std::string> bound = pid > 0 ? boundSocketPaths(pid) : std::vector<std::string>{};
      // A process id alone would show only that the listener was started. A bound socket with this
      // program's name shows that its pipe is open, so the kill hits a LibreOffice that is up.
      if (std::any_of(bound.begin(), bound.end(), [&](const std::string& s) { return s.find(own) != std::string::npos; })) {
        first = pid;
        // Recorded before the kill, for the same reason as in the other tests.
        firstFiles = officeFiles(pid);
        ::kill(-pid, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const ImportedDeck imported = importDeckFile(deck(), o);
  killer.join();
  ASSERT_GT(first, 0) << "LibreOffice was never seen converting";
  expectPackageFacts(imported);
  // The import succeeded, so the listener that served the second try must still be running, under
  // a new id.
  EXPECT_GT(listener.processId(), 0);
  EXPECT_NE(listener.processId(), first);
  EXPECT_EQ(officeProcesses(), 1u);
  expectGone(firstFiles);
}

// A termination signal ends the process at once, after its exit hooks: the session's
// LibreOffice goes with them, with its files, as it does when the application quits, and a
// conversion running then starts no other. Played by a child of this program: after the hooks
// no LibreOffice starts in the process again.
TEST_F(PowerPointImport, TheExitHooksEndTheSessionsLibreOfficeChild) {
  // In an ordinary run the variable is unset and the test is skipped. Running the hooks there
  // would leave the tests that follow without LibreOffice.
  if (qgetenv("QV_OFFICE_EXIT_CHILD").isEmpty()) GTEST_SKIP() << "runs only as a child process";
  // A complete import first, so that there is a running listener whose id and files can be
  // recorded.
  importDeckFile(deck(), options(true));
  const pid_t listener = OfficeListener::shared().processId();
  ASSERT_GT(listener, 0);
  const OfficeFiles files = officeFiles(listener);
  // The hooks run while the next deck converts.
  std::atomic<bool> exporting{false};
  DeckImportOptions o = options(true);
  o.progress = [&](const std::string& t) {
    if (t == "Exporting with LibreOffice\u2026") exporting = true;
  };
  std::string outcome;
  // On its own thread, because this one has to run the event loop and then the hooks while the
  // conversion is going on. `outcome` is read after the join.
  std::thread import([&] { outcome = failure(deck(), o); });
  ASSERT_TRUE(test::runUntil([&] { return exporting.load(); }));
  // The flag is set when the export is announced; the pause gives the conversion time to get under
  // way.
  test::runFor(std::chrono::milliseconds(300));
  runExitHooks();
  import.join();
  // Whichever error ended the import is accepted; it just must not have succeeded.
  EXPECT_NE(outcome, "(imported)");
  EXPECT_EQ(OfficeListener::shared().processId(), 0);
  EXPECT_FALSE(groupRunning(listener));
  // A LibreOffice started by mistake after the hooks would need a moment to appear, so the count
  // is taken after a wait.
  test::runFor(std::chrono::seconds(2));
  EXPECT_EQ(officeProcesses(), 0u);
  expectGone(files);
}

TEST_F(PowerPointImport, TheExitHooksEndTheSessionsLibreOffice) {
  if (!OfficeAutomation::installed(OfficeAutomation::powerPointID)) GTEST_SKIP() << "LibreOffice isn't installed";
  ASSERT_TRUE(OfficeListener::available()) << "the Python bridge is missing: install the Debian package python3-uno";
  QProcess child;
  // Runs the one test above in a new process, with the variable that lets it past its skip. The
  // hooks then affect that process and not this one.
  test::startThisProgram(child, "PowerPointImport.TheExitHooksEndTheSessionsLibreOfficeChild",
                         {{"QV_OFFICE_EXIT_CHILD", "1"}});
  // Ten minutes, in milliseconds: the child starts LibreOffice and converts a deck before it
  // reaches the hooks.
  ASSERT_TRUE(child.waitForFinished(600000));
  const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // Exit code 0 isn't enough, because a skipped test or a filter that matches nothing also gives
  // 0. The count of 1 shows that the child's test really ran.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Both the renderer and the fidelity note tell the user that no office application drew the
// slides. The shared facts still hold, down to the frame size.
TEST_F(PowerPointImport, WithoutAnOfficeApplication) {
  const ImportedDeck imported = importDeckFile(deck(), options(false));
  EXPECT_EQ(imported.deck.renderer, "ooxml");
  EXPECT_TRUE(imported.deck.fidelityNote);
  expectPackageFacts(imported);
}

TEST_F(PowerPointImport, RefusedPackagesLeaveNoFolder) {
  { std::ofstream(dir / "fake.pptx") << "not a zip"; }
  test::writeZip(dir / "notes.pptx", {{"word/document.xml", "<w/>", {}}});
  // Seen from a folder inside Decks, "../../evil.xml" is evil.xml in `dir`, which is where the
  // last check of this test looks for it.
  test::writeZip(dir / "hostile.pptx", {{"ppt/presentation.xml", "<p:presentation/>", {}}, {"../../evil.xml", "x", {}}});
  { std::ofstream(dir / "talk.key") << "not a keynote document"; }
  const std::string noOffice = "Keynote decks can't be drawn without LibreOffice. Install LibreOffice Impress (free). "
                               "Export the deck as PDF (File \u2192 Export To \u2192 PDF) and drop the PDF here.";
  DeckImportOptions withKeynote = options(false);
  withKeynote.keynoteAvailable = OfficeAutomation::installed(OfficeAutomation::keynoteID);
  // Each case carries its own options, since the route decides the message: notes.pptx has the
  // office flag on and must still be refused for its content, not with a conversion error.
  struct Case {
    const char* file;
    DeckImportOptions o;
    std::string message;
  } cases[] = {
      {"fake.pptx", options(false), "Couldn't read fake.pptx (not a zip archive)."},
      {"notes.pptx", options(true), "This doesn't look like a PowerPoint (.pptx) file."},
      {"hostile.pptx", options(false), "Couldn't unpack hostile.pptx."},
      {"talk.key", options(false), noOffice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(failure(dir / c.file, c.o), c.message);
    // The count is 0 after each case, not just at the end, so a leftover folder is reported with
    // the file that caused it.
    EXPECT_EQ(folders(), 0u);
  }
  EXPECT_FALSE(fs::exists(dir / "evil.xml"));
}

// A Keynote document made here (the XML form of a Keynote package: a zip holding index.apxl), two
// 4:3 slides with speaker notes: LibreOffice's Keynote filter reads it, and the deck keeps its
// slides, their size and their notes.
TEST_F(PowerPointImport, AKeynoteFileMadeForTheTestImportsThroughLibreOffice) {
  DeckImportOptions o = options(false);
  o.keynoteAvailable = OfficeAutomation::installed(OfficeAutomation::keynoteID);
  ASSERT_TRUE(o.keynoteAvailable) << "LibreOffice isn't installed: install the Debian package libreoffice-impress-nogui";
  // Puts the slide's number into its ID and its notes, so the loop below can tell whether notes
  // were swapped or lost.
  auto slide = [](int n) {
    const std::string number = std::to_string(n);
    return "<key:slide sfa:ID=\"slide" + number + "\"><key:page><sf:layers><sf:layer><sf:drawables/></sf:layer>"
           "</sf:layers></key:page><key:notes><sf:text-storage sf:kind=\"note\"><sf:text-body><sf:p>Notes for slide " +
           number + "</sf:p></sf:text-body></sf:text-storage></key:notes></key:slide>";
  };
  const std::string index =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<key:presentation xmlns:key=\"http://developer.apple.com/namespaces/keynote2\" "
      "xmlns:sf=\"http://developer.apple.com/namespaces/sf\" xmlns:sfa=\"http://developer.apple.com/namespaces/sfa\" "
      "key:version=\"92008102400\"><key:size sfa:w=\"1024\" sfa:h=\"768\"/><key:slide-list>" +
      slide(1) + slide(2) + "</key:slide-list></key:presentation>";
  test::writeZip(dir / "made.key", {{"index.apxl", index, {}}});
  const ImportedDeck imported = importDeckFile(dir / "made.key", o);
  const SlideDeck& d = imported.deck;
  EXPECT_EQ(d.renderer, "keynote");
  EXPECT_EQ(d.sourceName, "made.key");
  ASSERT_EQ(d.slides.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Slide& s = d.slides[static_cast<std::size_t>(i)];
    EXPECT_EQ(s.notes, "Notes for slide " + std::to_string(i + 1));
    // Source indexes count from 1, as the loop's counter does from 0.
    EXPECT_EQ(s.sourceIndex, i + 1);
    ASSERT_EQ(s.frames.size(), 1u);
    const QImage frame(QString::fromStdString((imported.folder / s.frames[0].path).string()));
    // The document is 1024 x 768, which is 4:3, and is scaled to the full height: 2160 x 1024 /
    // 768 = 2880.
    EXPECT_EQ(frame.size(), QSize(2880, 2160));
  }
  EXPECT_EQ(d.warnings, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(imported.folder / ".work"));
}

TEST_F(PowerPointImport, AKeynoteFileLibreOfficeRefusesSaysWhy) {
  DeckImportOptions o = options(false);
  o.keynoteAvailable = OfficeAutomation::installed(OfficeAutomation::keynoteID);
  ASSERT_TRUE(o.keynoteAvailable) << "LibreOffice isn't installed: install the Debian package libreoffice-impress-nogui";
  // A Keynote package whose zip index is cut off.
  test::writeZip(dir / "whole.key", {{"Index/Document.iwa", std::string(200, '\0'), {}}, {"Metadata/Properties.plist", "<plist/>", {}}});
  // The archive is read back and written again without its last 30 bytes. The record that closes a
  // zip takes 22 bytes when it has no comment, so the cut removes it and the end of the index
  // before it.
  std::string bytes;
  {
    std::ifstream in(dir / "whole.key", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  { std::ofstream(dir / "broken.key", std::ios::binary) << bytes.substr(0, bytes.size() - 30); }
  const std::string message = failure(dir / "broken.key", o);
  // LibreOffice's own reason, without the warnings it prints beside it or a raw line break.
  EXPECT_EQ(message,
            "LibreOffice couldn't convert broken.key (LibreOffice didn't produce a PDF. Source file could not be loaded). "
            "Export the deck as PDF (File \u2192 Export To \u2192 PDF) and drop the PDF here.");
  // Keynote is marked available here, so the message must give the conversion's reason and not
  // blame a missing application.
  EXPECT_EQ(message.find("Keynote isn't installed"), std::string::npos);
  EXPECT_EQ(folders(), 0u);
}

TEST(PowerPointSteps, PlayedSlidesFollowTheExport) {
  std::vector<PPTXReader::SlideInfo> five(5);
  // Slide numbers start at 1, so five[2], hidden below, is slide 3.
  for (std::size_t i = 0; i < 5; ++i) five[i].index = static_cast<std::int64_t>(i) + 1;
  five[2].hidden = true;
  std::vector<std::string> warnings;
  // With 5 pages for 5 slides, the export included the hidden one, so all are played. With 4 pages
  // it left the hidden one out, and 4 slides match them.
  EXPECT_EQ(DeckIngest::played(five, 5, warnings), five);
  EXPECT_EQ(DeckIngest::played(five, 4, warnings).size(), 4u);
  EXPECT_TRUE(warnings.empty());
  // 3 pages match neither 5 slides nor 4 visible ones. The visible slides are kept and a warning
  // is added. `warnings` is passed through all three calls, which is why it is checked for
  // emptiness before this one.
  EXPECT_EQ(DeckIngest::played(five, 3, warnings).size(), 4u);
  EXPECT_EQ(warnings, std::vector<std::string>{"The deck has 4 slides but the export has 3 pages; notes may be off by a slide."});
}

TEST(PowerPointSteps, VideosGoOnTheirSlidesOnceEachAndTheRestAtTheEnd) {
  test::TempDir tmp;
  const fs::path dir(tmp.pathStd());
  test::writeZip(dir / "v.pptx", {{"ppt/presentation.xml", "<p:presentation/>", {}},
                                  {"ppt/media/a.mp4", "AAAA", {}},
                                  {"ppt/media/b.mov", "BBBB", {}},
                                  {"ppt/media/c.mp4", "CCCC", {}}});
  const PPTXReader reader(dir / "v.pptx");
  DeckImportOptions o;
  o.root = dir;
  DeckIngest ingest(o);
  // The two played slides are numbers 1 and 3 of the source. a.mp4 is on both, b.mov is a second
  // video on slide 1, and no slide refers to c.mp4.
  std::vector<PPTXReader::SlideInfo> played(2);
  played[0].index = 1;
  played[0].videos = {{"ppt/media/a.mp4", NormalizedRect{0.1, 0.1, 0.5, 0.5}}, {"ppt/media/b.mov", std::nullopt}};
  played[1].index = 3;
  played[1].videos = {{"ppt/media/a.mp4", std::nullopt}};
  SlideDeck deck;
  deck.slides.resize(2);
  // These match the indexes in `played`, as the import would have set them.
  deck.slides[0].sourceIndex = 1;
  deck.slides[1].sourceIndex = 3;
  const fs::path folder = dir / "deck";
  ingest.attachPPTXVideos(reader, played, deck, folder);

  // Two slides become four: slide 1 with a.mp4, a new slide for b.mov, slide 3 with a.mp4 again,
  // and a new last slide for c.mp4.
  ASSERT_EQ(deck.slides.size(), 4u);
  EXPECT_EQ(deck.slides[0].videoRef->path, "media/a.mp4");
  EXPECT_EQ(deck.slides[0].videoRef->rect, (NormalizedRect{0.1, 0.1, 0.5, 0.5}));
  EXPECT_EQ(deck.slides[1].kind, Slide::Kind::video);  // the slide's second video follows it
  EXPECT_EQ(deck.slides[1].title, "b.mov");
  EXPECT_EQ(deck.slides[1].sourceIndex, 1);
  EXPECT_EQ(deck.slides[2].videoRef->path, "media/a.mp4");  // extracted once, used twice
  EXPECT_EQ(deck.slides[3].videoRef->path, "media/c.mp4");
  EXPECT_FALSE(deck.slides[3].sourceIndex);
  EXPECT_EQ(deck.warnings, std::vector<std::string>{"1 video isn't on a played slide and was added at the end."});
  EXPECT_FALSE(fs::exists(folder / "media/a-2.mp4"));
  // Compares the content too, so a file with the right name but another entry's bytes would fail.
  std::ifstream in(folder / "media/b.mov");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "BBBB");
}

TEST(OfficeAutomation, FailuresBecomeSentences) {
  if (!OfficeAutomation::installed(OfficeAutomation::powerPointID)) GTEST_SKIP() << "LibreOffice isn't installed";
  test::TempDir tmp;
  const fs::path dir(tmp.pathStd());
  { std::ofstream(dir / "junk.pptx") << "neither zip nor slides"; }
  // Both returns build a std::string, because a lambda without a declared return type needs the
  // same type from each. The timeout is in seconds.
  auto errorOf = [&](double timeout) {
    try {
      OfficeAutomation::convert(dir / "junk.pptx", dir / "out.pdf", timeout);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("(converted)");
  };
  // A budget nothing can meet: 50 ms was enough for a junk file once an earlier case had
  // started the session's LibreOffice.
  EXPECT_EQ(errorOf(0.001), "LibreOffice didn't respond. Check for a dialog in LibreOffice, then try again.");
  // Compares just the beginning, since what follows is LibreOffice's own reason.
  EXPECT_TRUE(errorOf(120).starts_with("LibreOffice didn't produce a PDF.")) << errorOf(120);
  // Neither the attempt that timed out nor the one that was refused may leave an output file.
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  EXPECT_FALSE(OfficeAutomation::installed("com.example.NoSuchApp"));
}
