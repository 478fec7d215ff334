/*
 * Pins down the arithmetic for moving, resizing, snapping, measuring and arranging rectangles on a
 * 1920 by 1080 canvas. Snapping works against the lines that targets() returns, and snapMove also
 * carries a StickyPair from one call to the next, so the calls sharing one must run in their
 * written order. The other functions are checked by their return values alone.
 */
#include "Stage/StageEdit.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace StageEdit;
using H = StageGeometry::Handle;

const StageSize stageCanvas{1920, 1080};
const StageRect whole{0, 0, 1920, 1080};

// The tolerance absorbs floating-point rounding in scaled and divided sizes.
void expectRect(const StageRect& r, StageRect e) {
  EXPECT_NEAR(r.x, e.x, 1e-9);
  EXPECT_NEAR(r.y, e.y, 1e-9);
  EXPECT_NEAR(r.width, e.width, 1e-9);
  EXPECT_NEAR(r.height, e.height, 1e-9);
}

TEST(StageEditTest, SnapMoveCatchesHoldsAndReleases) {
  Targets t = targets(stageCanvas, whole, {});
  EXPECT_EQ(t.x.size(), 6u);
  StickyPair sticky;
  // The left edge at 5 is within the catch distance of 6 from the line at 0. Vertically, 300, 350
  // and 400 are far from 0, 540 and 1080, so y stays free.
  auto [snapped, guides] = snapMove({5, 300, 200, 100}, t, 6, 10, sticky);
  expectRect(snapped, {0, 300, 200, 100});
  EXPECT_EQ(sticky.x, (Sticky{0, 0}));
  EXPECT_FALSE(sticky.y);
  ASSERT_EQ(guides.size(), 1u);
  EXPECT_EQ(guides[0], (Guide{Guide::Axis::x, 0, 0, 1080}));

  // 9 is past the catch distance but within the release distance of 10, so the line remembered in
  // sticky still holds. At 11 it lets go and sticky.x is emptied.
  auto held = snapMove({9, 300, 200, 100}, t, 6, 10, sticky);
  expectRect(held.first, {0, 300, 200, 100});
  auto released = snapMove({11, 300, 200, 100}, t, 6, 10, sticky);
  expectRect(released.first, {11, 300, 200, 100});
  EXPECT_TRUE(released.second.empty());
  EXPECT_FALSE(sticky.x);

  // Equal distance: the minimum edge is tried first and wins.
  StickyPair fresh;
  Targets withOther = targets(stageCanvas, whole, {{206, 700, 100, 100}});
  // The left edge is 3 from 0, and the right edge, at 203, is 3 from the other rectangle's 206.
  auto tie = snapMove({3, 300, 200, 100}, withOther, 6, 10, fresh);
  expectRect(tie.first, {0, 300, 200, 100});
  EXPECT_EQ(fresh.x, (Sticky{0, 0}));
}

