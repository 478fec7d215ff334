// The deck render style: colours as CSS, looks, the key and the coding.

#include <gtest/gtest.h>

#include "Slides/DeckRenderStyle.h"

using namespace qv;

namespace {

// Checks how theme colours and sizes become a render style, how the key identifies that style and
// how it passes through JSON. The shared theme gives accent, warm and stroke a primary colour each
// (blue, red, green), so an expected string tells which of them a look has used. The key test
// starts from the stage styles instead.
DeckThemeValues theme() {
  DeckThemeValues t;
  t.background = {0, 0, 0, 1};
  t.backgroundTop = {0.1, 0.1, 0.1, 1};
  t.text = {1, 1, 1, 1};
  t.secondaryText = {1, 1, 1, 0.68};
  t.accent = {0, 0, 1, 1};
  t.warm = {1, 0, 0, 1};
  t.stroke = {0, 1, 0, 1};
  return t;
}

}  // namespace

TEST(DeckRenderStyle, WritesColoursAsCss) {
  struct Case {
    HexColor::Components color;
    std::string expected;
  };
  // Channels are clamped, then rounded: 2, -1 and 0.5 give ff, 00 and 80 (127.5 goes up to 128).
  // Alpha has three decimals, and a value that rounds to 1.000 gives plain hex, so 0.9995 is
  // #ffffff while 0.998 stays rgba.
  const std::vector<Case> cases = {
      {{1, 1, 1, 1}, "#ffffff"},
      {{1, 1, 1, 0.5}, "rgba(255,255,255,0.500)"},
      {{1, 1, 1, 0.9995}, "#ffffff"},
      {{1, 1, 1, 0.998}, "rgba(255,255,255,0.998)"},
      {{2, -1, 0.5, 1}, "#ff0080"},
  };
  for (const Case& c : cases) EXPECT_EQ(DeckRenderStyle::css(c.color), c.expected) << c.expected;
}

TEST(DeckRenderStyle, TakesTheThemeValuesItNeeds) {
  DeckThemeValues t = theme();
  // With stroke width, radius and surface left at their defaults, the style has fallback values:
  // the theme's green stroke gives way to faint white.
  const DeckRenderStyle plain = DeckRenderStyle::fromTheme(StageLook::classic, t);
  EXPECT_EQ(plain.stroke, "rgba(255,255,255,0.12)");
  EXPECT_EQ(plain.strokeWidth, 1);
  EXPECT_EQ(plain.radius, 21.6);
  EXPECT_EQ(plain.surface, "rgba(255,255,255,0.06)");
  EXPECT_EQ(plain.plate, "rgba(255,255,255,0.06)");
  EXPECT_EQ(plain.accent, "#0000ff");
  t.strokeWidth = 2;
  t.radius = 0.02;
  t.light = true;
  t.surface = HexColor::Components{1, 1, 1, 1};
  const DeckRenderStyle light = DeckRenderStyle::fromTheme(StageLook::paper, t);
  EXPECT_EQ(light.stroke, "#00ff00");
  EXPECT_EQ(light.strokeWidth, 2);
  // The theme's radius is a fraction scaled by 1080: 0.02 * 1080 = 21.6, compared with a tolerance
  // because it is a floating point product.
  EXPECT_NEAR(light.radius, 21.6, 1e-9);
  EXPECT_EQ(light.plate, "#16181d");
  EXPECT_EQ(light.titleWeight, 500);
  const DeckRenderStyle signal = DeckRenderStyle::fromTheme(StageLook::signal, theme());
  // Signal takes its accent from the theme's warm red, where classic took the blue accent.
  EXPECT_EQ(signal.accent, "#ff0000");
  EXPECT_EQ(signal.titleWeight, 800);
  const DeckRenderStyle aurora = DeckRenderStyle::fromTheme(StageLook::aurora, theme());
  EXPECT_EQ(aurora.titleWeight, 300);
  EXPECT_TRUE(aurora.glow);
  EXPECT_FALSE(signal.glow);
}

TEST(DeckRenderStyle, KeysNameTheLookAndChangeWithAnyField) {
  const DeckRenderStyle matchApp = DeckRenderStyle::stage(StageLook::matchApp, SeriesBranding{});
  EXPECT_EQ(matchApp.look, "glass");
  // "glass-" has 6 characters, which leaves 8 for the part that changes with the fields.
  EXPECT_EQ(matchApp.key().size(), 14u);
  EXPECT_EQ(matchApp.key().rfind("glass-", 0), 0u);
  EXPECT_EQ(matchApp.key(), DeckRenderStyle::stage(StageLook::glass, SeriesBranding{}).key());
  DeckRenderStyle glowing = matchApp;
  glowing.glow = !glowing.glow;
  EXPECT_NE(glowing.key(), matchApp.key());
  EXPECT_EQ(DeckRenderStyle::stage(StageLook::paper, SeriesBranding{}).background, "#f3ede2");
  EXPECT_TRUE(DeckRenderStyle::stage(StageLook::paper, SeriesBranding{}).light);
  EXPECT_EQ(DeckRenderStyle::current(), matchApp);

  json::Json j;
  to_json(j, matchApp);
  EXPECT_EQ(j.size(), 17u);
  EXPECT_EQ(json::decodeAs<DeckRenderStyle>(j), matchApp);
  for (auto it = j.begin(); it != j.end(); ++it) {
    // Each round erases one key from a fresh copy, which keeps the iterator over j valid and shows
    // that none of the 17 fields is optional.
    json::Json missing = j;
    missing.erase(it.key());
    EXPECT_THROW(json::decodeAs<DeckRenderStyle>(missing), json::DecodingError) << it.key();
  }
}
