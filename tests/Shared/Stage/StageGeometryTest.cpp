/*
 * Checks the arithmetic that places zones on a canvas and the templates that produce those zones.
 * Zone frames are fractions of the area left inside the safe margins, or of the whole canvas when
 * the zone bleeds, and rect turns them into pixels. Templates pick their variant from the aspect
 * of that usable area, not of the raw canvas. Keys built from element and position then tie an
 * edited layout back to its template, which is what templateZone and reset depend on.
 */
#include "Shared/Stage/StageGeometry.h"
#include "Shared/Stage/StageTemplates.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace StageGeometry;

// Compares with a small tolerance, because the expected pixels come from scaled floating-point
// products that need not be exact.
void expectRect(const StageRect& r, StageRect e) {
  EXPECT_NEAR(r.x, e.x, 1e-9);
  EXPECT_NEAR(r.y, e.y, 1e-9);
  EXPECT_NEAR(r.width, e.width, 1e-9);
  EXPECT_NEAR(r.height, e.height, 1e-9);
}

StageZone zoneAt(NormalizedRect frame, bool bleed = false) {
  StageZone z;
  z.frame = frame;
  z.bleed = bleed;
  return z;
}

TEST(StageGeometryTest, ZoneRectangles) {
  StageSize hd{1920, 1080};
  // Five percent is taken per axis: 96 of 1920 and 54 of 1080 on both sides, which leaves 1728 by
  // 972.
  expectRect(rect(zoneAt({0, 0, 1, 1}), hd, SafeArea::uniform(0.05)), {96, 54, 1728, 972});
  expectRect(rect(zoneAt({0, 0, 1, 1}, true), hd, SafeArea::uniform(0.05)), {0, 0, 1920, 1080});
  // The side margins add up to 1.2 of the width, so the usable width stops at 0 instead of going
  // negative. The left edge stays at 0.6 * 1920 = 1152, and a bleeding zone is unaffected.
  SafeArea squeezed{0, 0.6, 0, 0.6};
  expectRect(rect(zoneAt({0.2, 0, 0.5, 1}), hd, squeezed), {1152, 0, 0, 1080});
  expectRect(rect(zoneAt({0, 0, 1, 1}, true), hd, squeezed), {0, 0, 1920, 1080});
  // This is the safe rectangle of the first case, so normalized has to undo rect and give the
  // original fractions back.
  StageRect reference{96, 54, 1728, 972};
  auto back = normalized(rect(zoneAt({0.1, 0.2, 0.3, 0.4}), hd, SafeArea::uniform(0.05)), reference);
  EXPECT_NEAR(back.x, 0.1, 1e-12);
  EXPECT_NEAR(back.height, 0.4, 1e-12);
  // A reference without width cannot be divided by, so the full unit frame is returned.
  EXPECT_EQ(normalized({5, 5, 10, 10}, {0, 0, 0, 100}), (NormalizedRect{0, 0, 1, 1}));
}

// Without a placement the box is 300 by 46 at 1080 lines, flush right and 4 down, and scales with
// the canvas. The scale has a floor of 0.2: a height of 100 would give about 0.09, but the box is
// 60 by 9.2.
TEST(StageGeometryTest, TallyBox) {
  StageLayout layout;
  expectRect(tallyRect(layout, {1920, 1080}, {}), {1620, 4, 300, 46});
  expectRect(tallyRect(layout, {3840, 2160}, {}), {3240, 8, 600, 92});
  expectRect(tallyRect(layout, {1280, 720}, {}), {1080, 4 * 720 / 1080.0, 200, 46 * 720 / 1080.0});
  expectRect(tallyRect(layout, {400, 100}, {}), {340, 0.8, 60, 9.2});
  // A stored placement replaces the default box and is measured inside the safe area: half of 1728
  // by 972 is 864 by 486. Being locked and hidden does not change the rectangle.
  layout.tally = StageOverlayPlacement{{0, 0, 0.5, 0.5}, true, true};
  expectRect(tallyRect(layout, {1920, 1080}, SafeArea::uniform(0.05)), {96, 54, 864, 486});
}

