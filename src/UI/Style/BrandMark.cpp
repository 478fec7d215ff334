#include "UI/Style/BrandMark.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>

#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleQt.h"

namespace qv::style {

Rgba brandNavy() { return Rgba::hex(0x002060); }
Rgba brandAqua() { return Rgba::hex(0x45C2F9); }
Rgba brandWarm() { return AppStyle::brandWarm; }
Rgba brandWarmLight() { return Rgba::hex(0xFF8A66); }
const ColorToken& brandPrimary() { return AppStyle::brandPrimary(); }

QRectF LogoMark::fitted(const QRectF& frame) {
  const double s = std::min(frame.width() / designWidth, frame.height() / designHeight);
  const double w = designWidth * s, h = designHeight * s;
  return {frame.x() + (frame.width() - w) / 2, frame.y() + (frame.height() - h) / 2, w, h};
}

void LogoMark::paint(QPainter& p, const QRectF& frame) {
  const QRectF area = fitted(frame);
  if (area.isEmpty()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(area.topLeft());
  p.scale(area.width() / designWidth, area.height() / designHeight);
  p.setPen(Qt::NoPen);

  QLinearGradient warm(QPointF(110, 16), QPointF(220, 168));
  warm.setColorAt(0, toQColor(brandWarmLight()));
  warm.setColorAt(1, toQColor(brandWarm()));

  // Back bubble and its tail, then the front bubble and its tail over them.
  p.setBrush(toQColor(brandNavy()));
  p.drawEllipse(QRectF(20, 16, 120, 120));
  p.drawPolygon(QPolygonF({QPointF(42, 118), QPointF(22, 168), QPointF(84, 134)}));
  p.setBrush(warm);
  p.drawEllipse(QRectF(100, 16, 120, 120));
  p.drawPolygon(QPolygonF({QPointF(198, 118), QPointF(218, 168), QPointF(156, 134)}));

  // The drop: a point at the top, curving out to a round bottom of radius 34 around (120, 122).
  QPainterPath drop;
  drop.moveTo(120, 46);
  drop.cubicTo(QPointF(132, 70), QPointF(154, 92), QPointF(154, 122));
  // From 0 through the bottom to pi; y grows downwards, so on screen the sweep is clockwise.
  drop.arcTo(QRectF(120 - 34, 122 - 34, 68, 68), 0, -180);
  drop.cubicTo(QPointF(86, 92), QPointF(108, 70), QPointF(120, 46));
  drop.closeSubpath();

  // Stroked first and filled over: the fill covers the stroke's inner half, leaving a white
  // outline 4.5 units wide.
  QPen outline(Qt::white, 9, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
  outline.setMiterLimit(10);
  p.strokePath(drop, outline);
  p.fillPath(drop, toQColor(brandAqua()));
  p.restore();
}

QImage LogoMark::image(QSize size) {
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  paint(p, QRectF(QPointF(0, 0), QSizeF(size)));
  p.end();
  return out;
}

QIcon LogoMark::icon() {
  QIcon out;
  for (const int size : iconSizes) out.addPixmap(QPixmap::fromImage(image(QSize(size, size))));
  return out;
}

}  // namespace qv::style
