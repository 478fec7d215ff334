/*
 * Hands each frame to one process-wide drawing function, or to a plain gradient backdrop while
 * none is installed.
 */
#include "Stage/StageDrawing.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QSizeF>

#include "Stage/StageTheme.h"

namespace qv {

namespace StageDrawing {

namespace {

// An empty function tests false, which is how draw() tells that nothing is installed. Being a
// local static, it is built on first use, whatever the start-up order.
StageDrawing::Draw& installed() {
  static Draw draw;
  return draw;
}

QColor qcolor(const StageTheme::Color& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

}  // namespace

void install(Draw draw) { installed() = std::move(draw); }

void draw(QPainter& painter, const QSizeF& size, const StageDrawRequest& request) {
  if (installed()) {
    installed()(painter, size, request);
  } else {
    drawBackdrop(painter, size, request);
  }
}

void drawBackdrop(QPainter& painter, const QSizeF& size, const StageDrawRequest& request) {
  if (request.layout.transparent) return;
  const StageTheme theme(request.frame.show->branding, request.frame.look());
  QLinearGradient gradient(0, 0, 0, size.height());
  gradient.setColorAt(0, qcolor(theme.backgroundTop));
  gradient.setColorAt(1, qcolor(theme.background));
  painter.fillRect(QRectF(QPointF(0, 0), size), gradient);
  // Painted last so that black covers the gradient; a transparent layout has already returned.
  if (request.frame.runtime.blackout) painter.fillRect(QRectF(QPointF(0, 0), size), Qt::black);
}

}  // namespace StageDrawing

}  // namespace qv
