/*
 * Paints shapes, gradients, shadows, glows and outlines with QPainter, and computes the curves for
 * springs and easing. A soft shadow starts as a white mask of the shape, whose alpha is padded,
 * blurred by repeated box passes and tinted. The finished images sit in one pixel-limited cache
 * shared by shadows and glows, so repainting an unchanged element skips the blur. The padding
 * added while blurring and the offset subtracted while drawing are computed separately from the
 * same reach, and must stay equal or the shadow shifts against its shape.
 */
#include "UI/Style/Painting.h"

#include <QCache>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qv::style {

double Shape::radiusFor(const QRectF& r) const {
  switch (kind) {
    case Kind::rect: return 0;
    // Limited to half of each side so that opposite corners cannot overlap: radius 20 on a 100 by
    // 24 box becomes 12.
    case Kind::rounded: return std::min({radius, r.width() / 2, r.height() / 2});
    case Kind::capsule: return std::min(r.width(), r.height()) / 2;
  }
  return 0;
}

QPainterPath Shape::path(const QRectF& r) const {
  QPainterPath path;
  double rad = radiusFor(r);
  // A negative radius also ends up here and gives square corners.
  if (rad <= 0) {
    path.addRect(r);
  } else {
    path.addRoundedRect(r, rad, rad);
  }
  return path;
}

void fillShape(QPainter& p, const Shape& s, const QRectF& r, const QBrush& brush) {
  // Only a solid brush can be skipped by its colour; a gradient keeps its colours in its stops.
  if (brush.style() == Qt::SolidPattern && brush.color().alpha() == 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(brush);
  p.drawPath(s.path(r));
  p.restore();
}

// Moves the path inward by half the pen width, so the outer edge of the stroke lies on the edge of
// r and nothing spills outside.
void strokeInside(QPainter& p, const Shape& s, const QRectF& r, const QBrush& brush, double width) {
  if (brush.style() == Qt::SolidPattern && brush.color().alpha() == 0) return;
  double h = width / 2;
  QRectF inner = r.adjusted(h, h, -h, -h);
  Shape inset = s;
  // Keeps the corners concentric: with radius 12 and width 2 the path gets radius 11, and the
  // stroke's outer edge curves at 12 again. A capsule needs no change, since its radius follows
  // from the smaller rectangle.
  if (s.kind == Shape::Kind::rounded) inset.radius = std::max(0.0, s.radius - h);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(brush, width);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setMiterLimit(10);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(inset.path(inner));
  p.restore();
}

// Centres the stroke on the edge, so half of its width falls outside r.
void strokeOn(QPainter& p, const Shape& s, const QRectF& r, const QBrush& brush, double width) {
  if (brush.style() == Qt::SolidPattern && brush.color().alpha() == 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(brush, width));
  p.setBrush(Qt::NoBrush);
  p.drawPath(s.path(r));
  p.restore();
}

QBrush verticalGradient(const QRectF& r, const QColor& top, const QColor& bottom) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  return QBrush(g);
}

QBrush horizontalGradient(const QRectF& r, const QGradientStops& stops) {
  QLinearGradient g(r.topLeft(), r.topRight());
  g.setStops(stops);
  return QBrush(g);
}

// The points are fractions of r, so (0,0) to (1,1) runs along the diagonal. The result is in
// painter coordinates and fits only the rectangle it was made for.
QBrush unitGradient(const QRectF& r, QPointF from, QPointF to, const QGradientStops& stops) {
  QLinearGradient g(QPointF(r.left() + from.x() * r.width(), r.top() + from.y() * r.height()),
                    QPointF(r.left() + to.x() * r.width(), r.top() + to.y() * r.height()));
  g.setStops(stops);
  return QBrush(g);
}

namespace {

// Three box blurs approximate a Gaussian of sigma radius/2 (the reach of a shadow radius).
std::vector<int> boxSizes(double sigma) {
  const int n = 3;
  double wIdeal = std::sqrt((12 * sigma * sigma / n) + 1);
  int wl = static_cast<int>(std::floor(wIdeal));
  // Widths must be odd so that the window has a centre pixel and the blur does not drift sideways.
  if (wl % 2 == 0) wl--;
  int wu = wl + 2;
  // Solves for how many passes use the narrower width so that the variances add up to sigma
  // squared. For sigma 4 the ideal width is 8.06, so the widths are 7 and 9; this gives 1.5,
  // rounded to 2, and the passes are 7, 7 and 9.
  double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4 * wl - 4);
  int m = static_cast<int>(std::lround(mIdeal));
  std::vector<int> sizes;
  for (int i = 0; i < n; ++i) sizes.push_back(i < m ? wl : wu);
  return sizes;
}

