/*
 * Checks how stage values pass between text and typed form: colours, looks, element names, scene
 * keys and overlay flags. Colour and key parsing answer bad input with an empty optional, whereas
 * decoding an unknown enum text throws json::DecodingError. Overlay flags are more lenient and
 * fall back one key at a time. The tests share no state, so they can run in any order.
 */
#include "Shared/Stage/StageElement.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(HexColorTest, ParsesAndRejects) {
  struct Case {
    std::string text;
    std::optional<HexColor::Components> expected;
  };
  // Three digits expand by doubling, six are opaque, and eight carry alpha last, so 80 gives 128 /
  // 255. Four or five digits are refused. Spaces, tabs and no-break spaces around the text are
  // trimmed, but a trailing newline is not.
  const std::vector<Case> cases{
      {"#fff", HexColor::Components{1, 1, 1, 1}},
      {"FFF", HexColor::Components{1, 1, 1, 1}},
      {" #002060 ", HexColor::Components{0, 32 / 255.0, 96 / 255.0, 1}},
      {"\t#002060\u00A0", HexColor::Components{0, 32 / 255.0, 96 / 255.0, 1}},
      {"#07122B80", HexColor::Components{7 / 255.0, 18 / 255.0, 43 / 255.0, 128 / 255.0}},
      {"+FFFFF", HexColor::Components{15 / 255.0, 1, 1, 1}},
      {"#ffff", std::nullopt},
      {"#12345", std::nullopt},
      {"#GGGGGG", std::nullopt},
      {"##ffffff", std::nullopt},
      {"", std::nullopt},
      {"#ffffff\n", std::nullopt},
      {"#-fffff", std::nullopt},
      {"0xffff", std::nullopt},
      {"#ff ff f", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexColor::parse(c.text), c.expected);
  }
  EXPECT_EQ(HexColor::parse(std::optional<std::string>{}), std::nullopt);
}

// Channels are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5, hence 80. Alpha is
// written only when it is not 1, judged before rounding, so 0.999 still adds FF. NaN counts as 0.
TEST(HexColorTest, FormatsClampedUpperCase) {
  EXPECT_EQ(HexColor::format(1, 0.5, 0, 1), "#FF8000");
  EXPECT_EQ(HexColor::format(1, 0.5, 0, 0.5), "#FF800080");
  EXPECT_EQ(HexColor::format(1, 0.5, 0, 0.999), "#FF8000FF");
  EXPECT_EQ(HexColor::format(-1, 2, 0, 1), "#00FF00");
  EXPECT_EQ(HexColor::format(std::nan(""), 1, 1, 1), "#00FFFF");
  EXPECT_EQ(HexColor::format(1, 1, 1, std::nan("")), "#FFFFFF00");
}

TEST(StageLookTest, ResolvesAgainstTheApplication) {
  for (StageLook app : allCases<StageLook>()) EXPECT_EQ(resolved(StageLook::classic, app), StageLook::classic);
  EXPECT_EQ(resolved(StageLook::matchApp, stageLookForAppStyle("editorial")), StageLook::paper);
  // With matchApp on both sides there is nothing concrete to follow, so the result settles on
  // glass.
  EXPECT_EQ(resolved(StageLook::matchApp, StageLook::matchApp), StageLook::glass);
  EXPECT_EQ(stageLookForAppStyle("native"), StageLook::glass);
}

TEST(StageElementTest, CasesAndRawTexts) {
  ASSERT_EQ(allStageElements.size(), 9u);
  EXPECT_EQ(allStageElements.front(), StageElement::slide);
  EXPECT_EQ(allStageElements.back(), StageElement::camera);
  auto looks = allCases<StageLook>();
  ASSERT_EQ(looks.size(), 7u);
  EXPECT_EQ(looks.front(), StageLook::matchApp);
  EXPECT_EQ(json::decodeAs<StageElement>(json::Json("brandStrip")), StageElement::brandStrip);
  // Raw texts are case-sensitive.
  EXPECT_THROW(json::decodeAs<StageElement>(json::Json("Camera")), json::DecodingError);
  EXPECT_THROW(json::decodeAs<StageLook>(json::Json(3)), json::DecodingError);
  EXPECT_EQ(json::encode(StageLook::aurora), json::Json("aurora"));
}

TEST(StageSceneTest, NumberKeys) {
  EXPECT_EQ(stageSceneForKey("1"), StageScene::slides);
  EXPECT_EQ(stageSceneForKey("4"), StageScene::end);
  for (const char* key : {"0", "5", "", " 1"}) EXPECT_EQ(stageSceneForKey(key), std::nullopt) << key;
}

// The braces list liveTally, lowerThird, transitions. A missing key or a value that is not a
// boolean, such as 1, takes that flag's own default, and only transitions defaults to true.
TEST(StageOverlaysTest, ReadsKeyByKey) {
  EXPECT_EQ(json::decodeAs<StageOverlays>(json::parse(R"({"liveTally":true})")),
            (StageOverlays{true, false, true}));
  EXPECT_EQ(json::decodeAs<StageOverlays>(json::parse(R"({"lowerThird":1,"transitions":false})")),
            (StageOverlays{false, false, false}));
  EXPECT_EQ(json::encode(StageOverlays{}), json::parse(R"({"liveTally":false,"lowerThird":false,"transitions":true})"));
}

}  // namespace
}  // namespace qv
