// The brand colours and the mark, rendered and read back pixel by pixel.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "UI/Style/BrandMark.h"
#include "UI/Style/LogoMarkView.h"
#include "support/TempDir.h"

using namespace qv::style;

namespace {

// Fractions are cut off, so 156.5 reads pixel 156. The point must lie inside the image.
QColor at(const QImage& image, double x, double y) { return image.pixelColor(int(x), int(y)); }

// Alpha is compared as well, so a clear pixel never matches an opaque colour, whatever its other
// channels hold.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// Where the rendered files go: QV_SCREENSHOT_DIR when set, else a temporary folder.
QString outputPath(const QString& name) {
  // Static, so all tests of this program share one folder, created on the first call.
  static qv::test::TempDir temp;
  const QString dir = qEnvironmentVariableIsSet("QV_SCREENSHOT_DIR") ? qEnvironmentVariable("QV_SCREENSHOT_DIR") : temp.path();
  QDir().mkpath(dir);
  return dir + "/" + name;
}

TEST(Brand, ColourValues) {
  EXPECT_EQ(brandNavy().hexText(), "#002060");
  EXPECT_EQ(brandAqua().hexText(), "#45C2F9");
  EXPECT_EQ(brandWarm().hexText(), "#F9606C");
  EXPECT_EQ(brandWarmLight().hexText(), "#FF8A66");
  EXPECT_EQ(brandPrimary().name(), "brandPrimary");
  // The primary colour has no single value: it resolves to navy in the light scheme and aqua in
  // the dark one.
  EXPECT_EQ(brandPrimary().resolve(ColorScheme::light), brandNavy());
  EXPECT_EQ(brandPrimary().resolve(ColorScheme::dark), brandAqua());
}

TEST(Brand, TheMarkInItsDesignSpace) {
  // At 240 by 190 the mark is drawn at scale 1, so the points below are design coordinates.
  const QImage mark = LogoMark::image(QSize(240, 190));
  ASSERT_TRUE(mark.save(outputPath("logo-mark.png")));
  const QColor navy(0x00, 0x20, 0x60), aqua(0x45, 0xC2, 0xF9), white(Qt::white), none(0, 0, 0, 0);
  struct Row {
    const char* where;
    double x, y;
    QColor expected;
  };
  for (const Row& row : std::vector<Row>{
           {"back bubble", 40, 76, navy},
           {"back bubble's tail", 30, 158, navy},
           {"drop's body", 120, 120, aqua},
           {"drop's point, below the tip", 120, 60, aqua},
           {"drop's outline at the bottom", 120, 158, white},
           {"drop's outline on the right", 156.5, 122, white},
           {"outside everything, top left", 4, 4, none},
           {"outside everything, bottom middle", 120, 185, none},
       }) {
    SCOPED_TRACE(row.where);
    EXPECT_TRUE(near(at(mark, row.x, row.y), row.expected)) << at(mark, row.x, row.y).name(QColor::HexArgb).toStdString();
  }
  // The front bubble runs from the light warm colour near its top left to the warm one.
  const QColor top = at(mark, 130, 40), bottom = at(mark, 205, 110), tail = at(mark, 214, 160);
  // Green tells the two ends apart best: it falls from 0x8A in the light colour to 0x60 in the
  // warm one, while red only moves from 0xFF to 0xF9.
  EXPECT_GT(top.green(), bottom.green()) << top.name().toStdString() << " " << bottom.name().toStdString();
  EXPECT_NEAR(top.red(), 0xFD, 6);
  // The wider tolerance allows for a gradient that is not quite at its end colour here.
  EXPECT_TRUE(near(tail, QColor(0xF9, 0x60, 0x6C), 12)) << tail.name().toStdString();
}

TEST(Brand, TheMarkFitsAndCentresInAnyFrame) {
  struct Row {
    const char* frame;
    QSize size;
    QRectF covered;
  };
  // The scale is the smaller of width / 240 and height / 190, and the spare room is halved. For
  // 300 by 300 that is 1.25, giving a height of 237.5 and a top of (300 - 237.5) / 2 = 31.25. The
  // wide frame keeps scale 1 and starts at (600 - 240) / 2 = 180.
  for (const Row& row : std::vector<Row>{{"square", {300, 300}, {0, 31.25, 300, 237.5}},
                                         {"wide", {600, 190}, {180, 0, 240, 190}},
                                         {"tall and small", {48, 100}, {0, 31, 48, 38}}}) {
    SCOPED_TRACE(row.frame);
    EXPECT_EQ(LogoMark::fitted(QRectF(QPointF(0, 0), QSizeF(row.size))), row.covered);
  }
  const QImage square = LogoMark::image({300, 300});
  ASSERT_TRUE(square.save(outputPath("logo-mark-square.png")));
  EXPECT_EQ(at(square, 150, 20).alpha(), 0) << "centred vertically: the top band stays clear";
  EXPECT_TRUE(near(at(square, 150, 31.25 + 120 * 1.25), QColor(0x45, 0xC2, 0xF9))) << "the drop, scaled by 1.25";
  const QImage wide = LogoMark::image({600, 190});
  // Left of 180 the wide frame is empty; the next check finds design point (40, 76) moved right by
  // that offset.
  EXPECT_EQ(at(wide, 150, 76).alpha(), 0);
  EXPECT_TRUE(near(at(wide, 180 + 40, 76), QColor(0x00, 0x20, 0x60)));
}

TEST(Brand, TheViewKeepsTheMarksShape) {
  LogoMarkView view;
  EXPECT_TRUE(view.hasHeightForWidth());
  EXPECT_EQ(view.heightForWidth(240), 190);
  // Twice the design size, so (80, 152) is the back bubble's point (40, 76) and (240, 240) the
  // drop's (120, 120).
  view.resize(480, 380);
  const QImage shot = view.grab().toImage();
  ASSERT_TRUE(shot.save(outputPath("logo-mark-view.png")));
  EXPECT_TRUE(near(at(shot, 80, 152), QColor(0x00, 0x20, 0x60))) << at(shot, 80, 152).name().toStdString();
  EXPECT_TRUE(near(at(shot, 240, 240), QColor(0x45, 0xC2, 0xF9)));
}

}  // namespace
