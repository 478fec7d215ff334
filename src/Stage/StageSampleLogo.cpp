/*
 * Paints the text in the given colour on a transparent image and returns it shared, or null when
 * the image can't be allocated.
 */
#include "Stage/StageSampleLogo.h"

#include <QFont>
#include <QImage>
#include <QPainter>

namespace qv::StageSample {

StageImage logo(const std::string& text, const QColor& color) {
  QImage image(360, 120, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return nullptr;
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font;
  font.setPixelSize(52);
  font.setWeight(QFont::Black);
  painter.setFont(font);
  painter.setPen(color);
  // The box runs from 26 to 94, so its middle is the image's, 60.
  painter.drawText(QRectF(0, 26, 360, 120 - 52), Qt::AlignCenter, QString::fromStdString(text));
  painter.end();
  return std::make_shared<const QImage>(std::move(image));
}

}  // namespace qv::StageSample
