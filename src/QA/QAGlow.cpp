/*
 * Draws a rounded outline with a blurred halo whose strength fades between dark and lit. setState
 * turns the alert time and the current time into a target level, a timer eases the shown level
 * toward it, and each step repaints. Nothing here notices the 2.5 s running out, so setState must
 * be called again for the glow to go dark.
 */
#include "QA/QAGlow.h"

#include <QPainter>

#include "QA/QAConsole.h"
#include "QA/QAConsoleKit.h"

namespace qv::qa {

using panels::PanelText;
using panels::ToolButton;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

// ---- glow --------------------------------------------------------------------------------------

QAGlow::QAGlow(QWidget* parent) : StyledWidget(parent), anim_(new QTimer(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  anim_->setInterval(16);
  connect(anim_, &QTimer::timeout, this, [this] {
    const double t = std::min(1.0, clock_.elapsed() / 400.0);
    level_ = from_ + (to_ - from_) * style::easeInOut(t);
    if (t >= 1) anim_->stop();
    update();
  });
}

bool QAGlow::glowing(std::optional<Instant> at, Instant now) { return at && secondsBetween(*at, now) < 2.5; }

void QAGlow::setState(std::optional<Instant> at, Instant now) {
  const double target = glowing(at, now) ? 1 : 0;
  if (target == to_) return;
  to_ = target;
  if (!style::animationsEnabled() || !isVisible()) {
    level_ = to_;
    update();
    return;
  }
  // A fade turned round midway starts from the level now shown, so the outline does not jump.
  from_ = level_;
  clock_.start();
  anim_->start();
}

void QAGlow::paintEvent(QPaintEvent*) {
  if (level_ <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const QColor c = QaColors::of(e).aqua;
  const QRectF r = QRectF(rect()).adjusted(10, 10, -10, -10);
  const style::Shape shape = style::Shape::rounded(cardRadius(e, 22));
  // At level 0.5 the stroke is 2 wide and the halo's alpha 0.45.
  const double w = 4 * level_;
  // The glow: the stroke's own outline blurred in the accent colour.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // The mask is sized in device pixels: 300x200 at a ratio of 2 becomes 600x400, while drawing
  // keeps widget coordinates.
  QImage mask(size() * dpr, QImage::Format_ARGB32_Premultiplied);
  mask.setDevicePixelRatio(dpr);
  mask.fill(Qt::transparent);
  {
    QPainter mp(&mask);
    mp.setRenderHint(QPainter::Antialiasing);
    style::strokeInside(mp, shape, r, Qt::white, w);
  }
  QColor g = c;
  g.setAlphaF(float(0.9 * level_));
  style::drawMaskGlow(p, QString("qaglow|%1x%2|%3").arg(width()).arg(height()).arg(w), mask, QPointF(0, 0), g, 14);
  style::strokeInside(p, shape, r, c, w);
}

}  // namespace qv::qa
