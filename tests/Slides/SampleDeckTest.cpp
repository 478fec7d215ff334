// The sample deck, imported by a small PDF importer made of the renderer's own parts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <poppler-qt6.h>

#include "Platform/OffscreenHtml/OffscreenPage.h"
#include "Shared/Slides/DeckFolder.h"
#include "Slides/HTMLSlideRenderer.h"
#include "Slides/SampleDeck.h"
#include "support/TempDir.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

// One image slide per page: its text from Poppler, its frame rasterised.
ImportedDeck importPdf(const fs::path& file, const DeckImportOptions& options) {
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto pages = PdfPages::split(QByteArray::fromStdString(bytes));
  SlideDeck deck;
  deck.sourceName = file.filename().string();
  deck.renderer = "pdf";
  // The deck's id names the folder, so two imports under one root do not share it.
  const fs::path folder = options.root / deck.id.string();
  const auto frames = HTMLSlideRenderer::rasterize(pages, folder, "frames", std::nullopt);
  auto doc = Poppler::Document::load(QString::fromStdString(file.string()));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Slide s;
    s.frames = {frames[i]};
    // A null rectangle asks Poppler for the text of the whole page. Poppler counts pages from 0,
    // while sourceIndex counts from 1.
    s.text = doc->page(static_cast<int>(i))->text(QRectF()).toStdString();
    s.sourceIndex = static_cast<std::int64_t>(i + 1);
    deck.slides.push_back(s);
  }
  // Saved once the slides are filled in, so the stored document holds this importer's own result,
  // not what SampleDeck::make changes afterwards.
  DeckFolder::save(deck, folder);
  return {deck, folder};
}

}  // namespace

TEST(SampleDeck, BuildsEveryKindOfSlide) {
  qv::test::TempDir dir;
  // When this variable is set, the deck is built under that path instead of the temporary folder,
  // and the test stops before the rebuild that would remove it.
  const char* keep = std::getenv("QV_KEEP_FRAMES");
  const fs::path folder = keep ? fs::path(keep) / "sample" : fs::path(dir.pathStd()) / "sample";
  const auto first = SampleDeck::make(folder, importPdf);
  ASSERT_TRUE(first);
  const SlideDeck& d = first->deck;
  // Seven slides in memory against the five that the stored document gives below.
  ASSERT_EQ(d.slides.size(), 7u);
  EXPECT_EQ(d.slides[1].frames.size(), 3u);
  // The second slide's builds reuse frames of its neighbours: its first frame equals that of slide
  // 0 and its second that of slide 2.
  EXPECT_EQ(d.slides[1].frames[0], d.slides[0].frames[0]);
  EXPECT_EQ(d.slides[1].frames[1], d.slides[2].frames[0]);
  for (std::size_t i : {0u, 2u, 3u, 5u}) EXPECT_EQ(d.slides[i].frames.size(), 1u) << i;
  EXPECT_EQ(d.slides[4].kind, Slide::Kind::web);
  EXPECT_TRUE(d.slides[4].frames.empty());
  EXPECT_EQ(d.slides[6].kind, Slide::Kind::video);
  EXPECT_EQ(d.renderer, "keynote");
  EXPECT_EQ(d.warnings.size(), 2u);
  EXPECT_EQ(d.slides[3].videoRef->rect, (NormalizedRect{0.1, 0.2, 0.5, 0.5}));
  EXPECT_FALSE(fs::exists(first->folder / "media/demo.mp4"));
  EXPECT_NE(d.slides[0].text.find("On-device ML"), std::string::npos);
  EXPECT_EQ(d.slides[0].frames[0].width, 3840);
  // The stored document keeps the imported form.
  EXPECT_EQ(DeckFolder::load(first->folder)->slides.size(), 5u);
  if (keep) return;  // leave the frames to look at
  // Building again in the same folder must give a new id and remove the earlier deck's folder. The
  // last check passes an empty importer, which yields no deck.
  const auto second = SampleDeck::make(folder, importPdf);
  ASSERT_TRUE(second);
  EXPECT_NE(second->deck.id, d.id);
  EXPECT_FALSE(fs::exists(first->folder));
  EXPECT_FALSE(SampleDeck::make(folder, {}));
}
