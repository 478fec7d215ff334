// Where windows open: the fitting rule over a table of screens, sizes and positions, and the
// windows by identifier placed by it on the offscreen screen.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "UI/App/BringForward.h"
#include "UI/App/WindowFit.h"
#include "support/EventLoop.h"

namespace qv::test {
namespace {

TEST(WindowFit, FramesLieInsideTheAvailableAreaDownToTheirMinimum) {
  // Available areas: a full-HD screen under a 40-point bottom panel, a common laptop screen with
  // a 27-point top bar, and a second screen to the right of the first.
  const QRect hd(0, 0, 1920, 1040), laptop(0, 27, 1366, 741), second(1920, 0, 1280, 1024);
  struct Row {
    const char* what;
    QRect frame;
    QSize minimum;
    QRect area;
    QRect fitted;
  };
  const std::vector<Row> rows = {
      {"fits: unchanged", {300, 100, 1320, 903}, {980, 663}, hd, {300, 100, 1320, 903}},
      {"the main window's default on a laptop: as tall as the area", {0, 0, 1320, 903}, {980, 663}, laptop,
       {0, 27, 1320, 741}},
      {"past the bottom edge (Settings at y 417): moves up", {490, 417, 940, 703}, {860, 583}, hd,
       {490, 337, 940, 703}},
      {"past the right and bottom edges: moves in", {1500, 900, 940, 703}, {860, 583}, hd, {980, 337, 940, 703}},
      {"above and left of the screen: moves in", {-400, -300, 980, 703}, {600, 400}, laptop, {0, 27, 980, 703}},
      {"a stored frame larger than the screen: shrinks to the area", {-10, -10, 2400, 1500}, {980, 663}, hd,
       {0, 0, 1920, 1040}},
      {"taller than the area even at its minimum: the minimum, its top at the area's", {200, 100, 1320, 903},
       {980, 800}, laptop, {46, 27, 1320, 800}},
      {"wider than the area at its minimum: its left edge at the area's", {300, 100, 1500, 700}, {1400, 600}, laptop,
       {0, 68, 1400, 700}},
      {"on the second screen: kept there", {2000, 100, 900, 700}, {400, 300}, second, {2000, 100, 900, 700}},
      {"half off the second screen: moves in", {2900, 500, 900, 700}, {400, 300}, second, {2300, 324, 900, 700}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(windows::fitFrame(r.frame, r.minimum, r.area), r.fitted);
  }
}

TEST(WindowFit, AWindowPlacedBeforeItShowsOpensInsideItsScreen) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  struct Row {
    const char* what;
    QRect geometry;
    bool positioned;
    QSize minimum;
  };
  const std::vector<Row> rows = {
      {"a default size larger than the screen, centred", {0, 0, area.width() + 500, area.height() + 300}, false, {}},
      {"a small default size, centred", {0, 0, area.width() / 2, area.height() / 2}, false, {}},
      {"a kept frame past the bottom right", {area.right() - 100, area.bottom() - 50, 400, 300}, true, {200, 150}},
      {"a kept frame on no screen", {-5000, -4000, 400, 300}, true, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    QWidget w(nullptr, Qt::Window);
    if (r.minimum.isValid()) w.setMinimumSize(r.minimum);
    windows::place(&w, r.geometry, r.positioned);
    w.show();
    // The platform's frame is not the one allowed for: the window is fitted again once drawn.
    EXPECT_TRUE(runUntil([&] { return area.contains(w.frameGeometry()); }, std::chrono::seconds(20)));
    const QRect frame = w.frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_GE(w.width(), std::max(r.minimum.width(), 1));
    if (!r.positioned && r.geometry.width() < area.width()) {
      // Centred in the area, as large as asked.
      EXPECT_EQ(w.size(), r.geometry.size());
      EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 4);
    }
  }
}

TEST(WindowFit, AWindowBroughtForwardAgainComesBackInsideItsScreen) {
  // The stage's and the stream's windows are closed by hiding them and shown again through
  // bringForward: one left past the screen's edge (a screen detached or resized since) comes in.
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  QWidget w(nullptr, Qt::Window);
  windows::place(&w, QRect(0, 0, 400, 300), false);
  w.show();
  // Drawn once, so the check of its first opening is done and gone.
  ASSERT_TRUE(runUntil([&] { return w.children().isEmpty(); }, std::chrono::seconds(20)));
  w.hide();
  w.move(area.right() - 100, area.bottom() - 50);
  ASSERT_FALSE(area.contains(w.frameGeometry()));
  bringForward(&w);
  EXPECT_TRUE(runUntil([&] { return area.contains(w.frameGeometry()); }, std::chrono::seconds(20)));
  EXPECT_EQ(w.size(), QSize(400, 300));
}

}  // namespace
}  // namespace qv::test
