/*
 * Checks PDFStructure at three points: reading lines from a PDF, turning lines into a slide, and
 * measuring how flat a picture is. Only the first test writes a real PDF to a temporary folder;
 * the slide tests pass hand-built Line lists and a flatness figure straight to slide(), so they
 * depend on neither PDF parsing nor rendering. The helpers take positions in points on a 540-point
 * page and store them as fractions of the page height.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "DeckPDFFixtures.h"
#include "Slides/PDFStructure.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace qv;
using PDFStructure::Line;

namespace {

// A line on a 540-point page.
Line line(std::string text, double size, double topPt, bool bold = false) {
  // The point size is kept beside its fraction of the page height: a 24-point line at 270 points
  // gets top 0.5 and sizeN about 0.044.
  return Line{std::move(text), size, bold, topPt / 540, size / 540};
}

// One 40-point title at 50 points, then 24-point body lines starting at 150 and 28 points apart,
// close enough that the cases below expect them as a single block. Only the first body line can be
// replaced, which is how a bullet gets in.
std::vector<Line> titleOver(std::size_t bodyLines, std::string first = "A body line of text") {
  std::vector<Line> ls = {line("The title of the slide", 40, 50)};
  for (std::size_t i = 0; i < bodyLines; ++i) ls.push_back(line(i == 0 ? first : "More body text", 24, 150 + 28.0 * i));
  return ls;
}

}  // namespace

TEST(PDFStructure, LinesCarrySizesBoldnessAndPlace) {
  test::TempDir tmp;
  const fs::path pdf = fs::path(tmp.pathStd()) / "lines.pdf";
  // The last two entries share the height 260 and differ only in their place across the page, so
  // they must come back as one line.
  test::writeSlidePDF(pdf, {{{"Big bold title", 40, 60, 90, true},
                             {"two words", 24, 80, 200},
                             {"same", 24, 80, 260},
                             {"baseline", 24, 200, 260}}});
  const auto pages = PDFStructure::documentLines(pdf);
  // ASSERT rather than EXPECT, because the indexing below would run past the end of a shorter
  // list.
  ASSERT_EQ(pages.size(), 1u);
  const auto& ls = pages[0];
  ASSERT_EQ(ls.size(), 3u);
  EXPECT_EQ(ls[0].text, "Big bold title");
  EXPECT_TRUE(ls[0].bold);
  EXPECT_NEAR(ls[0].size, 40, 1);
  EXPECT_NEAR(ls[0].sizeN, 40.0 / 540, 0.003);
  // The height of 90 given above is 0.167 of 540, and the top of 40-point letters lies above their
  // baseline, so a range is checked instead of an exact figure.
  EXPECT_GT(ls[0].top, 0.08);
  EXPECT_LT(ls[0].top, 0.17);
  EXPECT_EQ(ls[1].text, "two words");
  EXPECT_FALSE(ls[1].bold);
  EXPECT_EQ(ls[2].text, "same baseline");  // words on one baseline make one line
  EXPECT_GT(ls[2].top, ls[1].top);
}

TEST(PDFStructure, TitlesBlocksAndVerdicts) {
  // No text, too little text, pictures, no title, dense text.
  struct Case {
    const char* what;
    std::vector<Line> lines;
    double flat;
    std::string title;
    // Empty when the slide can be restyled; otherwise the exact wording expected from slide().
    std::optional<std::string> reason;
    std::size_t blocks;
    bool cover;
  } cases[] = {
      {"no text", {}, 1, "", "Picture slide: no text to restyle", 0, false},
      {"short title only", {line("Hello", 40, 50)}, 1, "Hello", "Picture slide: no text to restyle", 0, true},
      {"title and six lines", titleOver(6), 1, "The title of the slide", std::nullopt, 1, false},
      {"same on a photo", titleOver(6), 0.5, "The title of the slide", "Picture or chart on the slide: kept as designed",
       1, false},
      {"flatness 0.8 passes", titleOver(6), 0.8, "The title of the slide", std::nullopt, 1, false},
      {"ten equal lines",
       std::vector<Line>(10, line("All the same size here", 24, 300)),
       1,
       "",
       "No clear title: kept as designed",
       1,
       false},
      {"17 body lines", titleOver(17), 1, "The title of the slide", "Dense text: kept as designed", 1, false},
      {"16 body lines", titleOver(16), 1, "The title of the slide", std::nullopt, 1, false},
      {"one plain line: cover", titleOver(1), 1, "The title of the slide", std::nullopt, 1, true},
      {"one bullet: no cover", titleOver(1, "\u2022 A bullet point"), 1, "The title of the slide", std::nullopt, 1, false},
      {"two lines both high", {line("Upper one", 24, 60), line("Upper two", 24, 120)}, 1, "Upper one Upper two",
       std::nullopt, 0, true},
      {"two lines, second low", {line("Upper one", 24, 60), line("Lower line", 24, 400)}, 1, "Upper one",
       std::nullopt, 1, true},
      {"two lines, first low", {line("Lower one", 24, 300), line("Lower two", 24, 400)}, 1, "",
       "No clear title: kept as designed", 1, false},
  };
  // Several rows sit in pairs around a limit: 16 body lines pass and 17 are dense, flatness 0.8
  // passes and 0.5 counts as a picture. Moving a limit in slide() should fail just the rows next
  // to it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PDFStructure::Result r = PDFStructure::slide(c.lines, c.flat);
    EXPECT_EQ(r.slide.title, c.title);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.confident, !c.reason);
    // Blocks, title and cover are checked for refused slides too: the dense case still has its
    // title and one block.
    EXPECT_EQ(r.slide.blocks.size(), c.blocks);
    EXPECT_EQ(r.slide.cover, c.cover);
    EXPECT_EQ(r.slide.kicker, "");
  }
}

TEST(PDFStructure, BulletsAndParagraphsJoinCloseLines) {
  const auto r = PDFStructure::slide({line("Title of this slide", 40, 40), line("\u2022 First point", 24, 150),
                                      line("continued here", 24, 178), line("- 5%", 24, 206),
                                      line("\u2022x", 24, 300), line("a paragraph", 24, 328),
                                      line("far below", 24, 450, true)},
                                     1);
  ASSERT_EQ(r.slide.blocks.size(), 2u);
  const SlideBlock& list = r.slide.blocks[0];
  EXPECT_EQ(list.kind, SlideBlock::Kind::list);
  EXPECT_EQ(list.ordered, false);
  ASSERT_EQ(list.paragraphs.size(), 2u);
  // A continued list item grows its single run, while the text paragraph further down keeps one
  // run for each line, the second starting with the joining space.
  EXPECT_EQ(list.paragraphs[0].runs.size(), 1u);
  EXPECT_EQ(list.paragraphs[0].plain(), "First point continued here");
  EXPECT_EQ(list.paragraphs[1].plain(), "5%");
  const SlideBlock& text = r.slide.blocks[1];
  EXPECT_EQ(text.kind, SlideBlock::Kind::text);
  ASSERT_EQ(text.paragraphs.size(), 2u);
  // A two-character line keeps its mark and is a paragraph; the close line below joins it.
  ASSERT_EQ(text.paragraphs[0].runs.size(), 2u);
  EXPECT_EQ(text.paragraphs[0].runs[0].text, "\u2022x");
  EXPECT_EQ(text.paragraphs[0].runs[1].text, " a paragraph");
  EXPECT_EQ(text.paragraphs[1].runs[0].text, "far below");
  EXPECT_EQ(text.paragraphs[1].runs[0].bold, true);
}

TEST(PDFStructure, FlatnessCountsTheTwoCommonestColours) {
  QImage plain(256, 144, QImage::Format_RGB32);
  plain.fill(Qt::white);
  EXPECT_DOUBLE_EQ(PDFStructure::flatness(plain), 1.0);
  QImage noise(64, 36, QImage::Format_RGB32);
  // Each exact colour occurs at most 6 times among the 2304 pixels, so the two commonest cover
  // about 0.005 of the picture, far below the 0.1 checked.
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) noise.setPixel(x, y, qRgb((x * 16) % 256, (y * 16) % 256, ((x + y) * 8) % 256));
  EXPECT_LT(PDFStructure::flatness(noise), 0.1);
  // A null image has no pixels to take a share of; the result must be 0 and not a division by
  // zero.
  EXPECT_EQ(PDFStructure::flatness(QImage()), 0);
}
