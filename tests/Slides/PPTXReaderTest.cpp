/*
 * Feeds PPTXReader packages made by basic() and then altered part by part, and checks the slide
 * facts, videos and path handling that come out. All but the last reading test go through
 * inMemory(), which replaces the zip file with a lookup in a map; the last one writes and opens a
 * real zip. Unusable input is expected to surface as an IngestError.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "PPTXFixture.h"
#include "Slides/IngestError.h"
#include "Slides/PPTXReader.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using namespace test::pptx;

// Gives the reader the list of part names and a function that returns the data of one part.
PPTXReader inMemory(const Package& p) {
  std::vector<std::string> names;
  for (const auto& [n, d] : p.parts) names.push_back(n);
  // The function holds its own copy of the parts, so the reader sees the package as it was at this
  // call. Changes to the package must be made before it.
  auto parts = p.parts;
  return PPTXReader("deck.pptx", names, [parts](const std::string& e) {
    auto it = parts.find(e);
    // A missing part throws the error type that the tests expect from the reader, instead of
    // passing for an empty document.
    if (it == parts.end()) throw IngestError("Couldn't read " + e + " from deck.pptx.");
    return it->second;
  });
}

const std::string titlePh = "<p:ph type=\"title\"/>";

TEST(PPTXReader, SlideFactsInShowOrder) {
  Package p = basic({
      slide(sp(2, titlePh, "", "") + sp(3, "<p:ph type=\"ctrTitle\"/>", "", para("  Welcome  "))),
      slide(sp(2, "", "", para("one") + "<a:p><a:r><a:t>split</a:t></a:r><a:br/><a:r><a:t>line</a:t></a:r></a:p>" +
                              para("   ")),
            " show=\"0\""),
      slide(sp(2, titlePh, "", para("Third")),
            "", "<p:timing><p:tnLst><p:par><p:cTn nodeType=\"clickEffect\"/></p:par></p:tnLst></p:timing>"),
  });
  // Show order from the slide-id list, not from the file names.
  p.parts["ppt/_rels/presentation.xml.rels"] = rels({{"rId10", "slide", "slides/slide3.xml"},
                                                     {"rId11", "slide", "slides/slide1.xml"},
                                                     {"rId12", "slide", "slides/slide2.xml"}});
  // Replaces the relationships from basic(), so this slide has notes but no layout, and must still
  // be read.
  p.parts["ppt/slides/_rels/slide1.xml.rels"] = rels({{"rId2", "notesSlide", "../notesSlides/notesSlide1.xml"}});
  // Only the body placeholder counts as notes. The text "image" in the slide-image placeholder
  // must not appear in them.
  p.parts["ppt/notesSlides/notesSlide1.xml"] =
      "<p:notes" + ns + "><p:cSld><p:spTree>" + sp(2, "<p:ph type=\"sldImg\"/>", "", para("image")) +
      sp(3, "<p:ph type=\"body\" idx=\"1\"/>", "", para("Say hello") + para("then wave")) + "</p:spTree></p:cSld></p:notes>";

  const auto slides = inMemory(p).slides();
  ASSERT_EQ(slides.size(), 3u);
  EXPECT_EQ(slides[0].part, "ppt/slides/slide3.xml");
  // The index is the place in show order starting at 1, not the number in the file name. The
  // hidden slide below keeps its place as 3.
  EXPECT_EQ(slides[0].index, 1);
  EXPECT_EQ(slides[0].title, "Third");
  EXPECT_TRUE(slides[0].hasBuilds);
  EXPECT_EQ(slides[1].title, "Welcome");  // empty title placeholder, centred title has text
  EXPECT_EQ(slides[1].notes, "Say hello\nthen wave");
  EXPECT_FALSE(slides[1].hidden);
  EXPECT_FALSE(slides[1].hasBuilds);
  EXPECT_TRUE(slides[2].hidden);
  EXPECT_EQ(slides[2].index, 3);
  // The slide has text but no title placeholder, and ordinary text is not promoted to a title.
  EXPECT_EQ(slides[2].title, "");
  // Paragraphs are joined by a newline, runs by nothing, the line break adds nothing, and the
  // paragraph of blanks is dropped.
  EXPECT_EQ(slides[2].text, "one\nsplitline");
}

TEST(PPTXReader, FallsBackToSlidePartsByNumber) {
  Package p = basic({slide(""), slide(""), slide("")});
  // With a slide10 the order by number differs from the order by name, which would put slide10
  // before slide2.
  p.parts["ppt/slides/slide10.xml"] = p.parts["ppt/slides/slide3.xml"];
  p.parts.erase("ppt/slides/slide3.xml");
  // The slide ids are still listed but no longer lead to a part, which forces the fallback.
  p.parts["ppt/_rels/presentation.xml.rels"] = rels({});
  std::vector<std::string> parts;
  for (const auto& s : inMemory(p).slides()) parts.push_back(s.part);
  EXPECT_EQ(parts, (std::vector<std::string>{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide10.xml"}));

  Package empty = basic({});
  EXPECT_TRUE(inMemory(empty).slides().empty());
}

TEST(PPTXReader, VideosWithTheirRectangles) {
  const std::string pic =
      "<p:grpSp><p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"v\"/><p:nvPr><a:videoFile r:link=\"rId3\"/><p:extLst><p:ext>"
      "<p14:media xmlns:p14=\"x\" r:embed=\"rId2\"/></p:ext></p:extLst></p:nvPr></p:nvPicPr><p:spPr>" +
      xfrm(1219200, 685800, 6096000, 3429000) + "</p:spPr></p:pic></p:grpSp>";
  Package p = basic({slide(pic)});
  // Two relationships name Clip.MP4 but must give one video. The external link and the .wmv target
  // give none.
  p.parts["ppt/slides/_rels/slide1.xml.rels"] =
      rels({{"rId2", "media", "../media/Clip.MP4"},
            {"rId3", "video", "../media/Clip.MP4"},
            {"rId4", "video", "../media/old.wmv"},
            {"rId5", "video", "https://example.com/a.mp4", true},
            {"rId6", "video", "/ppt/media/orphan.mov"}});
  p.parts["ppt/media/Clip.MP4"] = "x";
  // No slide refers to this part, so only mediaVideos() lists it.
  p.parts["ppt/media/zeta.m4v"] = "x";
  const auto reader = inMemory(p);
  const auto slides = reader.slides();
  ASSERT_EQ(slides[0].videos.size(), 2u);
  EXPECT_EQ(slides[0].videos[0].entry, "ppt/media/Clip.MP4");
  ASSERT_TRUE(slides[0].videos[0].rect);
  // The frame is divided by the slide size: 1219200 / 12192000 = 0.1 and 685800 / 6858000 = 0.1
  // for the corner, 0.5 each way for the extent.
  EXPECT_EQ(*slides[0].videos[0].rect, (NormalizedRect{0.1, 0.1, 0.5, 0.5}));
  // A relationship is enough here although the package holds no such part. mediaVideos() goes by
  // the parts present and leaves it out.
  EXPECT_EQ(slides[0].videos[1].entry, "ppt/media/orphan.mov");
  EXPECT_FALSE(slides[0].videos[1].rect);  // no picture refers to it
  EXPECT_EQ(reader.mediaVideos(), (std::vector<std::string>{"ppt/media/Clip.MP4", "ppt/media/zeta.m4v"}));
}

TEST(PPTXReader, ResolvesTargetsInsideThePackage) {
  struct Case {
    const char *target, *from, *want;
  };
  // A relative target starts from the folder of the referring part. From ppt/slides, the first two
  // steps up in "../../../x.png" reach the root and the third is ignored.
  for (const Case& c : std::vector<Case>{
           {"../media/media1.mp4", "ppt/slides/slide1.xml", "ppt/media/media1.mp4"},
           {"slides/slide2.xml", "ppt/presentation.xml", "ppt/slides/slide2.xml"},
           {"../../../x.png", "ppt/slides/slide1.xml", "x.png"},
           {"/ppt/media/a.png", "ppt/slides/slide1.xml", "ppt/media/a.png"},
           {"/../../etc/passwd", "ppt/slides/slide1.xml", "etc/passwd"},  // never above the root
           {"./a/./b/../c.xml", "ppt/x.xml", "ppt/a/c.xml"},
       }) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(PPTXReader::resolve(c.target, c.from), c.want);
  }
  EXPECT_EQ(PPTXReader::num("ppt/slides/slide12.xml"), 12);
  EXPECT_EQ(PPTXReader::num("none"), 0);
  // Too many digits for an integer gives 0, the same answer as a name without a number.
  EXPECT_EQ(PPTXReader::num("99999999999999999999999"), 0);
  // The whole string must be a finite number: surrounding blanks, an empty string and a value too
  // large for a double all give no result.
  for (const char* bad : {"nan", "inf", "-inf", " 5", "5 ", "", "1e999"}) EXPECT_FALSE(PPTXReader::number(bad)) << bad;
  EXPECT_EQ(PPTXReader::number("12192000"), 12192000.0);
}

TEST(PPTXReader, RefusesWhatIsNoPresentation) {
  Package p = basic({slide("")});
  p.parts.erase("ppt/presentation.xml");
  try {
    // The constructor alone must throw; slides() is never called here.
    inMemory(p);
    FAIL();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.message(), "This doesn't look like a PowerPoint (.pptx) file.");
  }
  Package broken = basic({"<p:sld" + ns + "><unclosed></p:sld>"});
  EXPECT_THROW(inMemory(broken).slides(), IngestError);
}

TEST(PPTXReader, EntityBombStaysLiteral) {
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  // Each entity is ten references to the one before, and lol1 is ten times "lol". Fully expanded,
  // lol9 would be 10^9 copies, or three billion characters.
  for (int i = 1; i < 10; ++i)
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"" + [&] {
      std::string s;
      for (int j = 0; j < 10; ++j) s += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
      return s;
    }() + "\">";
  // Cuts the 21 characters of the XML declaration from the slide, since the document already
  // begins with one and a second is not allowed.
  bomb += "]>" + slide(sp(2, titlePh, "", para("&lol9;"))).substr(21);
  Package p = basic({bomb});
  const auto start = std::chrono::steady_clock::now();
  const auto slides = inMemory(p).slides();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(slides.size(), 1u);
  // The test does not fix the exact title, only that it stays short; any real expansion would far
  // exceed 100 characters.
  EXPECT_LT(slides[0].title.size(), 100u);
}

TEST(PPTXReader, ReadsARealZipPackage) {
  test::TempDir dir;
  const std::filesystem::path file = dir.pathStd() + "/deck.pptx";
  basic({slide(sp(2, titlePh, "", para("Zipped")))}).zip(file);
  // Uses the constructor that takes a file, so the names and data come from the zip itself and not
  // from a supplied function.
  const PPTXReader reader(file);
  const auto slides = reader.slides();
  ASSERT_EQ(slides.size(), 1u);
  EXPECT_EQ(slides[0].title, "Zipped");
}

}  // namespace
}  // namespace qv