TEST(StageGeometryTest, AspectFitAndSafeAreaCheck) {
  // Fitting keeps the full width, 1000 / (16 / 9) = 562.5 high, and centres the rest: (1000 -
  // 562.5) / 2 = 218.75. Filling keeps the full height instead and overhangs equally left and
  // right. An aspect of 0 returns the box untouched.
  expectRect(aspectFit(16.0 / 9, {0, 0, 1000, 1000}, false), {0, 218.75, 1000, 562.5});
  expectRect(aspectFit(16.0 / 9, {0, 0, 1000, 1000}, true), {-388.8888888888889, 0, 1777.7777777777778, 1000});
  expectRect(aspectFit(0, {1, 2, 3, 4}, true), {1, 2, 3, 4});

  StageLayout layout;
  // An overhang of 0.00005 is tolerated while 0.0002 is reported. The third zone is exempt because
  // it bleeds, and the fourth ends at 0.5 + 0.6 = 1.1, past the right edge.
  layout.zones = {zoneAt({-0.00005, 0, 1, 1}), zoneAt({-0.0002, 0, 0.5, 0.5}), zoneAt({-0.5, 0, 1, 1}, true),
                  zoneAt({0.5, 0.5, 0.6, 0.1})};
  auto outside = outsideSafeArea(layout);
  ASSERT_EQ(outside.size(), 2u);
  EXPECT_EQ(outside[0].id, layout.zones[1].id);
  EXPECT_EQ(outside[1].id, layout.zones[3].id);
}

TEST(StageGeometryTest, CanvasPresetsAndHandles) {
  // Presets match on exact width and height: one extra line gives none, and swapped sides are a
  // different preset.
  EXPECT_EQ(matchCanvasPreset(1080, 1920), StageCanvasPreset::portrait);
  EXPECT_EQ(matchCanvasPreset(1920, 1080), StageCanvasPreset::hd);
  EXPECT_EQ(matchCanvasPreset(3840, 1080), StageCanvasPreset::wall32);
  EXPECT_EQ(matchCanvasPreset(1920, 1081), std::nullopt);
  EXPECT_EQ(matchCanvasPreset(1080, 1080), std::nullopt);
  EXPECT_EQ(label(StageCanvasPreset::wall48), "48:9 LED wall \u00B7 5760\u00D71080");
  EXPECT_EQ(fromRawText<StageCanvasPreset>("uhd"), StageCanvasPreset::uhd);
  EXPECT_EQ(fromRawText<Handle>("bottomLeft"), Handle::bottomLeft);
  EXPECT_EQ(fromRawText<Handle>("middle"), std::nullopt);
  EXPECT_EQ(allCases<Handle>().back(), Handle::move);
  StageRect r{100, 100, 200, 100};
  // The nearest handle wins if it lies within the tolerance: this point is 3 and 2 off the corner,
  // about 3.6 away. The centre of the box, 50 from the closest handle, yields none rather than
  // move.
  EXPECT_EQ(handleAt(r, 103, 98, 5), Handle::topLeft);
  EXPECT_EQ(handleAt(r, 200, 196, 5), Handle::bottom);
  EXPECT_EQ(handleAt(r, 200, 150, 5), std::nullopt);
  EXPECT_EQ(handleAt({0, 0, 4, 4}, 2, 2, 5), Handle::top);  // edge middles nearest, the first of them
  EXPECT_EQ(handleAt({0, 0, 4, 4}, 2, 2, 1), std::nullopt);
  EXPECT_EQ(handleAt({0, 0, 0, 0}, 0, 0, 5), Handle::topLeft);  // all points equal: a corner first
}

std::vector<StageElement> elementsOf(const StageLayout& layout) {
  std::vector<StageElement> out;
  for (const auto& z : layout.zones) out.push_back(z.element);
  return out;
}