TEST(StageEditTest, ResizeCases) {
  struct Case {
    const char* name;
    StageRect start;
    H handle;
    double dx, dy;
    bool keepAspect, fromCenter;
    StageRect expected;
  };
  // With the aspect kept at the right bound, the drag gives 300 by 150 centred on (1850, 150); 70
  // remains from there to 1920, so the result is 140 by 70 about the same centre. A side dragged
  // past its opposite stops at the minimum size with the opposite edge fixed: 300 - 16 = 284.
  const std::vector<Case> cases{
      {"corner keeps aspect, width leads", {100, 100, 200, 100}, H::bottomRight, 100, 10, true, false, {100, 100, 300, 150}},
      {"left past the right edge", {100, 100, 200, 100}, H::left, 500, 0, false, false, {284, 100, 16, 100}},
      {"right from the centre", {100, 100, 200, 100}, H::right, 10, 0, false, true, {90, 100, 220, 100}},
      {"aspect scaled into bounds", {1700, 100, 200, 100}, H::right, 100, 0, true, false, {1780, 115, 140, 70}},
      {"cut at the canvas edge", {1700, 100, 200, 100}, H::right, 100, 0, false, false, {1700, 100, 220, 100}},
      {"move ignores bounds", {1900, 10, 200, 100}, H::move, 100, 0, false, false, {2000, 10, 200, 100}},
      {"top shrinks to minimum", {100, 100, 200, 100}, H::top, 0, 200, false, false, {100, 184, 200, 16}},
      {"aspect minimum keeps ratio", {100, 100, 200, 100}, H::bottomRight, -500, -500, true, false, {100, 100, 32, 16}},
      {"zero size has no aspect", {100, 100, 0, 0}, H::bottomRight, 50, 20, true, false, {100, 100, 50, 20}},
      {"outside the bounds is brought inside", {3000, 3000, 10, 10}, H::right, 5, 0, false, false, {1904, 1064, 16, 16}},
      {"outside and wider than the canvas", {-5000, 200, 4000, 50}, H::right, 5, 0, false, false, {0, 200, 1920, 50}},
      {"corner with aspect, no vertical drag", {100, 100, 200, 100}, H::bottomRight, 100, 0, true, false, {100, 100, 300, 150}},
      {"right past the left edge", {100, 100, 200, 100}, H::right, -300, 0, false, false, {100, 100, 16, 100}},
      {"left from the centre", {100, 100, 200, 100}, H::left, 50, 0, false, true, {150, 100, 100, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(resize(c.start, c.handle, c.dx, c.dy, c.keepAspect, c.fromCenter, whole), c.expected);
  }
}

TEST(StageEditTest, SnapResizeGuidesTheMovingEdge) {
  Targets t = targets(stageCanvas, whole, {});
  auto [r, guides] = snapResize({100, 100, 200, 100}, H::right, 657, 0, false, false, whole, t, 6);
  expectRect(r, {100, 100, 860, 100});
  ASSERT_EQ(guides.size(), 1u);
  EXPECT_EQ(guides[0], (Guide{Guide::Axis::x, 960, 0, 1080}));
  auto far = snapResize({100, 100, 200, 100}, H::right, 600, 0, false, false, whole, t, 6);
  expectRect(far.first, {100, 100, 800, 100});
  EXPECT_TRUE(far.second.empty());
  auto moved = snapResize({100, 100, 200, 100}, H::move, 3, 0, false, false, whole, t, 6);
  expectRect(moved.first, {103, 100, 200, 100});
  EXPECT_TRUE(moved.second.empty());
  // With the aspect kept only one axis snaps, and the other follows the ratio.
  auto corner = snapResize({100, 100, 200, 100}, H::bottomRight, 657, 0, true, false, whole, t, 6);
  expectRect(corner.first, {100, 100, 860, 430});
}

TEST(StageEditTest, Distances) {
  // Markers come in the order left, right, top, bottom. Beside a neighbour, the marker runs
  // through the middle of the shared span: y 520 to 570 gives 545. Nothing lies below, so the last
  // one runs to the safe rectangle's edge, 54 + 972 = 1026.
  auto markers = distances({500, 500, 100, 100}, {{100, 520, 200, 50}, {700, 400, 100, 300}, {520, 100, 50, 50}},
                           {96, 54, 1728, 972});
  ASSERT_EQ(markers.size(), 4u);
  EXPECT_EQ(markers[0], (Distance{{300, 545}, {500, 545}, 200}));
  EXPECT_EQ(markers[1], (Distance{{600, 550}, {700, 550}, 100}));
  EXPECT_EQ(markers[2], (Distance{{545, 150}, {545, 500}, 350}));
  EXPECT_EQ(markers[3], (Distance{{550, 600}, {550, 1026}, 426}));

  // A neighbour 0.4 away gives no left marker, and the one beyond it neither.
  auto close = distances({500, 500, 100, 100}, {{299.6, 520, 200.0, 50}, {100, 520, 50, 50}}, whole);
  for (const auto& d : close) EXPECT_NE(d.to.x, 500);
  // Beyond the safe rectangle with no neighbour: no marker on that side.
  EXPECT_TRUE(distances({-50, -50, 2100, 1200}, {}, whole).empty());
}

TEST(StageEditTest, BoundsClampAlignDistribute) {
  expectRect(bounds({}), {0, 0, 0, 0});
  expectRect(bounds({{10, 10, 10, 10}, {50, 0, 10, 5}}), {10, 0, 50, 20});
  expectRect(clampMove({1900, -20, 100, 50}, whole), {1820, 0, 100, 50});
  // Wider than the bounds, it keeps its size and is pinned to their left edge.
  expectRect(clampMove({300, 10, 2000, 50}, whole), {0, 10, 2000, 50});

  auto aligned = align({{10, 20, 200, 50}}, Align::hCenter, {0, 0, 1000, 500});
  expectRect(aligned[0], {400, 20, 200, 50});
  EXPECT_TRUE(align({}, Align::left, whole).empty());
  expectRect(align({{10, 20, 200, 50}}, Align::bottom, {0, 0, 1000, 500})[0], {10, 450, 200, 50});

  // Taken by position, the order is 0, 2, 1, 3, while the results keep the input order. The span
  // of 1000 less 350 of widths leaves three gaps of 216.67, so the second starts at 100 + 216.67 =
  // 316.67.
  auto spread = distribute({{0, 0, 100, 10}, {500, 5, 50, 10}, {150, 0, 100, 10}, {900, 0, 100, 10}}, Axis::horizontal);
  EXPECT_NEAR(spread[0].x, 0, 1e-9);
  EXPECT_NEAR(spread[1].x, 633.3333333333334, 1e-9);
  EXPECT_NEAR(spread[2].x, 316.6666666666667, 1e-9);
  EXPECT_NEAR(spread[3].x, 900, 1e-9);
  EXPECT_EQ(spread[1].y, 5);
  std::vector<StageRect> two{{0, 0, 10, 10}, {50, 0, 10, 10}};
  EXPECT_EQ(distribute(two, Axis::vertical), two);

  // The result is the signed offset to the nearest target. The limit of 6 is inclusive, and at
  // equal distance the target listed first wins, hence -6 below.
  EXPECT_EQ(best({10}, {4, 16, 13}, 6), 3);
  EXPECT_EQ(best({10}, {4, 16}, 6), -6);
  EXPECT_EQ(best({10}, {30}, 6), std::nullopt);
  EXPECT_EQ(displayName(Align::vCenter), "Align vertical centres");
  EXPECT_EQ(symbolName(Align::right), "align.horizontal.right");
  EXPECT_EQ(fromRawText<Align>("hCenter"), Align::hCenter);
}

}  // namespace
}  // namespace qv
