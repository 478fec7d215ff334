/*
 * Imports generated PDFs and checks the resulting decks: frame sizes and names, titles, structured
 * text, progress lines and the folder on disk. The fixture supplies options and collects progress
 * lines under a mutex, since two imports may report at once. Further tests call single import
 * steps with plain values, write and reread PNG frames, and exercise the command-line check, first
 * in this process with temporary streams and then by starting the application itself. Refused
 * files are tested both for their message and for leaving no deck folder.
 */
#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "DeckPDFFixtures.h"
#include "Shared/Slides/DeckFolder.h"
#include "Slides/DeckImportCheck.h"
#include "Slides/DeckIngest.h"
#include "Slides/IngestError.h"
#include "Slides/PDFRaster.h"
#include "Slides/PDFStructure.h"
#include "Slides/SampleDeck.h"
#include "support/TempDir.h"
#include "support/ScopedEnv.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

// The importer creates root when it needs it; the fixture only names it. Test files are written
// beside it in dir, so they don't disturb the folder count.
class PDFImport : public ::testing::Test {
 protected:
  test::TempDir tmp;
  fs::path dir{tmp.pathStd()};
  fs::path root = dir / "Decks";
  std::vector<std::string> lines;
  std::mutex linesMutex;  // imports may run side by side

  DeckImportOptions options() {
    DeckImportOptions o;
    o.root = root;
    o.progress = [this](const std::string& t) {
      // Progress callbacks run on the importing threads, and two unguarded push_back calls on one
      // vector would corrupt it.
      std::lock_guard lock(linesMutex);
      lines.push_back(t);
    };
    return o;
  }
  // Counts the entries in root. A root that doesn't exist counts as 0, which is the usual state
  // after an import refused early.
  std::size_t folders() const {
    std::error_code ec;
    return fs::exists(root) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(root, ec), {})) : 0;
  }
  // Returns the text of the exception. The fixed text for an import that went through matches no
  // expected message, so a missing refusal fails the comparison.
  std::string failure(const fs::path& file) {
    try {
      importDeckFile(file, options());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(imported)";
  }
};

// Reads the size from the file itself, to compare with the size recorded in the deck. An
// unreadable file gives an empty size.
QSize pngSize(const fs::path& folder, const FrameRef& f) {
  return QImage(QString::fromStdString((folder / f.path).string())).size();
}

// The import check of `file` into `root`: its exit code and what it wrote to each stream.
struct CheckRun {
  int code = -1;
  std::string out, err;
};

// Rewinds first, because the stream stands at its end after writing. The character is kept as an
// int so that byte 0xFF isn't taken for EOF. Closing the temporary file also deletes it, so it can
// be read back once only.
std::string readBack(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

// Gives the check two temporary files in place of the standard streams, so that the report and the
// messages can be tested apart. They are read only after the run has returned.
CheckRun runCheck(const fs::path& file, const fs::path& root) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CheckRun run;
  run.code = DeckImportCheck::run(file, root, out, err);
  run.out = readBack(out);
  run.err = readBack(err);
  return run;
}

}  // namespace

