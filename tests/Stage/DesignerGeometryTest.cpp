// The designer canvas's geometry: handles, items, writing rectangles back, viewport, zoom and
// drawing order.

#include <gtest/gtest.h>

#include "Stage/StageEdit.h"

#include "ZoneFixture.h"

namespace qv {
namespace {

using namespace StageEdit;
using H = StageGeometry::Handle;

// Rectangles pass through fractions of the canvas and back, so the sides are compared with a small
// tolerance instead of exactly.
void expectRectDesignerGeometryTest(const StageRect& r, StageRect e) {
  EXPECT_NEAR(r.x, e.x, 1e-9);
  EXPECT_NEAR(r.y, e.y, 1e-9);
  EXPECT_NEAR(r.width, e.width, 1e-9);
  EXPECT_NEAR(r.height, e.height, 1e-9);
}

// The default margin of 5% turns 1920 x 1080 into a safe rectangle at 96, 54 of 1728 x 972, the
// numbers the tests below build on.
StageOutputConfig outputDesignerGeometryTest(std::int64_t w, std::int64_t h, SafeArea safe = SafeArea::uniform(0.05)) {
  StageOutputConfig o;
  o.width = w;
  o.height = h;
  o.safeArea = safe;
  return o;
}

TEST(DesignerGeometryTest, HandleUnderThePoint) {
  struct Case {
    const char* name;
    StageRect rect;
    double x, y;
    std::optional<H> expected;
  };
  // With a tolerance of 5, a point 4 above the edge still hits it and one 6 below does not. In the
  // 4 x 4 rectangle every handle is within reach of the centre, so the last case fixes which one
  // wins.
  const std::vector<Case> cases{
      {"near the top left corner", {0, 0, 100, 100}, 3, 3, H::topLeft},
      {"above the top edge's middle", {0, 0, 100, 100}, 50, -4, H::top},
      {"inside, beyond the tolerance", {0, 0, 100, 100}, 50, 6, std::nullopt},
      {"tiny rect: edge midpoints beat corners", {0, 0, 4, 4}, 2, 2, H::top},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StageGeometry::handleAt(c.rect, c.x, c.y, 5), c.expected);
  }
}

TEST(DesignerGeometryTest, CanvasHasSidesOfAtLeastSixteen) {
  // A side of 0 and a side of 8 are both raised to 16, which also keeps the aspect from dividing
  // by zero.
  const Canvas c = canvas(outputDesignerGeometryTest(0, 8));
  EXPECT_EQ(c.size, (StageSize{16, 16}));
  EXPECT_DOUBLE_EQ(c.aspect(), 1);
  // The two margins of 0.6 together exceed the full width, so the safe width is held at 0 instead
  // of turning negative.
  const Canvas narrow = canvas(outputDesignerGeometryTest(1920, 1080, {0, 0.6, 0, 0.6}));
  EXPECT_EQ(narrow.safe.width, 0);
  // A placement written into a safe rectangle without width is the whole box.
  StageLayout l;
  const StageLayout placed = apply({{tallyID(), {10, 10, 50, 20}}}, l, narrow);
  ASSERT_TRUE(placed.tally);
  EXPECT_EQ(placed.tally->frame, (NormalizedRect{0, 0, 1, 1}));
}

TEST(DesignerGeometryTest, ItemsAreZonesBackToFrontThenOverlays) {
  const Canvas c = canvas(outputDesignerGeometryTest(1920, 1080));
  StageLayout l;
  StageZone front = test::makeZone(StageElement::slide, {0, 0, 1, 1}, 4);
  StageZone back = test::makeZone(StageElement::joinQR, {0, 0, 1, 1}, 1);
  back.bleed = true;
  back.hidden = true;
  // Stored front first on purpose: finding `back` at index 0 proves that the order comes from the
  // zones' z values and not from the list. The hidden zone must still be listed, only marked as
  // hidden.
  l.zones = {front, back};
  StageOverlays on;
  on.liveTally = on.lowerThird = true;

  std::vector<Item> items = StageEdit::items(l, on, c);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].id, back.id);
  expectRectDesignerGeometryTest(items[0].rect, {0, 0, 1920, 1080});  // bleed: the whole canvas
  EXPECT_TRUE(items[0].hidden);
  EXPECT_EQ(items[1].id, front.id);
  expectRectDesignerGeometryTest(items[1].rect, {96, 54, 1728, 972});  // the safe rectangle
  EXPECT_EQ(items[2].id, lowerThirdID());
  expectRectDesignerGeometryTest(items[2].rect, {102, 876, 820, 132});
  EXPECT_EQ(label(items[2]), "Lower third");
  EXPECT_EQ(items[3].id, tallyID());
  // The right edge is 1524 + 300 = 1824, which is also the safe rectangle's right edge, 96 + 1728.
  expectRectDesignerGeometryTest(items[3].rect, {1524, 58, 300, 46});
  EXPECT_TRUE(items[3].aspectLock);
  EXPECT_EQ(icon(items[3]), "dot.radiowaves.left.and.right");

  // A shown caption zone whose top is at 800 lifts the lower third to 650.
  StageZone captions = test::makeZone(StageElement::captions, StageGeometry::normalized({96, 800, 1728, 100}, c.safe), 9);
  l.zones.push_back(captions);
  items = StageEdit::items(l, on, c);
  // The captions zone has the highest z and takes index 2, so the lower third has moved from 2 to
  // 3.
  EXPECT_NEAR(items[3].rect.y, 650, 1e-9);
  // A drag rectangle stands in for the stored one.
  items = StageEdit::items(l, on, c, {{front.id, {1, 2, 30, 40}}});
  expectRectDesignerGeometryTest(items[1].rect, {1, 2, 30, 40});
  EXPECT_TRUE(StageEdit::items(l, StageOverlays{}, c).size() == 3);
}

