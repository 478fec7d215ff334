/*
 * Checks the gallery renderer two ways: the written image files load at the expected size, and
 * repeated in-memory renders match pixel for pixel.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>

#include "UI/Style/Gallery.h"
#include "support/TempDir.h"

using namespace qv::style;

// Every style and both schemes render; QV_GALLERY_DIR keeps the images for looking at them.
TEST(Gallery, RendersEveryStyleAndScheme) {
  // Declared before the choice of folder so the images still exist while the loop below reads them
  // back.
  qv::test::TempDir tmp;
  QString dir = qEnvironmentVariableIsSet("QV_GALLERY_DIR") ? qEnvironmentVariable("QV_GALLERY_DIR") : tmp.path();
  std::vector<QString> files = writeGallery(dir);
  ASSERT_EQ(files.size(), 10u);
  for (const QString& f : files) {
    SCOPED_TRACE(f.toStdString());
    QImage img(f);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 1180);
    EXPECT_GT(img.height(), 600);
  }
}

TEST(Gallery, SameInputsGiveTheSamePixels) {
  QImage a = renderGallery(AppStyle::signal(), ColorScheme::light);
  QImage b = renderGallery(AppStyle::signal(), ColorScheme::light);
  ASSERT_EQ(a.size(), b.size());
  // Starts null and grows to the bounding box of the mismatches: differing pixels at (3,4) and
  // (7,9) would report "3,4 5x6".
  QRect diff;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) diff |= QRect(x, y, 1, 1);
  EXPECT_TRUE(diff.isNull()) << diff.x() << "," << diff.y() << " " << diff.width() << "x" << diff.height();
  QImage dark = renderGallery(AppStyle::signal(), ColorScheme::dark);
  EXPECT_NE(a.pixel(2, 2), dark.pixel(2, 2));  // the canvas follows the scheme
}
