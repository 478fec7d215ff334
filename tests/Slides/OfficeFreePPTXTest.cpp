/*
 * Runs officeFreePPTX on decks made by a Node script or packed by hand, then checks the returned
 * SlideDeck, the frames on disk and what the hooks were told. Each import takes the file, a
 * PPTXReader for it, an output folder, an optional reason why LibreOffice failed, and the hooks.
 * The recording hooks write into a Calls object through a reference, so that object has to outlive
 * the import and is read after it. Drawing is checked by single pixels and, where LibreOffice is
 * present, by a coarse comparison with its pages. Refusals are expected as an IngestError, most
 * with their exact message.
 */
#include <cstdlib>
#include <fstream>

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include "PPTXFixture.h"
#include "Slides/IngestError.h"
#include "Slides/OfficeFreePPTX.h"
#include "Slides/PPTXRenderer.h"
#include "Slides/PPTXStructure.h"
#include "Slides/Zip.h"
#include "support/Peers.h"
#include "support/TempDir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A deck written by pptxgenjs (tests/node_modules) at test time.
fs::path makeDeck(const fs::path& dir, const std::string& kind) {
  const fs::path out = dir / (kind + ".pptx");
  QProcess node;
  // The script is found through the source folder, so the working directory of the test run
  // doesn't matter.
  node.start(QStringLiteral("node"), {QStringLiteral(QV_TEST_SOURCE_DIR "/Slides/make-pptx.mjs"),
                                      QString::fromStdString(out.string()), QString::fromStdString(kind)});
  // ASSERT macros need a void function, so a failure is only recorded here. The path is returned
  // even if no file was written, and the caller's next step then fails as well.
  if (!node.waitForFinished(60000) || node.exitCode() != 0)
    ADD_FAILURE() << "node failed: " << node.readAllStandardError().toStdString();
  return out;
}

// What the hooks saw during one import. An empty flat means that onFlatPDF was not called.
struct Calls {
  std::vector<std::string> progress;
  std::optional<fs::path> flat;
  std::vector<std::int64_t> videoSlides, structureSlides;
  std::vector<PPTXReader::Video> videos;
  fs::path extracted;
};

// The video and structure hooks only record and leave the deck as it is, so a test sees what the
// import itself put there. The cancel token keeps its default state.
OfficeFreeHooks hooks(Calls& c) {
  OfficeFreeHooks h;
  h.progress = [&c](const std::string& line) { c.progress.push_back(line); };
  h.onFlatPDF = [&c](const fs::path& p) { c.flat = p; };
  h.attachVideos = [&c](const PPTXReader&, const std::vector<PPTXReader::SlideInfo>& drawn, SlideDeck&, const fs::path&) {
    for (const auto& s : drawn) {
      c.videoSlides.push_back(s.index);
      c.videos.insert(c.videos.end(), s.videos.begin(), s.videos.end());
    }
  };
  h.attachStructure = [&c](const fs::path& extracted, const std::vector<PPTXReader::SlideInfo>& drawn, SlideDeck&,
                           const fs::path&) {
    c.extracted = extracted;
    for (const auto& s : drawn) c.structureSlides.push_back(s.index);
  };
  return h;
}

// The PNG is loaded anew on each call. The point must lie inside the picture, and a file that
// fails to load has no such point.
QColor pixel(const fs::path& png, int x, int y) { return QImage(QString::fromStdString(png.string())).pixelColor(x, y); }

