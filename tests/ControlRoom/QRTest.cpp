// The QR image maker: exact width, sharp modules that read back as the encoder's matrix.

#include <gtest/gtest.h>

#include "UI/Panels/QR.h"

using namespace qv;

TEST(QR, ImageIsExactlyTheAskedWidthWithSharpModules) {
  const std::string link = "https://join.example/r/meetup-name?lang=\u00E9s";
  const auto grid = QR::modules(link);
  ASSERT_TRUE(grid);
  const int n = int(grid->size());
  EXPECT_GE(n, 23);  // version 1 plus the quiet module on each side
  for (double size : {240.0, 64.0, 241.0, 480.0}) {
    const auto img = QR::image(link, size);
    ASSERT_TRUE(img) << size;
    EXPECT_EQ(img->width(), int(size));
    EXPECT_EQ(img->height(), int(size));
    // Every pixel is black or white (nearest neighbour), and each module's centre reads back.
    const double scale = size / n;
    for (int my = 0; my < n; ++my)
      for (int mx = 0; mx < n; ++mx) {
        const QRgb px = img->pixel(int((mx + 0.5) * scale), int((my + 0.5) * scale));
        EXPECT_EQ(px == qRgb(0, 0, 0), (*grid)[my][mx]) << size << " " << mx << "," << my;
        ASSERT_TRUE(px == qRgb(0, 0, 0) || px == qRgb(255, 255, 255));
      }
  }
  // The finder pattern's corner sits just inside the quiet module.
  EXPECT_FALSE((*grid)[0][0]);
  EXPECT_TRUE((*grid)[1][1]);
  EXPECT_FALSE(QR::image(link, 0));
  EXPECT_FALSE(QR::image(std::string(4000, 'x'), 240));  // over the capacity of level M
}
