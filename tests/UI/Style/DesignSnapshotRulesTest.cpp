/*
 * Checks, without drawing anything, the rules that decide which design images are made and how
 * high a fitted one is. An empty filter does not mean the same everywhere: for the screens it lets
 * every name through, for the appearance it leaves none.
 */
#include <gtest/gtest.h>

#include "App/Modes/Snapshots/DesignSnapshotRules.h"

namespace qv::style {
namespace {

namespace R = DesignSnapshotRules;

TEST(DesignSnapshotRules, FittedHeightStaysBetween400And2400RoundedUp) {
  struct Case {
    double content;
    double height;
  };
  // Fractions go up to the next whole point, 400.2 to 401, so no content is cut off. NaN compares
  // false with any limit, so a plain clamp could pass it on; it has to come out as 400.
  const std::vector<Case> cases = {{0, 400},      {120, 400},     {400, 400},   {400.2, 401}, {401, 401},
                                   {1234.2, 1235}, {1235, 1235},  {2399.5, 2400}, {2400, 2400}, {3000, 2400},
                                   {5000, 2400},  {-5, 400},      {std::nan(""), 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(R::fittedHeight(c.content), c.height);
  }
}

TEST(DesignSnapshotRules, ScreenFilterMatchesAnyPieceAsACaseSensitiveSubstring) {
  struct Case {
    std::optional<std::string> screens;
    std::string name;
    bool wanted;
  };
  // A lone comma is a filter that is set but has only empty pieces, and an empty piece matches no
  // name.
  const std::vector<Case> cases = {
      {std::nullopt, "native-light-live-on", true},
      {"", "native-light-live-on", true},
      {"live,poll", "native-light-live-on", true},
      {"live,poll", "native-dark-panel-poll", true},
      {"live,poll", "native-dark-settings-general", false},
      {",", "native-light-live-on", false},
      {",,", "anything", false},
      {"Live", "native-light-live-on", false},
      {" live", "native-light-live-on", false},  // no trimming
      {",-panel-,", "aurora-dark-panel-qr", true},
      {"stage", "native-stage", true},
      {"stage-poll", "native-stage", false},  // the stage frames are asked by their group name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screens.value_or("(unset)") + " / " + c.name);
    EXPECT_EQ(R::wanted(c.name, c.screens), c.wanted);
  }
}

TEST(DesignSnapshotRules, StyleAndAppearanceFiltersNarrowOnlyOnExactValues) {
  using V = std::vector<AppStyleID>;
  const V all = {AppStyleID::native, AppStyleID::signal, AppStyleID::studio, AppStyleID::aurora};
  EXPECT_EQ(R::stylesFor(std::nullopt), all);
  EXPECT_EQ(R::stylesFor("studio"), V{AppStyleID::studio});
  // Editorial is a known style outside the rendered four, so it leaves nothing; a value that names
  // no style, as in the next two lines, does not filter at all.
  EXPECT_EQ(R::stylesFor("editorial"), V{});
  EXPECT_EQ(R::stylesFor("Studio"), all);
  EXPECT_EQ(R::stylesFor("plaid"), all);

  using A = std::vector<std::string>;
  EXPECT_EQ(R::appearancesFor(std::nullopt), (A{"light", "dark"}));
  EXPECT_EQ(R::appearancesFor("dark"), A{"dark"});
  EXPECT_EQ(R::appearancesFor("Dark"), A{});
  EXPECT_EQ(R::appearancesFor(""), A{});

  EXPECT_EQ(R::snapshotName(AppStyleID::studio, "dark", "panel-qr"), "studio-dark-panel-qr");
}

}  // namespace
}  // namespace qv::style