TEST(DesignerGeometryTest, ApplyWritesFramesAndPlacements) {
  const Canvas c = canvas(outputDesignerGeometryTest(1920, 1080));
  StageLayout l;
  StageZone a = test::makeZone(StageElement::slide, {0, 0, 0.5, 0.5});
  StageZone b = test::makeZone(StageElement::timer, {0, 0, 0.5, 0.5});
  b.bleed = true;
  l.zones = {a, b};
  // Zone `a` is measured against the safe rectangle, (96 - 96) / 1728 = 0 and 864 / 1728 = 0.5,
  // while `b` bleeds and is measured against the whole canvas, 540 / 1080 = 0.5. The random id
  // matches no zone and must be ignored, not added. The tally had no placement yet and gets one,
  // 172.8 / 1728 = 0.1 wide and unlocked.
  const StageLayout out = apply({{a.id, {96, 54, 864, 486}}, {b.id, {0, 540, 960, 540}}, {Uuid::random(), {1, 1, 1, 1}},
                                 {tallyID(), {96, 54, 172.8, 97.2}}},
                                l, c);
  EXPECT_NEAR(out.zones[0].frame.x, 0, 1e-12);
  EXPECT_NEAR(out.zones[0].frame.width, 0.5, 1e-12);
  EXPECT_NEAR(out.zones[0].frame.height, 0.5, 1e-12);
  EXPECT_NEAR(out.zones[1].frame.y, 0.5, 1e-12);
  EXPECT_NEAR(out.zones[1].frame.width, 0.5, 1e-12);
  ASSERT_TRUE(out.tally);
  EXPECT_NEAR(out.tally->frame.width, 0.1, 1e-12);
  EXPECT_FALSE(out.tally->locked);
  EXPECT_FALSE(out.lowerThird);
  EXPECT_EQ(out.zones.size(), 2u);
}

TEST(DesignerGeometryTest, ViewportFitsFillsAndZooms) {
  const StageSize canvas{1920, 1080};
  // A window this small must still give a positive scale.
  EXPECT_DOUBLE_EQ(viewport({40, 40}, canvas, {}).scale, 0.01);
  // Filling takes the larger ratio, 1000 / 1080 rather than 1000 / 1920, and ignores the margin of
  // 48.
  EXPECT_DOUBLE_EQ(viewport({1000, 1000}, canvas, {std::nullopt, true, {}, 48}).scale, 1000.0 / 1080);
  // Fitting takes the margin off first: 1968 - 48 = 1920 and 1128 - 48 = 1080, so the scale is 1.
  // The origin centres the canvas and adds the pan: 24 + 10 = 34 and 24 - 5 = 19.
  const Viewport fit = viewport({1968, 1128}, canvas, {std::nullopt, false, {10, -5}, 48});
  EXPECT_DOUBLE_EQ(fit.scale, 1);
  EXPECT_EQ(fit.origin, (Point{34, 19}));
  // A set zoom wins over filling.
  EXPECT_DOUBLE_EQ(viewport({100, 100}, canvas, {2.0, true, {}, 48}).scale, 2);
}

TEST(DesignerGeometryTest, ZoomSteps) {
  struct Case {
    const char* name;
    ZoomState state;
    double factor, lastScale;
    double zoom;
    Point pan;
  };
  // Without a set zoom the step starts from the last drawn scale: 0.5 x 10 = 5, capped at 4. With
  // one, that scale is ignored: 0.5 x 0.1 = 0.05 is raised to 0.25. From a fitted 0.3 the result
  // may go below 0.25, here to 0.1. Going from 1 to 2 doubles the pan too, so the same spot stays
  // in view.
  const std::vector<Case> cases{
      {"capped at 4", {}, 10, 0.5, 4, {}},
      {"zoomed: at least 0.25", {0.5, false, {}, 48}, 0.1, 0.5, 0.25, {}},
      {"fitted: down to the factor", {}, 0.1, 0.3, 0.1, {}},
      {"the pan follows the zoom", {1.0, false, {100, 40}, 48}, 2, 0.5, 2, {200, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ZoomState out = setZoom(c.state, c.factor, c.lastScale);
    ASSERT_TRUE(out.zoom);
    EXPECT_DOUBLE_EQ(*out.zoom, c.zoom);
    EXPECT_EQ(out.pan, c.pan);
  }
}

TEST(DesignerGeometryTest, Reorder) {
  const Uuid a = Uuid::random(), s1 = Uuid::random(), s2 = Uuid::random(), b = Uuid::random();
  // The set sorts random ids, so its order means nothing; the moved zones have to keep the order
  // they have in the list.
  const std::set<Uuid> selected{s1, s2};
  struct Case {
    const char* name;
    std::vector<Uuid> before;
    Order order;
    std::vector<Uuid> after;
  };
  // The lists run from back to front. Forward and backward move each selected zone past one
  // unselected neighbour, so in the second case `s1` passes `a` and `s2` passes `b`. Front and
  // back gather the selection at one end. A selection already at that end, or a single zone, stays
  // unchanged.
  const std::vector<Case> cases{
      {"forward moves the run past one neighbour", {a, s1, s2, b}, Order::forward, {a, b, s1, s2}},
      {"backward", {a, s1, b, s2}, Order::backward, {s1, a, s2, b}},
      {"front", {a, s1, b, s2}, Order::front, {a, b, s1, s2}},
      {"back", {a, s1, b, s2}, Order::back, {s1, s2, a, b}},
      {"forward at the front stays", {a, b, s1, s2}, Order::forward, {a, b, s1, s2}},
      {"one zone", {s1}, Order::forward, {s1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reorder(c.before, selected, c.order), c.after);
  }
}

}  // namespace
}  // namespace qv