TEST_F(PDFImport, PagesBecomeFramedSlidesWithTitlesAndStructure) {
  const fs::path pdf = dir / "Talk.PDF";  // the extension test ignores case
  // The second page is empty: it has no text to draw a title or structure from.
  test::writeSlidePDF(pdf, {test::titleAndBullets("Why on-device models"), {}});
  std::optional<fs::path> flat;
  DeckImportOptions o = options();
  // Receives the path of the PDF whose pages are rendered. For a PDF source that is the file
  // itself, as the comparison with pdf shows.
  o.onFlatPDF = [&](const fs::path& p) { flat = p; };
  const ImportedDeck imported = importDeckFile(pdf, o);
  const SlideDeck& deck = imported.deck;

  EXPECT_EQ(deck.renderer, "pdf");
  EXPECT_EQ(deck.sourceName, "Talk.PDF");
  // The folder is named after the deck's id, which keeps two imports of one file apart.
  EXPECT_EQ(imported.folder.filename().string(), deck.id.string());
  EXPECT_EQ(flat, pdf);
  EXPECT_EQ(deck.adaptConfirmed, false);
  ASSERT_EQ(deck.slides.size(), 2u);
  EXPECT_FALSE(fs::exists(imported.folder / ".work"));
  // Loading the saved folder must give back an equal deck, so a field that isn't stored or read
  // properly shows up here.
  EXPECT_EQ(DeckFolder::load(imported.folder), deck);

  const Slide& first = deck.slides[0];
  EXPECT_EQ(first.title, "Why on-device models");
  // Source pages count from 1, while the slides vector counts from 0.
  EXPECT_EQ(first.sourceIndex, 1);
  ASSERT_EQ(first.frames.size(), 1u);
  // The default page fills the 3840 by 2160 frame exactly. The size in the deck is checked here
  // and the size of the real file on the next line.
  EXPECT_EQ(first.frames[0], (FrameRef{"frames/s001-f01.png", 3840, 2160}));
  EXPECT_EQ(pngSize(imported.folder, first.frames[0]), QSize(3840, 2160));
  ASSERT_TRUE(first.structured);
  EXPECT_EQ(first.structured->title, "Why on-device models");
  ASSERT_EQ(first.structured->blocks.size(), 1u);
  EXPECT_EQ(first.structured->blocks[0].kind, SlideBlock::Kind::list);
  ASSERT_EQ(first.structured->blocks[0].paragraphs.size(), 3u);
  EXPECT_EQ(first.structured->blocks[0].paragraphs[1].plain(), "Second point of the talk");
  EXPECT_EQ(first.display, SlideDisplay::asDesigned);
  EXPECT_FALSE(first.restyleNote);

  // A page without text still gets its frame, and keeps its picture.
  const Slide& blank = deck.slides[1];
  EXPECT_EQ(blank.title, "");
  EXPECT_EQ(blank.text, "");
  EXPECT_EQ(blank.frames.at(0).path, "frames/s002-f01.png");
  EXPECT_FALSE(blank.structured);
  // Slides that can't be restyled carry the reason, and the structured first slide has none.
  EXPECT_EQ(blank.restyleNote, "Picture slide: no text to restyle");
  EXPECT_EQ(lines, (std::vector<std::string>{"Rendering frame 1 of 2\u2026", "Rendering frame 2 of 2\u2026"}));
}