// Keeps a running sum, so the cost per pixel does not grow with r. Pixels beyond the edge count as
// zero. src and dst must be different buffers, because values behind the window are still read
// after their output is written.
void boxBlurH(const std::vector<float>& src, std::vector<float>& dst, int w, int h, int r) {
  const float inv = 1.0f / static_cast<float>(r + r + 1);
  for (int y = 0; y < h; ++y) {
    const float* row = &src[static_cast<std::size_t>(y) * w];
    float* out = &dst[static_cast<std::size_t>(y) * w];
    float acc = 0;
    for (int x = -r; x <= r; ++x) acc += (x >= 0 && x < w) ? row[x] : 0.0f;
    for (int x = 0; x < w; ++x) {
      out[x] = acc * inv;
      int add = x + r + 1, sub = x - r;
      acc += (add < w ? row[add] : 0.0f) - (sub >= 0 ? row[sub] : 0.0f);
    }
  }
}

void boxBlurV(const std::vector<float>& src, std::vector<float>& dst, int w, int h, int r) {
  const float inv = 1.0f / static_cast<float>(r + r + 1);
  for (int x = 0; x < w; ++x) {
    float acc = 0;
    for (int y = -r; y <= r; ++y) acc += (y >= 0 && y < h) ? src[static_cast<std::size_t>(y) * w + x] : 0.0f;
    for (int y = 0; y < h; ++y) {
      dst[static_cast<std::size_t>(y) * w + x] = acc * inv;
      int add = y + r + 1, sub = y - r;
      acc += (add < h ? src[static_cast<std::size_t>(add) * w + x] : 0.0f) -
             (sub >= 0 ? src[static_cast<std::size_t>(sub) * w + x] : 0.0f);
    }
  }
}

// The limit is 16,777,216 pixels, which is 64 MiB at four bytes each. There is no lock around it,
// so its users must share one thread.
QCache<QString, QImage>& cache() {
  static QCache<QString, QImage> c(64 * 1024 * 1024 / 4);  // cost: pixels
  return c;
}

}  // namespace

void blurAlpha(std::vector<float>& a, int w, int h, double sigma) {
  // Written as a negated comparison so that a NaN sigma is turned away too. A smaller sigma leaves
  // the buffer as it is.
  if (!(sigma > 0.3) || w <= 0 || h <= 0 || a.size() < static_cast<std::size_t>(w) * h) return;
  std::vector<float> b(a.size(), 0.0f);
  for (int size : boxSizes(sigma)) {
    int r = (size - 1) / 2;
    // Each round goes from a to b and back, so the result always ends in the caller's buffer.
    boxBlurH(a, b, w, h, r);
    boxBlurV(b, a, w, h, r);
  }
}

// One and a half radii are three sigmas, plus one for rounding: radius 8 gives 13. The box passes
// for that radius spread 3 + 3 + 4 = 10 pixels at ratio 1, so they fit within the padding.
int BlurCache::reach(double radius) { return static_cast<int>(std::ceil(std::max(0.0, radius) * 1.5)) + 1; }

void BlurCache::clear() { cache().clear(); }
int BlurCache::entries() { return static_cast<int>(cache().count()); }

namespace {

QString fullKey(const QString& key, QSize px, qreal dpr, const QColor& color, double radius) {
  // The numbers are filled in before key is put in front, so a percent sign in key is not taken
  // for a placeholder.
  return key + QString("|%1x%2|%3|%4|%5").arg(px.width()).arg(px.height()).arg(radius).arg(color.rgba()).arg(dpr);
}

}  // namespace

