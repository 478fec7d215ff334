/*
 * Exercises the go-live settings through their state: set() changes the element list and the scope
 * together, choose() picks the mode, and visibility() turns the result into a map. Each test
 * starts from default settings, where the whole show is on, or assigns scope and elements
 * directly.
 */
#include "Stage/GoLiveSettings.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using E = StageElement;
using S = GoLiveSettings::Scope;

TEST(GoLiveSettingsTest, SwitchingElementsLeavesAndRegainsTheWholeShow) {
  GoLiveSettings g;
  g.set(E::qaRail, false);
  EXPECT_EQ(g.scope, S::selected);
  EXPECT_EQ(g.elements, (std::vector<E>{E::joinQR, E::qaBlurb, E::captions, E::timer, E::poll, E::brandStrip}));
  g.set(E::qaRail, true);
  EXPECT_EQ(g.scope, S::full);
  // Once the missing seventh element is back the scope returns to full, and the rail stands last.
  EXPECT_EQ(g.elements.back(), E::qaRail);

  GoLiveSettings slide;
  slide.set(E::slide, true);
  EXPECT_EQ(slide.scope, S::selected);
  EXPECT_EQ(slide.elements.size(), 8u);
  EXPECT_TRUE(slide.isOn(E::slide));
  // The slide counts as on, but visibility() leaves it out of its map.
  EXPECT_FALSE(slide.visibility().count(E::slide));

  const auto all = GoLiveSettings{}.visibility();
  EXPECT_EQ(all.size(), 7u);
  for (const auto& [e, on] : all) EXPECT_TRUE(on);
}

TEST(GoLiveSettingsTest, ModesAndLabels) {
  GoLiveSettings g;
  g.scope = S::selected;
  g.elements = {E::joinQR, E::captions};
  g.choose(GoLiveSettings::Mode::overlay);
  // Overlay is a flag beside the scope: choosing it keeps selected underneath, yet mode() reports
  // overlay.
  EXPECT_EQ(g.scope, S::selected);
  EXPECT_EQ(g.mode(), GoLiveSettings::Mode::overlay);
  g.choose(GoLiveSettings::Mode::full);
  EXPECT_FALSE(g.overlay);
  EXPECT_EQ(g.mode(), GoLiveSettings::Mode::full);
  EXPECT_EQ(GoLiveSettings::label(GoLiveSettings::Mode::overlay), "Overlay windows");
  EXPECT_EQ(GoLiveSettings::modeFromRaw("selected"), GoLiveSettings::Mode::selected);
  EXPECT_FALSE(GoLiveSettings::modeFromRaw("Selected").has_value());
  EXPECT_EQ(GoLiveSettings::chipLabel(E::qaBlurb), "Q&A pop-up");
  EXPECT_EQ(GoLiveSettings::chipLabel(E::brandStrip), "Branding");

  g.scope = S::selected;
  g.elements = {E::joinQR, E::captions};
  const auto v = g.visibility();
  EXPECT_EQ(std::count_if(v.begin(), v.end(), [](const auto& kv) { return kv.second; }), 2);
}

}  // namespace
}  // namespace qv