// A page is scaled to fit inside 3840 by 2160 with its shape kept, and the free side is rounded.
// A4 portrait is limited by height: 595 * 2160 / 842 = 1526.4, so 1526. Turned a quarter it is 842
// wide and 595 high: 842 * 2160 / 595 = 3056.7, so 3057.
TEST_F(PDFImport, PageShapesFitTheFrame) {
  struct Case {
    const char* what;
    QSizeF points;
    int rotate;
    QSize frame;
  } cases[] = {
      {"16:9", {960, 540}, 0, {3840, 2160}},
      {"A4 portrait", {595, 842}, 0, {1526, 2160}},
      {"A4 rotated a quarter turn", {595, 842}, 90, {3057, 2160}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path pdf = dir / "shape.pdf";
    test::writeSlidePDF(pdf, {test::titleAndBullets("Shape")}, c.points);
    // The fixture writes upright pages, so the turned case is made as a second file with a page
    // rotation. The frame must follow the rotation and not the page's stored size.
    if (c.rotate) {
      test::rotatePDF(pdf, dir / "rotated.pdf", c.rotate);
      pdf = dir / "rotated.pdf";
    }
    const ImportedDeck imported = importDeckFile(pdf, options());
    const FrameRef& f = imported.deck.slides.at(0).frames.at(0);
    EXPECT_EQ(QSize(static_cast<int>(f.width), static_cast<int>(f.height)), c.frame);
    EXPECT_EQ(pngSize(imported.folder, f), c.frame);
    // The title is checked for upright pages only.
    if (!c.rotate) {
      EXPECT_EQ(imported.deck.slides[0].title, "Shape");
    }
  }
}

// Twelve pages give two-digit numbers, which shows that frame names are padded to three digits and
// that the progress lines count up in page order.
TEST_F(PDFImport, ManyPagesReportEveryFrameInOrder) {
  std::vector<test::PdfPage> pages;
  for (int i = 1; i <= 12; ++i) pages.push_back(test::titleAndBullets("Slide number " + std::to_string(i)));
  test::writeSlidePDF(dir / "twelve.pdf", pages);
  const ImportedDeck imported = importDeckFile(dir / "twelve.pdf", options());
  ASSERT_EQ(imported.deck.slides.size(), 12u);
  EXPECT_EQ(imported.deck.slides[11].title, "Slide number 12");
  EXPECT_EQ(imported.deck.slides[11].frames[0].path, "frames/s012-f01.png");
  // Asserted first, since the loop indexes twelve entries.
  ASSERT_EQ(lines.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(lines[i], "Rendering frame " + std::to_string(i + 1) + " of 12\u2026");
}

TEST_F(PDFImport, RefusalsLeaveNoFolder) {
  // One readable PDF is the source of both encrypted ones. The first needs a password to open; the
  // second has an empty user password and opens without one.
  test::writeSlidePDF(dir / "plain.pdf", {test::titleAndBullets("Secret")});
  test::encryptPDF(dir / "plain.pdf", dir / "locked.pdf", "user-secret");
  test::encryptPDF(dir / "plain.pdf", dir / "owner-only.pdf", "");
  { std::ofstream(dir / "fake.pdf") << "not a pdf at all"; }
  { std::ofstream(dir / "old.ppt") << "x"; }
  { std::ofstream(dir / "README") << "x"; }
  { std::ofstream(dir / "fake.pptx") << "not a zip"; }
  // The first two are refused for their extension, or for having none. The others have the right
  // extension and fail on opening, each with a message that says why.
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"old.ppt", "Quorvella imports PDF, Keynote, PowerPoint and deck JSON files."},
      {"README", "Quorvella imports PDF, Keynote, PowerPoint and deck JSON files."},
      {"fake.pdf", "Can't open fake.pdf as a PDF."},
      {"locked.pdf", "This PDF is password-protected. Export it again without a password."},
      {"missing.pdf", "Can't open missing.pdf as a PDF."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(failure(dir / c.file), c.message);
    // Checked after each case, so a folder left behind is reported under the file that caused it.
    // This is also why the import that succeeds comes after the loop.
    EXPECT_EQ(folders(), 0u);
  }
  // Encrypted without a user password: opens, so it imports like any other.
  EXPECT_EQ(importDeckFile(dir / "owner-only.pdf", options()).deck.slides.at(0).title, "Secret");
}

// Both threads read the same file and write under the same root. The main thread waits in join
// without running events, so a PDF import that needed the main thread would hang here.
TEST_F(PDFImport, ImportsFromAnotherThreadAndSideBySide) {
  test::writeSlidePDF(dir / "a.pdf", {test::titleAndBullets("Alpha"), test::titleAndBullets("Beta")});
  // Sized beforehand, so each thread assigns to its own element and the vector doesn't grow while
  // they run.
  std::vector<ImportedDeck> results(2);
  std::thread one([&] { results[0] = importDeckFile(dir / "a.pdf", options()); });
  std::thread two([&] { results[1] = importDeckFile(dir / "a.pdf", options()); });
  one.join();
  two.join();
  EXPECT_NE(results[0].folder, results[1].folder);
  EXPECT_EQ(results[0].deck.slides.size(), 2u);
  EXPECT_EQ(results[1].deck.slides[1].title, "Beta");
}

TEST(DeckImportSteps, PureRules) {
  SlideDeck deck;
  // picture stays as constructed, with no structured form, and that alone makes it a picture
  // slide.
  Slide structured, picture, video, web, noted;
  structured.structured = StructuredSlide{};
  video.kind = Slide::Kind::video;
  web.kind = Slide::Kind::web;
  noted.restyleNote = "Keynote builds: kept as designed";
  deck.slides = {structured, picture, video, web, noted};
  // Adds a reason to slides that can't be restyled and leaves an existing one alone, as the
  // Keynote note shows. The display stays as designed.
  DeckIngest::proposeAdapting(deck);
  EXPECT_EQ(deck.slides[0].display, SlideDisplay::asDesigned);
  EXPECT_EQ(deck.slides[1].restyleNote, "Picture slide: no text to restyle");
  EXPECT_EQ(deck.slides[2].restyleNote, "Video slide: plays as it is");
  EXPECT_EQ(deck.slides[3].restyleNote, "Web page: shown live as it is");
  EXPECT_EQ(deck.slides[4].restyleNote, "Keynote builds: kept as designed");
  EXPECT_EQ(deck.adaptConfirmed, false);

  test::TempDir tmp;
  const fs::path folder(tmp.pathStd());
  // A free name is used as it is. Once the name and its -2 variant are both taken, the next number
  // is tried, giving -3.
  EXPECT_EQ(DeckIngest::uniqueMediaPath("slide3-image.png", folder), "media/slide3-image.png");
  fs::create_directories(folder / "media");
  std::ofstream(folder / "media/slide3-image.png") << "x";
  std::ofstream(folder / "media/slide3-image-2.png") << "x";
  EXPECT_EQ(DeckIngest::uniqueMediaPath("slide3-image.png", folder), "media/slide3-image-3.png");

  // The length of 11 keeps the NUL and what follows it. The carriage return becomes a line break,
  // the NUL is dropped, and blank space at both ends is trimmed.
  EXPECT_EQ(DeckIngest::cleanText(std::string("\n\n  a\rb\0c \n", 11)), "a\nbc");
  // With no title given, the first line of the text that isn't blank is used. Long titles are cut,
  // here from 130 characters to 120.
  EXPECT_EQ(DeckIngest::titleRule("", "\n\nFirst real line\nsecond"), "First real line");
  EXPECT_EQ(DeckIngest::titleRule(std::string(130, 'x'), ""), std::string(120, 'x'));
  EXPECT_EQ(DeckIngest::framePath(7, 2), "frames/s007-f02.png");

  VideoRef ref{"media/a.mp4", std::nullopt, std::nullopt};
  Slide after;
  after.sourceIndex = 4;
  // The new slide takes its source index from the slide passed in. Without an original name the
  // title falls back to "Video", and there are no frames.
  const Slide v = DeckIngest::videoSlide(ref, &after);
  EXPECT_EQ(v.kind, Slide::Kind::video);
  EXPECT_EQ(v.title, "Video");
  EXPECT_EQ(v.sourceIndex, 4);
  EXPECT_TRUE(v.frames.empty());
}

// Frames are lossless whatever the pixel layout: opaque, with alpha, a format converted first,
// and noise that takes the second, harder-packed write.
TEST(DeckImportSteps, FramesAreWrittenLossless) {
  test::TempDir tmp;
  const fs::path folder(tmp.pathStd());
  QImage slide(1920, 1080, QImage::Format_RGB32);
  slide.fill(QColor(20, 40, 90));
  // One row of changing colours in a plain field, so a row written wrongly can't pass by being
  // uniform.
  for (int x = 0; x < slide.width(); ++x) slide.setPixel(x, 500, qRgb(x % 256, 255 - x % 256, 7));
  QImage translucent(300, 200, QImage::Format_ARGB32);
  translucent.fill(QColor(200, 10, 10, 90));
  // A fully transparent pixel that still has a colour. Going through premultiplied alpha would
  // turn that colour to zero, and the row comparison would show it.
  translucent.setPixel(3, 4, qRgba(1, 2, 3, 0));
  QImage noise(1200, 1000, QImage::Format_RGB32);
  // A fixed seed gives the same noise on each run. The unsigned arithmetic wraps by definition,
  // and the shift leaves 24 bits of colour under an opaque alpha byte.
  std::uint32_t seed = 12345;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, 0xff000000u | ((seed = seed * 1664525u + 1013904223u) >> 8));
  const std::vector<std::pair<const char*, QImage>> cases = {{"slide.png", slide},
                                                             {"alpha.png", translucent},
                                                             {"rgb888.png", slide.convertToFormat(QImage::Format_RGB888)},
                                                             {"noise.png", noise}};
  for (const auto& [name, image] : cases) {
    const fs::path file = folder / "frames" / name;
    // The frames folder isn't made by the test, so the writer has to create it.
    PDFRaster::writePNG(image, file);
    // Both sides are brought to the same 32-bit layout, so a row is exactly width * 4 bytes and
    // can be compared as raw memory without any padding.
    const QImage::Format f = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage back = QImage(QString::fromStdString(file.string())).convertToFormat(f);
    const QImage want = image.convertToFormat(f);
    // Must stop the test on a mismatch, because the loop reads the rows of both images using one
    // size.
    ASSERT_EQ(back.size(), want.size()) << name;
    std::size_t differing = 0;
    for (int y = 0; y < want.height(); ++y)
      differing += std::memcmp(back.constScanLine(y), want.constScanLine(y), static_cast<std::size_t>(want.width()) * 4) != 0;
    EXPECT_EQ(differing, 0u) << name << ": rows that differ";
  }
  // The uncompressed pixels take 1920 * 1080 * 4 = 8,294,400 bytes, so the mostly plain slide
  // really has to be compressed.
  EXPECT_LT(fs::file_size(folder / "frames/slide.png"), 100'000u);
  // The parent of this path is a regular file, so no folder can be made there. The failure must be
  // thrown and not passed over.
  EXPECT_THROW(PDFRaster::writePNG(slide, folder / "frames/slide.png" / "inside-a-file.png"), std::exception);
}

TEST(DeckImportCheck, ReportsTheDeckOrTheFailure) {
  test::TempDir tmp;
  const fs::path dir(tmp.pathStd());
  test::writeSlidePDF(dir / "check.pdf", {test::titleAndBullets("Say \"hi\" now"), {}});
  const CheckRun check = runCheck(dir / "check.pdf", dir / "root");
  const std::string& report = check.out;
  EXPECT_EQ(check.code, 0);
  // Compared only up to secs=, since the time differs from run to run.
  EXPECT_TRUE(report.starts_with("DECK OK renderer=pdf slides=2 frames=2 videos=0 notes=0 secs=")) << report;
  EXPECT_NE(report.find("\n  1. [image] frames=1 title=\"Say \\\"hi\\\" now\" notes=\"\"\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\n  2. [image] frames=1 title=\"\" notes=\"\"\n"), std::string::npos);
  EXPECT_NE(report.find("\n  folder: " + (dir / "root").string() + "/"), std::string::npos);

  // This file is never written: the extension is refused before anything is opened.
  const CheckRun odp = runCheck(dir / "slides.odp", dir / "root");
  EXPECT_EQ(odp.out, "DECK FAIL Quorvella imports PDF, Keynote, PowerPoint and deck JSON files.\n");
  EXPECT_EQ(odp.code, 1);
  // Twelve bytes, counting the accented letter as two in UTF-8. Quotes, backslashes and control
  // characters are escaped so a title stays on one line of the report, while the letter is kept
  // readable.
  EXPECT_EQ(DeckImportCheck::quoted(std::string("a\\b'c\r\n\0\x01\x7f\u00e9", 12)), "\"a\\\\b\\'c\\r\\n\\0\\u{01}\\u{7F}\u00e9\"");
  // The tool mode takes a file and a root folder. With one argument the request isn't accepted.
  EXPECT_FALSE(DeckImportCheck::runIfRequested({"quorvella", "--import-deck", "only-one"}));
}

TEST(DeckImportCheck, WritesStagePreviews) {
  test::TempDir tmp;
  const fs::path dir(tmp.pathStd());
  std::vector<test::PdfPage> pages;
  for (int i = 0; i < 6; ++i) pages.push_back(test::titleAndBullets("Slide " + std::to_string(i + 1)));
  test::writeSlidePDF(dir / "p.pdf", pages);
  struct Var {
    const char* name;
    const char* value;
  };
  // A null value stands for the preview folder, whose path is known only at run time. In the slide
  // list, "x" and the empty item are ignored and "+5" is read as 5, which leaves slides 2 and 5.
  const Var vars[] = {{"QUORVELLA_STAGE_PREVIEW", nullptr},
                      {"QUORVELLA_PREVIEW_SLIDES", "2,x,,+5"},
                      {"QUORVELLA_PREVIEW_STYLES", "native,studio"}};
  const std::string previews = (dir / "out" / "previews").string();
  for (const Var& v : vars) qv::test::setProcessEnv(v.name, v.value ? v.value : previews.c_str());
  const CheckRun run = runCheck(dir / "p.pdf", dir / "root");
  // Cleared right after the run and before any assertion can leave the test, so the settings don't
  // reach later tests in this process.
  for (const Var& v : vars) qv::test::setProcessEnv(v.name, std::nullopt);
  const std::string& text = run.out;
  EXPECT_EQ(run.code, 0);
  const auto native = text.find("\n  preview native/slide-captions: 2 images\n");
  const auto studio = text.find("\n  preview studio/slide-captions: 2 images\n");
  ASSERT_NE(native, std::string::npos) << text;
  ASSERT_NE(studio, std::string::npos) << text;
  // Styles are reported in the order in which they were asked for.
  EXPECT_LT(native, studio);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(previews)) files.push_back(e.path().filename().string());
  // Directory order isn't specified, so names are sorted before comparing.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"native-slide-captions-s02.png", "native-slide-captions-s05.png",
                                             "studio-slide-captions-s02.png", "studio-slide-captions-s05.png"}));
  const QImage image(QString::fromStdString(previews + "/studio-slide-captions-s05.png"));
  EXPECT_EQ(image.size(), QSize(1920, 1080));

  // Names from the environment never write outside the preview folder: not through "..", an
  // absolute or nested name, nor a link left in the folder.
  std::ofstream(dir / "outside.png") << "mine";
  // The real preview has to go first, because a link can't be created over an existing name.
  fs::remove(fs::path(previews) / "native-slide-captions-s02.png");
  fs::create_symlink(dir / "outside.png", fs::path(previews) / "native-slide-captions-s02.png");
  // From out/previews, "../../up" leads to dir itself. The second style is valid, but its file
  // name is now the link made above, so both kinds of escape are tried in one run.
  const Var escapes[] = {{"QUORVELLA_STAGE_PREVIEW", nullptr},
                         {"QUORVELLA_PREVIEW_SLIDES", "2"},
                         {"QUORVELLA_PREVIEW_STYLES", "../../up,native"},
                         {"QUORVELLA_PREVIEW_TEMPLATES", "slide-captions,/abs/x"}};
  for (const Var& v : escapes) qv::test::setProcessEnv(v.name, v.value ? v.value : previews.c_str());
  const CheckRun escaped = runCheck(dir / "p.pdf", dir / "root");
  // A refused preview is reported on the error stream and doesn't make the import fail.
  EXPECT_EQ(escaped.code, 0);
  for (const Var& v : escapes) qv::test::setProcessEnv(v.name, std::nullopt);
  const std::string& said = escaped.err;
  EXPECT_NE(said.find("preview \"../../up-slide-captions-s02.png\" would be written outside "), std::string::npos) << said;
  EXPECT_NE(said.find("preview \"native-slide-captions-s02.png\" would be written outside "), std::string::npos) << said;
  std::ifstream kept(dir / "outside.png");
  // Writing through the link would have replaced this text.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
  EXPECT_FALSE(fs::exists(dir / "up-slide-captions-s02.png"));
  EXPECT_FALSE(fs::exists(dir / "out" / "up-slide-captions-s02.png"));
  std::vector<std::string> after;
  // Lists the whole output tree, so a stray file at any depth would show. The four previews are
  // the names from the first run, one of them now the link.
  for (const auto& e : fs::recursive_directory_iterator(dir / "out")) after.push_back(e.path().lexically_relative(dir / "out").string());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<std::string>{"previews", "previews/native-slide-captions-s02.png",
                                             "previews/native-slide-captions-s05.png",
                                             "previews/studio-slide-captions-s02.png",
                                             "previews/studio-slide-captions-s05.png"}));
}

