/*
 * Pins down the arithmetic that lays out a structured slide: the usable area and its scale unit,
 * the choice of recipe, word counts, title sizes and picture sizes. The functions are called
 * directly with plain values, so no window or model is needed. Many inputs sit right at a limit,
 * and moving a threshold by one breaks a check.
 */
#include <gtest/gtest.h>

#include "Stage/StructuredSlideLayout.h"

using namespace qv;
namespace SL = StructuredSlideLayout;

namespace {

// Builds one paragraph of one-letter words, so textOf(3) holds "w w w" and the word count is
// exactly the argument.
SlideBlock textOf(int words) {
  SlideBlock b;
  RichText t;
  std::string s;
  for (int i = 0; i < words; ++i) s += (i ? " w" : "w");
  t.runs.push_back({s, {}, {}, {}, {}});
  b.paragraphs.push_back(t);
  return b;
}

// The aspect is used for the media kind only; a visual block gets no media reference, so its
// recipe can't depend on an aspect.
SlideBlock mediaOf(std::optional<double> aspect, SlideBlock::Kind kind = SlideBlock::Kind::media) {
  SlideBlock b;
  b.kind = kind;
  if (kind == SlideBlock::Kind::media) {
    SlideMediaRef r;
    r.path = "a.png";
    r.aspect = aspect;
    b.media = r;
  }
  return b;
}

}  // namespace

TEST(StructuredSlideLayout, AreaAndUnit) {
  auto a = SL::area(1920, 1080, {});
  EXPECT_DOUBLE_EQ(a.u, 1);
  EXPECT_DOUBLE_EQ(a.w, 1752);
  EXPECT_DOUBLE_EQ(a.h, 968);
  // The 200 inset comes off the height, and the unit shrinks with it: (1080 - 200) / 1080, about
  // 0.81.
  auto b = SL::area(1920, 1080, {0, 0, 200, 0});
  EXPECT_DOUBLE_EQ(b.u, 880.0 / 1080);
  // The insets exceed the 10 by 10 frame, so the size is held at 1 instead of turning negative.
  auto c = SL::area(10, 10, {100, 100, 100, 100});
  EXPECT_DOUBLE_EQ(c.W, 1);
  EXPECT_DOUBLE_EQ(c.H, 1);
}

// At 16:9, 40 words still stack and 41 split; at 2.2 even 21 split. An aspect of 1.25 can stack,
// 1.24 can't. The cover flag gives way once there is media, and a visual without other text stacks
// unless it has a title.
TEST(StructuredSlideLayout, RecipeChoice) {
  struct Row {
    const char* what;
    std::vector<SlideBlock> blocks;
    std::string title;
    bool cover;
    double aspect;
    SL::Recipe expect;
  };
  const double wide = 16.0 / 9.0;
  std::vector<Row> rows{
      {"cover without media", {textOf(3)}, "T", true, wide, SL::Recipe::cover},
      {"text only", {textOf(3)}, "T", false, wide, SL::Recipe::textOnly},
      {"media 1.6 with 40 words", {mediaOf(1.6), textOf(40)}, "T", false, wide, SL::Recipe::stacked},
      {"media 1.6 with 41 words", {mediaOf(1.6), textOf(41)}, "T", false, wide, SL::Recipe::split},
      {"wide zone limit 20", {mediaOf(1.6), textOf(21)}, "T", false, 2.2, SL::Recipe::split},
      {"aspect 1.25 follows words", {mediaOf(1.25), textOf(5)}, "T", false, wide, SL::Recipe::stacked},
      {"aspect 1.24 splits", {mediaOf(1.24), textOf(5)}, "T", false, wide, SL::Recipe::split},
      {"media without text", {mediaOf(1.6)}, "A long title indeed", true, wide, SL::Recipe::stacked},
      {"visual alone", {mediaOf(std::nullopt, SlideBlock::Kind::visual)}, "", false, wide, SL::Recipe::stacked},
      {"visual with a title", {mediaOf(std::nullopt, SlideBlock::Kind::visual)}, "T", false, wide, SL::Recipe::split},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    StructuredSlide s;
    s.blocks = r.blocks;
    s.title = r.title;
    s.cover = r.cover;
    EXPECT_EQ(SL::recipe(s, r.aspect), r.expect);
  }
}

TEST(StructuredSlideLayout, WordsAndLadders) {
  StructuredSlide s;
  SlideBlock code;
  code.kind = SlideBlock::Kind::code;
  code.code = "a b c d e f g h i j k";  // 11 words count 5
  s.blocks = {textOf(3), code};
  // The 11 code words count half, rounded down to 5, and 3 + 5 = 8.
  EXPECT_EQ(SL::words(s), 8u);
  s.title = std::string(28, 'x');
  EXPECT_EQ(SL::titleLadder(s, SL::Recipe::textOnly).front(), 112);
  s.title = std::string(29, 'x');
  EXPECT_EQ(SL::titleLadder(s, SL::Recipe::textOnly).front(), 92);
  s.title = std::string(61, 'x');
  EXPECT_EQ(SL::titleLadder(s, SL::Recipe::textOnly).front(), 80);
  // The same 61 characters start at 132 on a cover, against 80 in a text slide.
  EXPECT_EQ(SL::titleLadder(s, SL::Recipe::cover).front(), 132);
  EXPECT_DOUBLE_EQ(SL::splitFraction(91), 0.48);
  EXPECT_DOUBLE_EQ(SL::splitFraction(51), 0.42);
  EXPECT_DOUBLE_EQ(SL::splitFraction(50), 0.36);
}

TEST(StructuredSlideLayout, MediaPictureSizes) {
  auto [w, h] = SL::pictureSize(2, 0, 0, 1000, 400);
  EXPECT_DOUBLE_EQ(w, 800);
  EXPECT_DOUBLE_EQ(h, 400);
  // The 58 is taken from the height first: 400 - 58 = 342, and 342 × 2 = 684 fits within 1000.
  auto [w2, h2] = SL::pictureSize(2, 0, 58, 1000, 400);
  EXPECT_DOUBLE_EQ(w2, 684);
  EXPECT_DOUBLE_EQ(h2, 342);
}
