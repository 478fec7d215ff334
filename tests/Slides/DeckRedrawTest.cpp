// The live deck controller redrawing a deck JSON deck with the real renderer.

#include <gtest/gtest.h>

#include <filesystem>

#include "Shared/Slides/DeckFolder.h"
#include "Slides/DeckServices.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
namespace fs = std::filesystem;

// Sets up a two-slide deck on disk whose frames are recorded as drawn in the glass look, then asks
// the live model for studio and right after for paper. Once the redraw has ended, the deck's style
// key and the files in its folder must both show paper alone.
TEST(DeckRedraw, FollowsTheStageLookWithRealFrames) {
  qv::test::TempDir dir;
  // With QV_KEEP_FRAMES set, the deck goes below that directory and stays there after the test.
  const char* keep = std::getenv("QV_KEEP_FRAMES");
  const fs::path folder = keep ? fs::path(keep) / "redraw" : fs::path(dir.pathStd()) / "deck";
  const auto parsed = JSONDeck::parse(R"({"title":"Maps","slides":[
    {"segment":"Intro","title":"Maps for everyone","body":"Offline, on this computer"},
    {"segment":"Why","title":"Three reasons","bodyHtml":"<ul><li>Private</li><li>Fast</li><li>Free</li></ul>"}]})");
  json::Json j;
  to_json(j, parsed.deck);
  DeckFolder::writeFileAtomically(folder / JSONDeck::sourceName, encodeSlidesDocument(j));
  const DeckRenderStyle glass = DeckRenderStyle::stage(StageLook::glass, SeriesBranding{});
  SlideDeck deck;
  deck.sourceName = "maps.json";
  deck.renderer = "json";
  deck.rendering = DeckRendering{DeckRendering::Theme::stage, glass.key()};
  for (int i = 1; i <= 2; ++i) {
    Slide s;
    s.sourceIndex = i;
    // No PNG is written at these paths, so a file found at the end can come only from the redraw.
    s.frames = {FrameRef{"frames/" + glass.key() + "/s00" + std::to_string(i) + "-f01.png", 3840, 2160}};
    deck.slides.push_back(s);
  }
  // An empty glass folder is enough to show later that the old look's folder is removed.
  fs::create_directories(folder / "frames" / glass.key());
  DeckModel m(deckServices({}));
  m.set(deck, folder);
  m.syncLook(StageLook::studio, SeriesBranding{});
  // The test does not run the event loop between the two calls, so whatever studio has started
  // must give way to paper.
  m.syncLook(StageLook::paper, SeriesBranding{});
  ASSERT_TRUE(qv::test::runUntil([&] { return !m.redrawing(); }, std::chrono::seconds(120)));
  const std::string paper = DeckRenderStyle::stage(StageLook::paper, SeriesBranding{}).key();
  EXPECT_EQ(m.deck()->rendering->styleKey, paper);
  EXPECT_FALSE(fs::exists(folder / "frames" / glass.key()));
  EXPECT_FALSE(fs::exists(folder / "frames" / DeckRenderStyle::stage(StageLook::studio, SeriesBranding{}).key()));
  ASSERT_TRUE(fs::exists(folder / m.deck()->slides[1].frames[0].path));
  EXPECT_EQ(m.deck()->slides[1].frames[0].path, "frames/" + paper + "/s002-f01.png");
}