TEST(StageTemplatesTest, MakeChoosesVariantByUsableAspect) {
  using E = StageElement;
  auto standard = StageTemplates::make("slide-captions", 16.0 / 9, SafeArea::uniform(0.05));
  EXPECT_EQ(standard.name, "Slide + captions bar");
  EXPECT_EQ(standard.templateKey, "slide-captions");
  EXPECT_EQ(standard.templateAspect, 16.0 / 9);
  EXPECT_EQ(elementsOf(standard), (std::vector<E>{E::slide, E::captions, E::qaBlurb, E::joinQR, E::timer, E::poll}));
  EXPECT_FALSE(standard.zones[3].visible);
  EXPECT_EQ(standard.zones[2].z, 5);

  // Equal margins leave the aspect at 21 / 9, about 2.33, which is just above the 2.3 limit for
  // the standard variant.
  auto wide = StageTemplates::make("slide-captions", 21.0 / 9, SafeArea::uniform(0.05));
  EXPECT_EQ(wide.name, "Slide + captions bar (21:9)");
  ASSERT_EQ(wide.zones.size(), 8u);
  double U = 21.0 / 9;
  // The slide keeps 16:9 at 0.8 of the height, here about 0.61 of the width, and is centred. These
  // doubles are compared exactly, so reordering the arithmetic here or in the template can break
  // the match.
  double sw = std::min(0.8 * (16.0 / 9.0) / U, 1.0);
  EXPECT_EQ(wide.zones[0].frame.width, sw);
  EXPECT_EQ(wide.zones[0].frame.x, (1 - sw) / 2);
  EXPECT_EQ(wide.zones[3].style.railCount, 2);
  // The right column starts 0.025 past the slide, at about 0.83. The remaining 0.17 is narrower
  // than the wanted 0.21, so the remainder decides the width.
  double rx = (1 - sw) / 2 + sw + 0.025;
  EXPECT_EQ(wide.zones[4].frame.width, std::min(0.55 * 0.9 / U, 1 - rx));

  // Side margins that bring the usable aspect to 2.3 or below keep the standard variant.
  SafeArea narrow{0.05, 0.0643, 0.05, 0.0643};
  ASSERT_LE(StageTemplates::usableAspect(21.0 / 9, narrow), 2.3);
  auto narrowed = StageTemplates::make("slide-captions", 21.0 / 9, narrow);
  EXPECT_EQ(narrowed.name, "Slide + captions bar");
  EXPECT_EQ(narrowed.zones.size(), 6u);

  // An unknown key falls back to slide-captions, and the layout records that key rather than the
  // requested one.
  auto unknown = StageTemplates::make("no-such", 16.0 / 9, {});
  EXPECT_EQ(unknown.templateKey, "slide-captions");

  auto lower = StageTemplates::make("lower-third", 16.0 / 9, {});
  EXPECT_TRUE(lower.zones[0].bleed);
  EXPECT_EQ(lower.zones[1].style.align, ElementStyle::Align::center);
  auto overlay = StageTemplates::make("stream-overlay", 16.0 / 9, {});
  EXPECT_TRUE(overlay.transparent);
  EXPECT_EQ(overlay.purpose, StagePurpose::stream);
  EXPECT_EQ(overlay.zones[1].style.railCount, 0);
}

TEST(StageTemplatesTest, CapsAt48By9) {
  auto qa = StageTemplates::make("qa-focus", 48.0 / 9, SafeArea::uniform(0.05));
  EXPECT_EQ(qa.name, "Q&A focus (48:9)");
  EXPECT_EQ(qa.zones[3].element, StageElement::slide);
  EXPECT_EQ(qa.zones[3].frame.height, 0.5);
  EXPECT_EQ(qa.zones[0].style.fontScale, 1.35);
  EXPECT_EQ(qa.zones[0].style.railCount, 4);
  auto pip = StageTemplates::make("pip-camera", 48.0 / 9, SafeArea::uniform(0.05));
  EXPECT_EQ(pip.zones[1].element, StageElement::camera);
  EXPECT_EQ(pip.zones[1].frame.height, 0.5);
  EXPECT_EQ(pip.zones[1].frame.width, 0.2);
  EXPECT_EQ(pip.zones[1].frame.y, 0.84 - 0.5 - 0.02);
  EXPECT_EQ(pip.zones[1].style.fit, ElementStyle::Fit::fill);
  auto poll = StageTemplates::make("poll-focus", 48.0 / 9, SafeArea::uniform(0.05));
  // The slide takes half the height at 16:9, so with a usable aspect of 48 / 9 its width is about
  // 0.167. The poll follows after a gap of 0.02 and gets about 0.553.
  double s = 0.5 * (16.0 / 9.0) / StageTemplates::usableAspect(48.0 / 9, SafeArea::uniform(0.05));
  EXPECT_EQ(poll.zones[1].frame.x, s + 0.02);
  EXPECT_EQ(poll.zones[1].frame.width, 0.98 - s - 0.26);
}

