/*
 * Checks how a recap page becomes a paginated PDF, first as plain arithmetic and then through a
 * real render. The layout answer is parsed into block ranges and a printable height, and page
 * breaks are computed from those two, so both are tested without rendering. The render tests then
 * feed small HTML pages through the renderer and reopen the bytes with Poppler, to confirm that
 * the same break rules hold in the finished document.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <poppler-qt6.h>

#include <memory>
#include <string>
#include <vector>

#include "Recap/RecapPDF.h"
#include "Shared/Foundation/Err.h"
#include "support/RunTask.h"

namespace qv {
namespace {

using Range = RecapPDF::Range;

TEST(RecapPageBreaks, Table) {
  struct Case {
    const char* name;
    double total;
    std::vector<RecapPDF::Block> blocks;
    std::vector<Range> pages;
  };
  // With 770 per page, the second case runs 0 to 700 because the next block ends at 900. From 700
  // the limit is 1470, so the block ending at 1500 moves on and the page stops at 900. That page
  // is 200 high, just past the first quarter (192.5), so the edge counts. In the fourth case 150
  // falls short of it, and the cut lands at 770.
  const std::vector<Case> cases = {
      {"no blocks: full pages, the last one shorter", 2000, {}, {{0, 770}, {770, 1540}, {1540, 2000}}},
      {"a page stops where the next block would not fit",
       1512,
       {{0, 100}, {100, 700}, {700, 900}, {900, 1500}},
       {{0, 700}, {700, 900}, {900, 1512}}},
      {"a block taller than a page is cut at page heights", 2000, {{0, 2000}}, {{0, 770}, {770, 1540}, {1540, 2000}}},
      {"an edge in the first quarter is never a break", 1000, {{0, 150}, {150, 1000}}, {{0, 770}, {770, 1000}}},
      {"an edge inside a larger block is not a break",
       1000,
       {{0, 900}, {100, 600}},
       {{0, 770}, {770, 1000}}},
      {"no page for the space below the last block", 5000, {{0, 700}}, {{0, 700}}},
      {"a height of one gives no page", 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecapPDF::pageBreaks(c.total, 770, c.blocks), c.pages);
  }
}

TEST(RecapPageBreaks, LayoutAnswer) {
  // Entries that are not pairs are dropped. The printable height is the last block's end plus 12,
  // here 1500 + 12, capped at the page's height (295 + 12 gives 300 below) and never under 1.
  const RecapPDF::Layout layout = RecapPDF::readLayout(R"({"h":2000,"b":[[0,100],[5],[1,2,3],[900,1500]]})");
  EXPECT_EQ(layout.blocks, (std::vector<RecapPDF::Block>{{0, 100}, {900, 1500}}));
  EXPECT_EQ(layout.printable, 1512);
  EXPECT_EQ(RecapPDF::readLayout(R"({"h":0.5,"b":[]})").printable, 1);
  EXPECT_EQ(RecapPDF::readLayout(R"({"h":300,"b":[[0,295]]})").printable, 300);
  for (const char* bad : {"not json", R"({"h":10})", R"({"b":[]})", R"([1,2])", R"({"h":"x","b":[]})"}) {
    SCOPED_TRACE(bad);
    try {
      RecapPDF::readLayout(bad);
      ADD_FAILURE() << "no error";
    } catch (const Err& e) {
      EXPECT_STREQ(e.what(), "Couldn't lay out the recap page");
    }
  }
}

std::string blocksPage(int count) {
  std::string html =
      "<!doctype html><html><head><style>body{margin:0}div{height:300px;margin:0;font:20px sans-serif}"
      "@media (prefers-color-scheme:dark){:root:not(.print) div{color:#fff}}</style></head><body>";
  for (int i = 1; i <= count; ++i) html += "<div data-b>Block number " + std::to_string(i) + " here</div>";
  return html + "</body></html>";
}

// A failed load is recorded here but null is still returned, so callers must assert before using
// the document.
std::unique_ptr<Poppler::Document> open(const QByteArray& pdf) {
  auto document = Poppler::Document::loadFromData(pdf);
  EXPECT_TRUE(document);
  return document;
}

TEST(RecapPDFRender, BlocksStayWholeOnA4PagesWithTheirText) {
  RecapPDF renderer;
  const QByteArray pdf = test::runTask(renderer.render(blocksPage(5)), std::chrono::seconds(90));
  auto document = open(pdf);
  ASSERT_TRUE(document);
  // Two 300-point blocks fit on a 770-point page, three do not.
  ASSERT_EQ(document->numPages(), 3);
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<Poppler::Page> page = document->page(i);
    // A4 in points: 842 less 36 at the top and 36 at the bottom leaves the 770 used for page
    // breaks.
    EXPECT_EQ(page->pageSizeF(), QSizeF(595, 842));
  }
  // The null rectangle takes the whole page's text, and simplified() turns line breaks into single
  // spaces.
  auto textOf = [&](int i) { return document->page(i)->text(QRectF()).simplified().toStdString(); };
  EXPECT_EQ(textOf(0), "Block number 1 here Block number 2 here");
  EXPECT_EQ(textOf(1), "Block number 3 here Block number 4 here");
  EXPECT_EQ(textOf(2), "Block number 5 here");
  // The first block starts 36 points below the top edge.
  const auto boxes = document->page(0)->textList();
  ASSERT_FALSE(boxes.empty());
  EXPECT_NEAR(boxes.front()->boundingBox().top(), 36, 8);

  // The 2 is a limit, as the PDF has three pages. At scale 1.5 the width 595 gives 892.5, rounded
  // up to 893.
  const std::vector<QByteArray> images = RecapPDF::pngs(pdf, 2, 1.5);
  ASSERT_EQ(images.size(), 2u);
  QImage first;
  ASSERT_TRUE(first.loadFromData(images.front(), "PNG"));
  EXPECT_EQ(first.size(), QSize(893, 1263));
}

TEST(RecapPDFRender, APageWithoutBlocksIsCutIntoFullPages) {
  RecapPDF renderer;
  const std::string html =
      "<!doctype html><html><body style=\"margin:0\"><div style=\"height:1700px\">Top</div></body></html>";
  const QByteArray pdf = test::runTask(renderer.render(html), std::chrono::seconds(60));
  auto document = open(pdf);
  ASSERT_TRUE(document);
  // 1700 splits at 770 and 1540, leaving a last page of 160.
  EXPECT_EQ(document->numPages(), 3);
}

TEST(RecapPDFRender, ImagesOfBytesThatAreNoPdf) { EXPECT_TRUE(RecapPDF::pngs("not a pdf", 2, 1).empty()); }

}  // namespace
}  // namespace qv
