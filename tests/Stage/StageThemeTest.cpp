/*
 * Checks how a stage theme is worked out from two inputs, the series branding and the chosen look.
 * Each test builds a branding from hex strings, constructs a theme and compares the resulting
 * colours, fonts and radius. The cases centre on precedence: when a branding colour wins, when the
 * look puts its own in place, and what is used if a string cannot be parsed. No state is shared
 * between tests beyond one constant colour.
 */
#include "Stage/StageTheme.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Color = StageTheme::Color;

// The tolerance lets expected values be written with three decimals, yet a channel that is off by
// one step of 1/255, about 0.0039, still fails.
void expectColor(const Color& got, const Color& want) {
  EXPECT_NEAR(got.r, want.r, 1e-3);
  EXPECT_NEAR(got.g, want.g, 1e-3);
  EXPECT_NEAR(got.b, want.b, 1e-3);
  EXPECT_NEAR(got.a, want.a, 1e-3);
}

// The default arguments are the colours the looks treat as not chosen, so a test names just the
// ones it wants to differ.
SeriesBranding branding(std::string background = "#07122B", std::string accent = "#45C2F9",
                        std::string text = "#FFFFFF") {
  SeriesBranding b;
  b.background = std::move(background);
  b.accent = std::move(accent);
  b.text = std::move(text);
  return b;
}

const Color ink{0.106, 0.102, 0.09, 1};

TEST(StageThemeTest, LowerCaseDefaultBackgroundGivesPaperItsOwnBackgroundAndInk) {
  // The default background counts as unchanged whatever the case of its hex digits, so the look
  // may replace it.
  StageTheme t(branding("#07122b"), StageLook::paper);
  expectColor(t.background, *HexColor::parse("#F3EDE2"));
  expectColor(t.text, ink);
  expectColor(t.secondaryText, Color{ink.r, ink.g, ink.b, 0.62});
  expectColor(t.backgroundTop, Color{1, 1, 1, 1});
  EXPECT_EQ(t.scheme, style::ColorScheme::light);
  EXPECT_EQ(t.display, style::FontDesign::serif);
}

TEST(StageThemeTest, SignalKeepsAWhiteBrandingBackgroundButAlwaysItsAccent) {
  StageTheme t(branding("#FFFFFF", "#FF0000", "#102030"), StageLook::signal);
  expectColor(t.background, Color{1, 1, 1, 1});
  expectColor(t.backgroundTop, t.background);
  expectColor(t.text, *HexColor::parse("#102030"));
  expectColor(t.accent, Color{0.961, 0.961, 0.949, 1});
  // A radius of 0 is a value of its own, square corners, and differs from the missing radius of
  // the classic look.
  ASSERT_TRUE(t.radius.has_value());
  EXPECT_EQ(*t.radius, 0.0);
}

TEST(StageThemeTest, PaperAccentFollowsTheBrandingUnlessDefault) {
  struct Row { const char* accent; Color want; };
  // An accent that cannot be parsed ends up like the default one. The chip is the resulting accent
  // at a tenth of its opacity.
  for (const Row& row : {Row{"#45c2f9", {0, 0.125, 0.376, 1}}, Row{"#FF0000", {1, 0, 0, 1}},
                         Row{"nonsense", {0, 0.125, 0.376, 1}}}) {
    SCOPED_TRACE(row.accent);
    StageTheme t(branding("#07122B", row.accent), StageLook::paper);
    expectColor(t.accent, row.want);
    expectColor(t.chip, Color{row.want.r, row.want.g, row.want.b, 0.1});
  }
}

TEST(StageThemeTest, UnparsableTextFallsBackPerLook) {
  expectColor(StageTheme(branding("#07122B", "#45C2F9", "nope"), StageLook::classic).text, Color{1, 1, 1, 1});
  expectColor(StageTheme(branding("#07122B", "#45C2F9", "nope"), StageLook::paper).text, ink);
  // Ink is the fallback just while paper keeps its own background. Here #334455 takes its place,
  // and the fallback is white.
  expectColor(StageTheme(branding("#334455", "#45C2F9", "nope"), StageLook::paper).text, Color{1, 1, 1, 1});
}

TEST(StageThemeTest, BaseValuesAndBackgroundTop) {
  StageTheme classic(branding("#FFFFFF"), StageLook::classic);
  expectColor(classic.backgroundTop, Color{1, 1, 1, 1});
  EXPECT_FALSE(classic.surface.has_value());
  EXPECT_FALSE(classic.radius.has_value());
  EXPECT_EQ(classic.strokeWidth, 0);
  EXPECT_EQ(classic.numerals, style::FontDesign::rounded);

  // An unreadable background falls back to a fixed pair, with a top that is lighter than the base.
  StageTheme broken(branding("zz"), StageLook::classic);
  expectColor(broken.background, Color{0.03, 0.07, 0.17, 1});
  expectColor(broken.backgroundTop, Color{0.09, 0.15, 0.31, 1});

  StageTheme glass(SeriesBranding{}, StageLook::glass);
  expectColor(glass.background, *HexColor::parse("#07122B"));
  ASSERT_TRUE(glass.radius.has_value());
  EXPECT_DOUBLE_EQ(*glass.radius, 0.026);
  expectColor(glass.panelFill(), Color{1, 1, 1, 0.11});
  EXPECT_EQ(glass.numerals, style::FontDesign::rounded);

  StageTheme aurora(SeriesBranding{}, StageLook::aurora);
  expectColor(aurora.background, *HexColor::parse("#050A1A"));
  expectColor(aurora.captionText, Color{0.933, 0.949, 1, 1});
  EXPECT_EQ(aurora.numerals, style::FontDesign::monospaced);
}

}  // namespace
}  // namespace qv