TEST(SampleDeck, IsImportedWithTheRealImporter) {
  test::TempDir tmp;
  // The importer is passed in as a function, so the sample goes through the same path as a user's
  // file.
  const auto sample = SampleDeck::make(fs::path(tmp.pathStd()) / "sample", &importDeckFile);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->deck.slides.size(), 7u);
  EXPECT_EQ(sample->deck.slides[1].frames.size(), 3u);
  for (const FrameRef& f : sample->deck.slides[0].frames) EXPECT_TRUE(fs::exists(sample->folder / f.path));
}

// Starts the built application for each case, covering argument handling, exit code and the split
// between output streams, which the in-process tests can't show.
TEST(DeckImportCheck, RunsAsTheApplicationsToolMode) {
  test::TempDir tmp;
  const fs::path dir(tmp.pathStd());
  test::writeSlidePDF(dir / "tool.pdf", {test::titleAndBullets("From the command line")});
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string starts;
  } cases[] = {
      {{(dir / "tool.pdf").string(), (dir / "root").string()}, 0, "DECK OK renderer=pdf slides=1 frames=1 "},
      {{(dir / "tool.ppt").string(), (dir / "root").string()}, 1,
       "DECK FAIL Quorvella imports PDF, Keynote, PowerPoint and deck JSON files.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the application start on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUORVELLA_NO_OFFICE", "1");
    p.setProcessEnvironment(env);
    QStringList args{"--import-deck"};
    for (const std::string& a : c.args) args << QString::fromStdString(a);
    p.start(QV_QUORVELLA_BIN, args);
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string out = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), c.code);
    EXPECT_TRUE(out.starts_with(c.starts)) << out;
    if (c.code == 0) {
      EXPECT_NE(out.find("  1. [image] frames=1 title=\"From the command line\" notes=\"\"\n"), std::string::npos);
      // Progress goes to the error stream with a leading ellipsis, which keeps standard output to
      // the report alone.
      EXPECT_NE(p.readAllStandardError().toStdString().find("\u2026 Rendering frame 1 of 1\u2026\n"), std::string::npos);
    }
  }
}