// Mean absolute channel difference (0 to 255) of two pictures brought to 192 x 108.
double difference(const QImage& a, const QImage& b) {
  // Both pictures are forced to one size, whatever their shape, so pixels can be compared one to
  // one. The smooth scaling evens out small differences at edges, and RGB32 leaves no alpha to
  // compare.
  const QImage x = a.scaled(192, 108, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
  const QImage y = b.scaled(192, 108, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int j = 0; j < 108; ++j)
    for (int i = 0; i < 192; ++i) {
      const QColor p = x.pixelColor(i, j), q = y.pixelColor(i, j);
      sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
    }
  // The sum runs over 192 * 108 pixels with 3 channels each. Equal pictures give 0 and black
  // against white 255; red alone off by 30 everywhere gives 10.
  return sum / (192.0 * 108 * 3);
}

// With QV_KEEP_FRAMES set, the output lies outside the TempDir and stays after the test.
fs::path deckFolder(const test::TempDir& dir, const std::string& name) {
  const char* keep = std::getenv("QV_KEEP_FRAMES");  // a folder to look at the frames in
  return keep ? fs::path(keep) / name : fs::path(dir.pathStd()) / name;
}

TEST(OfficeFreePPTX, DrawsTheVisibleSlidesOfAGeneratedDeck) {
  test::TempDir dir;
  const fs::path file = makeDeck(dir.pathStd(), "showcase");
  const fs::path folder = deckFolder(dir, "showcase");
  Calls calls;
  const PPTXReader reader(file);
  // The text "the export failed" comes back inside the first warning, checked below.
  const SlideDeck deck = officeFreePPTX(file, reader, folder, std::string("the export failed"), hooks(calls));

  EXPECT_EQ(deck.renderer, "ooxml");
  EXPECT_EQ(deck.sourceName, "showcase.pptx");
  EXPECT_EQ(deck.fidelityNote, std::string(officeFreeFidelityNote));
  ASSERT_EQ(deck.slides.size(), 6u);
  std::vector<std::int64_t> sources;
  // Source indices count from 1, so the 0 for a missing one can't match any expected value.
  for (const Slide& s : deck.slides) sources.push_back(s.sourceIndex.value_or(0));
  EXPECT_EQ(sources, (std::vector<std::int64_t>{1, 2, 4, 5, 6, 7}));  // the hidden third slide is skipped
  // The hooks get just the drawn slides, under their numbers in the package and not their
  // positions in the deck.
  EXPECT_EQ(calls.videoSlides, sources);
  EXPECT_EQ(calls.structureSlides, sources);
  // The unpacked package has to be there still after the import returns: the structure check
  // further down reads from it.
  EXPECT_TRUE(fs::exists(calls.extracted / "ppt/presentation.xml"));
  EXPECT_EQ(deck.slides[0].title, "Office-free import");  // no title placeholder: first line of the text
  EXPECT_EQ(deck.slides[1].title, "Agenda");
  EXPECT_EQ(deck.slides[1].notes, "Open with the story about the projector.");
  for (const Slide& s : deck.slides) {
    ASSERT_EQ(s.frames.size(), 1u);
    // The 10 x 5.625 in slide is 16:9, so it fills the whole 3840 x 2160 frame.
    EXPECT_EQ(s.frames[0].width, 3840);
    EXPECT_EQ(s.frames[0].height, 2160);
    // Frame paths are relative to the output folder.
    EXPECT_TRUE(fs::exists(folder / s.frames[0].path));
  }
  ASSERT_FALSE(deck.warnings.empty());
  // The reason for drawing without LibreOffice has to be the first warning; the chart's warning
  // may stand anywhere, so it is searched for.
  EXPECT_EQ(deck.warnings[0], "LibreOffice couldn't render this deck (the export failed), so Quorvella drew it.");
  EXPECT_NE(std::find(deck.warnings.begin(), deck.warnings.end(),
                      "1 chart can't be drawn without LibreOffice and shows as a labelled box."),
            deck.warnings.end());
  EXPECT_EQ(calls.progress, (std::vector<std::string>{"Reading the PowerPoint file\u2026",
                                                      "Drawing 6 slides without LibreOffice\u2026"}));
  ASSERT_TRUE(calls.flat);
  auto flat = Poppler::Document::load(QString::fromStdString(calls.flat->string()));
  ASSERT_TRUE(flat);
  // The flat PDF has one page for each drawn slide, so the hidden one is missing here too.
  EXPECT_EQ(flat->numPages(), 6);
  // The video's place on its slide, for the video step (10 x 5.625 in slide, 4 x 2.25 in at 1, 1.5).
  ASSERT_EQ(calls.videos.size(), 1u);
  EXPECT_EQ(calls.videos[0].entry.rfind("ppt/media/", 0), 0u);
  ASSERT_TRUE(calls.videos[0].rect);
  // The rect is in fractions of the slide: 1 / 10 = 0.1 across, 1.5 / 5.625 down, 4 / 10 = 0.4
  // wide and 2.25 / 5.625 = 0.4 high.
  EXPECT_NEAR(calls.videos[0].rect->x, 0.1, 1e-6);
  EXPECT_NEAR(calls.videos[0].rect->y, 1.5 / 5.625, 1e-6);
  EXPECT_NEAR(calls.videos[0].rect->width, 0.4, 1e-6);
  EXPECT_NEAR(calls.videos[0].rect->height, 0.4, 1e-6);

  // The same deck through LibreOffice looks alike at a glance, but for the chart (a labelled box
  // here) and the video's poster (LibreOffice lays its transparent picture over black).
  QV_REQUIRE_PEER("soffice");
  QProcess soffice;
  // A profile of its own keeps this run apart from a LibreOffice that is already open, which would
  // otherwise hold the default profile.
  soffice.start(QStringLiteral("soffice"),
                {"--headless", QString::fromStdString("-env:UserInstallation=file://" + dir.pathStd() + "/lo-profile"),
                 "--convert-to", "pdf", "--outdir", QString::fromStdString(dir.pathStd() + "/lo"),
                 QString::fromStdString(file.string())});
  ASSERT_TRUE(soffice.waitForFinished(180000));
  auto office = Poppler::Document::load(QString::fromStdString(dir.pathStd() + "/lo/showcase.pdf"));
  ASSERT_TRUE(office);
  ASSERT_EQ(office->numPages(), 6);
  for (int i = 0; i < 6; ++i) {
    // Both sides leave out the hidden slide, so page i matches deck.slides[i]. Positions 3 and 5
    // are source slides 5 and 7, the two exceptions named above.
    if (i == 3 || i == 5) continue;
    SCOPED_TRACE(i);
    // At 36 dpi a 10 in wide page is about 360 pixels across, still more than the 192 that the
    // comparison scales down to.
    const QImage theirs = office->page(i)->renderToImage(36, 36);
    const QImage ours(QString::fromStdString((folder / deck.slides[static_cast<std::size_t>(i)].frames[0].path).string()));
    // 8 out of 255 is about 3 percent on average, which leaves room for differences in fonts and
    // edges.
    EXPECT_LT(difference(ours, theirs), 8.0);
  }

  // pptxgenjs's bullets, read back as a structured list from the unpacked package.
  const auto agenda = PPTXStructure(calls.extracted).slide("ppt/slides/slide2.xml", folder);
  ASSERT_EQ(agenda.slide.blocks.size(), 2u);
  EXPECT_EQ(agenda.slide.blocks[1].kind, SlideBlock::Kind::list);
  // One level for each list item, counted from 0: the second item is nested under the first.
  EXPECT_EQ(agenda.slide.blocks[1].levels, (std::vector<std::int64_t>{0, 1, 0, 0}));
  EXPECT_EQ(agenda.slide.blocks[1].ordered, true);

  if (std::getenv("QV_KEEP_FRAMES")) {  // the document too, to look at in a browser
    PPTXRenderer r(calls.extracted);
    std::vector<std::string> parts;
    for (const auto& s : reader.slides())
      if (!s.hidden) parts.push_back(s.part);
    std::ofstream(folder / "document.html") << r.document(parts);
  }

  // The title slide's dark background and the picture's red half.
  const QColor bg = pixel(folder / deck.slides[0].frames[0].path, 20, 20);
  // The names are compared as #rrggbb text, so a failure prints readable colours.
  EXPECT_EQ(bg.name(), QColor("#1f3a5f").name());
  const QColor red = pixel(folder / deck.slides[4].frames[0].path, 700, 1000);
  // These are bounds and not an exact colour, because the picture is scaled when it is drawn.
  EXPECT_GT(red.red(), 180);
  EXPECT_LT(red.blue(), 80);
}

TEST(OfficeFreePPTX, FourByThreeAndRefusals) {
  test::TempDir dir;
  const fs::path file = makeDeck(dir.pathStd(), "four-three");
  const fs::path folder = deckFolder(dir, "four-three");
  Calls calls;
  const SlideDeck deck = officeFreePPTX(file, PPTXReader(file), folder, std::nullopt, hooks(calls));
  ASSERT_EQ(deck.slides.size(), 1u);
  ASSERT_EQ(deck.slides[0].frames.size(), 1u);
  // The scale is the smaller of 3840 / 1920 = 2 and 2160 / 1440 = 1.5, so the width is 1920 * 1.5
  // = 2880.
  EXPECT_EQ(deck.slides[0].frames[0].width, 2880);  // 1920 x 1440 pages fitted into 3840 x 2160
  EXPECT_EQ(deck.slides[0].frames[0].height, 2160);
  EXPECT_EQ(pixel(folder / deck.slides[0].frames[0].path, 1440, 2150).name(), QColor("#2e86ab").name());
  // Without a failure reason, no warning may claim that LibreOffice was tried.
  for (const std::string& w : deck.warnings) EXPECT_EQ(w.find("LibreOffice couldn't render"), std::string::npos);

  // An import that has ended (timed out, cancelled) writes no frames once the drawing returns.
  OfficeFreeHooks ended;
  // The token is cancelled before the import starts, so the outcome doesn't depend on timing.
  ended.cancel.cancel();
  const fs::path late = fs::path(dir.pathStd()) / "late";
  EXPECT_THROW(officeFreePPTX(file, PPTXReader(file), late, std::nullopt, ended), IngestError);
  EXPECT_FALSE(fs::exists(late / "frames"));

  // Every slide hidden.
  const fs::path hidden = fs::path(dir.pathStd()) / "hidden.pptx";
  test::pptx::basic({test::pptx::slide("", " show=\"0\"")}).zip(hidden);
  try {
    // Empty hooks are allowed: none of the callbacks has to be set.
    officeFreePPTX(hidden, PPTXReader(hidden), fs::path(dir.pathStd()) / "h", std::nullopt, {});
    FAIL();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.message(), "This PowerPoint file has no visible slides.");
  }

  // A file that won't unpack; a later run starts from a fresh unpack folder.
  const fs::path bad = fs::path(dir.pathStd()) / "bad.pptx";
  std::ofstream(bad) << "not a zip";
  const fs::path f = fs::path(dir.pathStd()) / "b";
  // The stale file is planted in the unpack folder beforehand. It has to be gone even though the
  // unpacking then fails, so the clearing comes first.
  fs::create_directories(f / ".work/pptx");
  std::ofstream(f / ".work/pptx/stale.xml") << "x";
  // This reader gets its entry list and its read function handed in, so the broken file is first
  // met by the unpacking step, whose message is tested.
  const PPTXReader fake(bad, {"ppt/presentation.xml"}, [](const std::string&) { return std::string(); });
  try {
    officeFreePPTX(bad, fake, f, std::nullopt, {});
    FAIL();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.message(), "Couldn't unpack bad.pptx.");
  }
  EXPECT_FALSE(fs::exists(f / ".work/pptx/stale.xml"));
}

