/*
 * Paints a layout with the stage's own canvas code, over sample inputs made once when the widget
 * is built. Nothing refreshes the frame or the layout afterwards, so a changed show needs a new
 * thumbnail.
 */
#include "Stage/LayoutThumb.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "Stage/StageCanvas.h"
#include "Stage/StageSample.h"
#include "UI/Main/Library/LibraryRules.h"
#include "UI/Style/AppStyle.h"

namespace qv::library {

StageFrame LayoutThumb::sampleFrame(const StageShow& show, Instant now) {
  StageFrame f;
  f.seq = 0;
  f.time = now;
  f.show = show;
  // The same instant serves as frame time and sample time, so anything timed in the sample agrees
  // with the frame.
  f.inputs = StageSample::inputs(std::nullopt, 1, now);
  return f;
}

LayoutThumb::LayoutThumb(const StageShow& show, StageLayout layout, double width, QWidget* parent)
    : StyledWidget(parent), frame_(sampleFrame(show, systemNow())), layout_(std::move(layout)), width_(width) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
  setAccessibleName(QString::fromStdString(layout_.name));
}

QSize LayoutThumb::sizeHint() const {
  // Rounded up so that the box fits whole: a width of 100 gives a height of 56.25, hence 57
  // pixels.
  return QSize(int(std::ceil(width_)), int(std::ceil(thumbHeight(width_))));
}

void LayoutThumb::paintEvent(QPaintEvent*) {
  const style::AppStyle& s = st();
  const QRectF box(0, 0, width_, thumbHeight(width_));
  const double radius = s.radiusSmall + 1;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  p.save();
  p.setClipPath(shape);
  // A transparent layout gets a faint grey in place of black, so that the card beneath shows
  // through.
  p.fillRect(box, layout_.transparent ? QColor::fromRgbF(0.5, 0.5, 0.5, 0.25) : QColor(Qt::black));
  StageCanvas::paint(p, frame_, layout_, StageSize{box.width(), box.height()}, layout_.purpose, SafeArea::uniform(0.05),
                     false);
  // Lifts the clip before the border is stroked, so its outer edge isn't cut a second time.
  p.restore();
  p.setPen(QPen(env().color(s.hairline), 1));
  p.setBrush(Qt::NoBrush);
  // The 1-point border lies inside the clipped shape.
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

}  // namespace qv::library