// An aspect close to a known ratio takes its name, as 1.78 does for 16:9. Others are written with
// two decimals.
TEST(StageTemplatesTest, AspectLabels) {
  EXPECT_EQ(StageTemplates::aspectLabel(1.78), "16:9");
  EXPECT_EQ(StageTemplates::aspectLabel(2.0), "2.00:1");
  EXPECT_EQ(StageTemplates::aspectLabel(1.5), "1.50:1");
  EXPECT_EQ(StageTemplates::aspectLabel(32.0 / 9), "32:9");
}

TEST(StageTemplatesTest, KeysTemplateZoneAndReset) {
  SafeArea safe = SafeArea::uniform(0.05);
  StageLayout layout = StageTemplates::make("slide-captions", 16.0 / 9, safe);
  auto k = StageTemplates::keys(layout);
  // The number counts zones of the same element in list order, starting at 0.
  EXPECT_EQ(k[layout.zones[0].id], "slide#0");
  EXPECT_EQ(k[layout.zones[1].id], "captions#0");

  StageLayout edited = layout;
  edited.customized = true;
  edited.tally = StageOverlayPlacement{{0, 0, 0.1, 0.1}};
  edited.zones[0].frame = {0.3, 0.3, 0.2, 0.2};
  edited.zones[1].style.fontScale = 1.6;
  edited.zones[1].frame.y = 0.5;
  // The template already supplies one timer, so this one becomes timer#1. No template zone has
  // that key, hence templateZone finds nothing and reset drops it.
  StageZone extraTimer;
  extraTimer.element = StageElement::timer;
  edited.zones.push_back(extraTimer);
  EXPECT_EQ(StageTemplates::keys(edited)[extraTimer.id], "timer#1");
  EXPECT_FALSE(StageTemplates::templateZone(extraTimer.id, edited, safe));
  auto original = StageTemplates::templateZone(edited.zones[0].id, edited, safe);
  ASSERT_TRUE(original);
  // The template is built anew for the lookup, so only the frame can be compared, not the id.
  EXPECT_NE(original->id, edited.zones[0].id);
  EXPECT_EQ(original->frame, layout.zones[0].frame);

  // Reset restores frames and the template's set of zones, and clears the overlay placements and
  // the customized mark. Zone ids, styles and the layout id survive, so references to them stay
  // valid.
  auto back = StageTemplates::reset(edited, safe);
  ASSERT_EQ(back.zones.size(), 6u);
  EXPECT_EQ(back.zones[0].frame, layout.zones[0].frame);
  EXPECT_EQ(back.zones[0].id, layout.zones[0].id);
  EXPECT_EQ(back.zones[1].id, layout.zones[1].id);
  EXPECT_EQ(back.zones[1].style.fontScale, 1.6);
  EXPECT_EQ(back.zones[1].frame, layout.zones[1].frame);
  EXPECT_FALSE(back.customized || back.tally || back.lowerThird);
  EXPECT_EQ(back.id, layout.id);

  // Deleting the first of two zones of an element makes the second take the first's role.
  StageLayout twoTimers = layout;
  StageZone second = twoTimers.zones[4];
  second.id = Uuid::random();
  second.frame = {0.5, 0.5, 0.1, 0.1};
  twoTimers.zones.erase(twoTimers.zones.begin() + 4);
  twoTimers.zones.push_back(second);
  auto r = StageTemplates::reset(twoTimers, safe);
  auto timers = r.zonesOf(StageElement::timer);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].id, second.id);
  EXPECT_EQ(timers[0].frame, layout.zones[4].frame);

  StageLayout plain;
  // A layout that names no template has nothing to return to and comes back unchanged.
  EXPECT_EQ(StageTemplates::reset(plain, safe), plain);
  EXPECT_FALSE(StageTemplates::templateZone(plain.id, plain, safe));
}

}  // namespace
}  // namespace qv
