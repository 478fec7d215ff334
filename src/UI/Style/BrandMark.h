#pragma once

// The product's brand colours and its mark: two speech bubbles, navy behind and warm in front,
// with an aqua drop outlined in white before them. The mark is drawn in code from a fixed
// 240 by 190 design, fitted and centred in whatever frame it is given.

#include <QImage>
#include <QRectF>
#include <QSize>

#include "UI/Style/ColorToken.h"

class QIcon;
class QPainter;

namespace qv::style {

Rgba brandNavy();       // #002060
Rgba brandAqua();       // #45C2F9
Rgba brandWarm();       // #F9606C
Rgba brandWarmLight();  // #FF8A66
// Navy in the light appearance, aqua in the dark one; resolved each time it is drawn.
const ColorToken& brandPrimary();

class LogoMark {
 public:
  static constexpr double designWidth = 240;
  static constexpr double designHeight = 190;

  // The part of the frame the mark covers: the design scaled to fit, centred.
  static QRectF fitted(const QRectF& frame);
  // Draws the mark into the frame; the painter's state is restored afterwards.
  static void paint(QPainter& painter, const QRectF& frame);
  // The mark on a transparent image of this size.
  static QImage image(QSize size);
  // The application's icon: the mark in the sizes desktops look up (installed in the same sizes).
  static constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
  static QIcon icon();
};

}  // namespace qv::style