TEST(OfficeFreePPTX, UnusualAndHostilePackages) {
  using namespace test::pptx;
  test::TempDir dir;
  const fs::path root(dir.pathStd());
  const std::string red = "<a:solidFill><a:srgbClr val=\"E84855\"/></a:solidFill>";
  // The frame names the diagram type but refers to no diagram data. It still has to be counted as
  // SmartArt and drawn as a box.
  const std::string smartArt =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"d\"/></p:nvGraphicFramePr>" +
      std::string("<p:xfrm><a:off x=\"6096000\" y=\"3429000\"/><a:ext cx=\"4572000\" cy=\"2286000\"/></p:xfrm><a:graphic>"
                  "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"/></a:graphic></p:graphicFrame>");
  // A triangle, drawn in a 100 x 100 path space that is stretched over the shape's own box.
  const std::string star = sp(5, "", xfrm(609600, 3429000, 2286000, 2286000),
                              "", "<a:custGeom><a:pathLst><a:path w=\"100\" h=\"100\"><a:moveTo><a:pt x=\"50\" y=\"0\"/></a:moveTo>"
                                  "<a:lnTo><a:pt x=\"100\" y=\"100\"/></a:lnTo><a:lnTo><a:pt x=\"0\" y=\"100\"/></a:lnTo><a:close/>"
                                  "</a:path></a:pathLst></a:custGeom>" + red);
  // The id is not a number and looks like a path; the media file name expected below shows no
  // trace of it.
  const std::string picture =
      "<p:pic><p:nvPicPr><p:cNvPr id=\"../x\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId2\"/>"
      "</p:blipFill><p:spPr>" + xfrm(3657600, 457200, 4572000, 2286000) + "</p:spPr></p:pic>";
  Package p = basic({slide(sp(2, "<p:ph type=\"title\"/>", xfrm(457200, 457200, 3000000, 900000), para("Unusual")) + smartArt +
                           star + picture)});
  // A package-absolute target that climbs: it stays inside the package (ppt/media/a.png).
  p.parts["ppt/slides/_rels/slide1.xml.rels"] =
      rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}, {"rId2", "image", "/../../ppt/media/a.png"}});
  // The red and blue test picture, as pptxgenjs made it for the showcase deck.
  const fs::path showcase = makeDeck(root, "showcase");
  for (const std::string& e : Zip::list(showcase))  // the smallest PNG: the poster of the video is bigger
    if (e.rfind("ppt/media/image", 0) == 0 && e.size() > 4 && e.substr(e.size() - 4) == ".png") {
      std::string bytes = Zip::read(showcase, e);
      // The count test has to come first: operator[] would add an empty entry, and no picture is
      // smaller than 0 bytes.
      if (!p.parts.count("ppt/media/a.png") || bytes.size() < p.parts["ppt/media/a.png"].size()) p.parts["ppt/media/a.png"] = bytes;
    }
  const fs::path file = root / "unusual.pptx";
  p.zip(file);
  const fs::path folder = deckFolder(dir, "unusual");
  Calls calls;
  OfficeFreeHooks h = hooks(calls);
  // This takes the place of the recording hook, so calls.extracted and calls.structureSlides stay
  // empty in this test. It fills the deck while the import runs, and drawn[0] goes with
  // deck.slides[0] because there is a single slide.
  h.attachStructure = [&](const fs::path& extracted, const std::vector<PPTXReader::SlideInfo>& drawn, SlideDeck& deck,
                          const fs::path& f) {
    const auto r = PPTXStructure(extracted).slide(drawn[0].part, f);
    deck.slides[0].structured = r.slide;
    deck.slides[0].restyleNote = r.reason;
  };
  const SlideDeck deck = officeFreePPTX(file, PPTXReader(file), folder, std::nullopt, h);
  ASSERT_EQ(deck.slides.size(), 1u);
  EXPECT_EQ(deck.slides[0].title, "Unusual");
  EXPECT_NE(std::find(deck.warnings.begin(), deck.warnings.end(),
                      "1 SmartArt graphic can't be drawn without LibreOffice and shows as a labelled box."),
            deck.warnings.end());
  ASSERT_TRUE(deck.slides[0].structured);
  // The picture is the one block. The title, the triangle and the SmartArt give none, and the
  // restyle note says why the drawing matters.
  ASSERT_EQ(deck.slides[0].structured->blocks.size(), 1u);
  EXPECT_EQ(deck.slides[0].structured->blocks[0].media->path, "media/pptx-slide1-0.png");
  EXPECT_EQ(deck.slides[0].restyleNote, "Chart or diagram: its meaning is in the drawing");
  const fs::path frame = folder / deck.slides[0].frames.at(0).path;
  // At 3175 EMU to a pixel the picture covers x 1152 to 2592 and y 144 to 864, so x 1400 is in its
  // left half.
  EXPECT_GT(pixel(frame, 1400, 500).red(), 180);  // the picture's red half
  EXPECT_LT(pixel(frame, 1400, 500).blue(), 80);
  // The triangle's box starts at x 192 and is 720 pixels wide, so 552 is its middle. Row 1600 is
  // 520 of 720 pixels below the tip, where the shape is already wide.
  EXPECT_EQ(pixel(frame, 552, 1600).name(), QColor("#e84855").name());  // inside the custom triangle

  // Entries that would land outside the unpack folder: the package is refused whole.
  const fs::path hostile = root / "hostile.pptx";
  std::vector<test::ZipEntry> entries;
  // The other entries form a valid package, so the climbing one is the sole reason for the
  // refusal.
  for (const auto& [name, data] : basic({slide("")}).parts) entries.push_back({name, data, std::nullopt});
  entries.push_back({"../../escaped.txt", "x", std::nullopt});
  test::writeZip(hostile, entries);
  try {
    officeFreePPTX(hostile, PPTXReader(hostile), root / "h", std::nullopt, {});
    FAIL();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.message(), "Couldn't unpack hostile.pptx.");
  }
  EXPECT_FALSE(fs::exists(root.parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(root / "escaped.txt"));
}

TEST(OfficeFreePPTX, LayoutsAndPlaceholdersOfADefinedMaster) {
  test::TempDir dir;
  const fs::path file = makeDeck(dir.pathStd(), "master");
  const fs::path folder = deckFolder(dir, "master");
  Calls calls;
  const SlideDeck deck = officeFreePPTX(file, PPTXReader(file), folder, std::nullopt, hooks(calls));
  ASSERT_EQ(deck.slides.size(), 1u);
  EXPECT_EQ(deck.slides[0].title, "Master title text");
  // at(0) throws if the slide has no frame, where an index would read past the end.
  const fs::path frame = folder / deck.slides[0].frames.at(0).path;
  EXPECT_EQ(pixel(frame, 100, 100).name(), QColor("#f4f1ea").name());  // the layout's background
  // Row 2100 is 60 pixels above the bottom edge. Both colours belong to the layout, so matching
  // them shows that the slide is drawn with what it inherits.
  EXPECT_EQ(pixel(frame, 3000, 2100).name(), QColor("#1f3a5f").name());  // the layout's bar
}

}  // namespace
}  // namespace qv