// The mask's pixels are not part of the cache key. A caller whose mask changes at the same size
// must pass another key, or it gets the old image back.
QImage BlurCache::blurred(const QString& key, const QImage& mask, const QColor& color, double radius) {
  const qreal dpr = mask.devicePixelRatio();
  QString full = fullKey(key, mask.size(), dpr, color, radius);
  if (QImage* hit = cache().object(full)) return *hit;

  // Padding is rounded up to whole pixels: radius 3 reaches 6 points, which at ratio 1.25 is 7.5
  // and becomes 8 pixels.
  const int pad = static_cast<int>(std::ceil(reach(radius) * dpr));
  const int w = mask.width() + 2 * pad, h = mask.height() + 2 * pad;
  std::vector<float> a(static_cast<std::size_t>(w) * h, 0.0f);
  QImage src = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < src.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    // Only the mask's alpha counts; its colours are ignored.
    for (int x = 0; x < src.width(); ++x) a[static_cast<std::size_t>(y + pad) * w + x + pad] = qAlpha(line[x]) / 255.0f;
  }
  const double sigma = radius / 2.0 * dpr;
  blurAlpha(a, w, h, sigma);
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  const float cr = static_cast<float>(color.redF()), cg = static_cast<float>(color.greenF()),
              cb = static_cast<float>(color.blueF()), ca = static_cast<float>(color.alphaF());
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // The running sums gather small float errors that can leave the range slightly.
      float alpha = std::clamp(a[static_cast<std::size_t>(y) * w + x] * ca, 0.0f, 1.0f);
      // The format is premultiplied, so each channel is scaled by alpha: opaque red at coverage
      // 0.5 gives red 128 and alpha 128.
      line[x] = qRgba(static_cast<int>(cr * alpha * 255 + 0.5f), static_cast<int>(cg * alpha * 255 + 0.5f),
                      static_cast<int>(cb * alpha * 255 + 0.5f), static_cast<int>(alpha * 255 + 0.5f));
    }
  }
  out.setDevicePixelRatio(dpr);
  // The cache owns the copy and deletes it at once if it exceeds the whole limit, so out is
  // returned rather than the stored pointer.
  cache().insert(full, new QImage(out), w * h);
  return out;
}

namespace {

// The blurred shadow of a shape of that size, padded by the blur's reach on every side.
QImage shadowImage(const Shape& s, const QSizeF& size, qreal dpr, const QColor& color, double radius) {
  QSize px(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)));
  QString key =
      QString("shape|%1|%2|%3x%4").arg(static_cast<int>(s.kind)).arg(s.radius).arg(size.width()).arg(size.height());
  // A shadow drawn before is taken from the cache without drawing its mask again.
  if (QImage* hit = cache().object(fullKey(key, px, dpr, color, radius))) return *hit;
  QImage mask(px, QImage::Format_ARGB32_Premultiplied);
  mask.setDevicePixelRatio(dpr);
  mask.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the mask is read.
    QPainter mp(&mask);
    fillShape(mp, s, QRectF(0, 0, size.width(), size.height()), Qt::white);
  }
  return BlurCache::blurred(key, mask, color, radius);
}

}  // namespace

void drawShadow(QPainter& p, const Shape& s, const QRectF& r, const QColor& color, double radius, QPointF offset) {
  if (color.alpha() == 0 || r.isEmpty()) return;
  qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const double pad = std::ceil(BlurCache::reach(radius) * dpr) / dpr;
  // Along its straight edges a rectangle's shadow does not change: a long card's shadow is a
  // small one's with the middle stretched, so it costs what a small card's does.
  const double corner = std::ceil(s.radiusFor(r)) + 2 * pad + 2;
  const double sw = std::min(r.width(), 2 * corner + 2), sh = std::min(r.height(), 2 * corner + 2);
  // A capsule is drawn whole, because its radius follows its shorter side and a shrunken one could
  // curve differently.
  if (s.kind == Shape::Kind::capsule || (sw >= r.width() && sh >= r.height())) {
    p.drawImage(r.topLeft() + offset - QPointF(pad, pad), shadowImage(s, r.size(), dpr, color, radius));
    return;
  }
  // Fixes the radius found for the full rectangle. Large cards with equal corners then share one
  // cached image, whatever their sizes.
  const Shape small = s.kind == Shape::Kind::rounded ? Shape::rounded(s.radiusFor(r)) : s;
  const QImage img = shadowImage(small, QSizeF(sw, sh), dpr, color, radius);
  // Source slices in pixels, target slices in points: the two ends whole, the middle stretched.
  auto slices = [&](double full, double smallSide, int pixels) {
    // Leaves about two pixels in the middle to stretch. For a 600 wide card with corner 12, shadow
    // radius 8 and ratio 1, the small side is 82 and the image 108 pixels; pixels 53 to 55 are
    // stretched over points 53 to 573.
    const double endPt = (smallSide + 2 * pad) / 2 - 1 / dpr;
    const int endPx = static_cast<int>(std::floor(endPt * dpr));
    return std::array<std::pair<QPointF, QPointF>, 3>{
        std::pair{QPointF(0, endPx), QPointF(0, endPx / dpr)},
        std::pair{QPointF(endPx, pixels - endPx), QPointF(endPx / dpr, full + 2 * pad - endPx / dpr)},
        std::pair{QPointF(pixels - endPx, pixels), QPointF(full + 2 * pad - endPx / dpr, full + 2 * pad)}};
  };
  const auto xs = slices(r.width(), sw, img.width());
  const auto ys = slices(r.height(), sh, img.height());
  const QPointF origin = r.topLeft() + offset - QPointF(pad, pad);
  for (const auto& [sy, ty] : ys) {
    for (const auto& [sx, tx] : xs) {
      const QRectF source(sx.x(), sy.x(), sx.y() - sx.x(), sy.y() - sy.x());
      const QRectF target(origin.x() + tx.x(), origin.y() + ty.x(), tx.y() - tx.x(), ty.y() - ty.x());
      if (source.width() > 0 && source.height() > 0 && target.width() > 0 && target.height() > 0)
        p.drawImage(target, img, source);
    }
  }
}

