/*
 * Paints the stream layout into the window at a rate that follows the stage. Each timer tick first
 * lets retime() choose the rate and then asks for a repaint; paintEvent() takes its picture data
 * from frame() and draws it with the offscreen renderer over the backdrop. Settings changes
 * repaint at once, without waiting for the tick.
 */
#include "Stage/Stream/StreamPreview.h"

#include <QPainter>
#include <QPainterPath>

#include "App/AppModel.h"
#include "Stage/StageWiring.h"
#include "Stage/StageController.h"
#include "Stage/StageImages.h"
#include "Stage/StageOutputs.h"
#include "Stage/Stream/StreamModel.h"

namespace qv {

StreamPreview::StreamPreview(StreamModel& stream, AppModel& model, QWidget* parent)
    : QWidget(parent), stream_(&stream), model_(&model) {
  setMinimumHeight(180);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  connect(&timer_, &QTimer::timeout, this, [this] {
    retime();
    update();
  });
  connect(&stream, &StreamModel::settingsChanged, this, qOverload<>(&QWidget::update));
  retime();
  timer_.start();
}

// 66 ms while the stage runs, a second otherwise. The interval is set only when it differs,
// because setting it on an active timer restarts the timer.
void StreamPreview::retime() {
  StageController* c = stream_ ? stream_->stage() : nullptr;
  const int interval = c && c->running() ? 1000 / 15 : 1000;
  if (timer_.interval() != interval) timer_.setInterval(interval);
}

// A running stage that has no frame yet also falls through to the composed still. The still takes
// the runtime from the controller if there is one, and a QR code only when there is a join URL.
StageFrame StreamPreview::frame(Instant at) {
  StageController* c = stream_ ? stream_->stage() : nullptr;
  if (c && c->running() && c->frame()) return *c->frame();
  StageFrame f;
  f.seq = 0;
  f.time = at;
  if (stream_) f.show = stream_->show();
  if (model_) f.inputs = model_->stageWiring().stageInputs();
  if (c) f.runtime = c->runtime();
  if (f.inputs.joinURL) f.qr = StageImages::qr(*f.inputs.joinURL, 1024);
  return f;
}

// Squares at the right and bottom edges are cut to fit: 30 by 12 gives one at x 0, 12 wide, and
// one at x 24, 6 wide. A zero width or height gives none.
std::vector<QRect> StreamPreview::checkerSquares(int width, int height) {
  std::vector<QRect> out;
  for (int y = 0; y < height; y += 12) {
    for (int x = 0; x < width; x += 12) {
      if ((y / 12 + x / 12) % 2 == 0) out.emplace_back(x, y, std::min(12, width - x), std::min(12, height - y));
    }
  }
  return out;
}

void StreamPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect area = rect();
  QPainterPath clip;
  clip.addRoundedRect(QRectF(area), 8, 8);
  p.setClipPath(clip);
  if (!stream_) return;
  const bool overlay = stream_->settings().mode == StreamMode::overlay;
  if (overlay) {
    p.fillRect(area, QColor(128, 128, 128, 38));
    for (const QRect& r : checkerSquares(area.width(), area.height())) p.fillRect(r, QColor(128, 128, 128, 89));
  } else {
    p.fillRect(area, Qt::black);
  }
  if (const auto layout = stream_->currentLayout()) {
    const auto output = stream_->streamOutput();
    const SafeArea safe = output ? output->safeArea : SafeArea::uniform(0.05);
    const qreal dpr = devicePixelRatioF();
    // The image is sized in device pixels: 576 by 324 at a ratio of 2 becomes 1152 by 648. The
    // ratio is set only after drawing, so the renderer works in raw pixels and drawImage() then
    // shows the result at the widget's size.
    QImage picture(QSize(int(area.width() * dpr), int(area.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    StageOffscreenOutput::draw(frame(systemNow()), *layout, StagePurpose::stream, safe, picture);
    picture.setDevicePixelRatio(dpr);
    p.drawImage(area.topLeft(), picture);
  } else {
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(area, Qt::AlignCenter, "No stream layout in this show");
  }
  p.setClipping(false);
  QColor border = palette().color(QPalette::WindowText);
  border.setAlphaF(0.12);
  p.setPen(QPen(border, 1));
  p.setBrush(Qt::NoBrush);
  // The half-point inset puts the one-point line wholly inside the widget; on the edge itself,
  // half of it would be cut off.
  p.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace qv