// topLeft is where the mask itself would be drawn; the padding is subtracted here.
void drawMaskGlow(QPainter& p, const QString& key, const QImage& mask, QPointF topLeft, const QColor& color,
                  double radius, QPointF offset) {
  if (color.alpha() == 0 || mask.isNull()) return;
  QImage img = BlurCache::blurred(key, mask, color, radius);
  const qreal dpr = img.devicePixelRatio();
  const double pad = std::ceil(BlurCache::reach(radius) * dpr) / dpr;
  p.drawImage(topLeft + offset - QPointF(pad, pad), img);
}

// Steps of 45 degrees around a circle: k = 1 with width 2 gives about (1.41, 1.41).
QPointF outlineOffset(int k, double width) {
  const double a = k * M_PI / 4;
  return {std::cos(a) * width, std::sin(a) * width};
}

void drawOutlined(double width, const QColor& outline,
                  const std::function<void(QPointF offset, const QColor* tint)>& draw) {
  // The tinted copies come first so that the final untinted drawing covers their middle and leaves
  // only the rim.
  for (int k = 0; k < 8; ++k) draw(outlineOffset(k, width), &outline);
  draw(QPointF(0, 0), nullptr);
}

void drawOutlinedImage(QPainter& p, QPointF topLeft, const QImage& ink, double width, const QColor& outline) {
  // A faint fill behind the ink (a button's tint, a track) casts no outline: eight copies of it
  // would add up to a dark slab.
  QImage tinted = ink.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QRgb solid = qPremultiply(outline.rgba());
  const int cutoff = 90;
  for (int y = 0; y < tinted.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(tinted.scanLine(y));
    for (int x = 0; x < tinted.width(); ++x) {
      const int a = qAlpha(row[x]);
      // Scaling the premultiplied colour by the ink's alpha keeps soft edges soft: with opaque
      // white, alpha 128 gives 128 in every channel, while alpha 89 is dropped.
      row[x] = a < cutoff ? 0 : qRgba(qRed(solid) * a / 255, qGreen(solid) * a / 255, qBlue(solid) * a / 255,
                                      qAlpha(solid) * a / 255);
    }
  }
  drawOutlined(width, outline, [&](QPointF offset, const QColor* tint) {
    p.drawImage(topLeft + offset, tint ? tinted : ink);
  });
}

// Adds the same amount to each channel instead of scaling, so black brightens too; a negative
// amount darkens. Alpha is kept.
QColor brightened(const QColor& c, double amount) {
  auto ch = [amount](float v) { return std::clamp(v + static_cast<float>(amount), 0.0f, 1.0f); };
  return QColor::fromRgbF(ch(c.redF()), ch(c.greenF()), ch(c.blueF()), c.alphaF());
}

double springProgress(double t, double response, double damping) {
  if (t <= 0) return 0;
  if (response <= 0) return 1;
  const double w0 = 2 * M_PI / response;
  const double z = std::clamp(damping, 0.0, 1.0);
  // At full damping wd would be zero and the formula below would divide by it, so the critically
  // damped form is used.
  if (z >= 1.0) return 1 - std::exp(-w0 * t) * (1 + w0 * t);
  const double wd = w0 * std::sqrt(1 - z * z);
  // Below full damping the value passes 1 before it settles: damping 0.5 peaks at about 1.16.
  // Callers must accept values above 1.
  return 1 - std::exp(-z * w0 * t) * (std::cos(wd * t) + (z * w0 / wd) * std::sin(wd * t));
}

double springSettleTime(double response, double damping) {
  if (response <= 0) return 0;
  const double w0 = 2 * M_PI / response;
  // The time at which the decay factor exp(-damping * w0 * t) reaches one thousandth: response 0.5
  // with damping 0.8 gives about 0.69. The floor of 0.05 keeps the time finite for an undamped
  // spring.
  return std::log(1000.0) / (std::max(0.05, damping) * w0);
}

double easeInOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  // Two parabolas meet at 0.5 with equal slope: 0.25 gives 0.125 and 0.75 gives 0.875.
  return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

}  // namespace qv::style
