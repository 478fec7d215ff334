#pragma once

// Drawing helpers shared by every building block: shapes, inner strokes, stacked blurred
// shadows and glows through one cached blur, and the one easing function of the kit.

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace qv::style {

// A control or surface outline.
struct Shape {
  enum class Kind { rect, rounded, capsule };
  Kind kind = Kind::rect;
  double radius = 0;

  static Shape rect() { return {Kind::rect, 0}; }
  static Shape rounded(double r) { return r <= 0 ? rect() : Shape{Kind::rounded, r}; }
  static Shape capsule() { return {Kind::capsule, 0}; }

  double radiusFor(const QRectF& r) const;
  QPainterPath path(const QRectF& r) const;
  bool operator==(const Shape&) const = default;
};

void fillShape(QPainter& p, const Shape& s, const QRectF& r, const QBrush& brush);
// A stroke drawn inside the shape's edge (inset by half the line width).
void strokeInside(QPainter& p, const Shape& s, const QRectF& r, const QBrush& brush, double width = 1.0);
// A stroke centred on the shape's edge.
void strokeOn(QPainter& p, const Shape& s, const QRectF& r, const QBrush& brush, double width = 1.0);

QBrush verticalGradient(const QRectF& r, const QColor& top, const QColor& bottom);
QBrush horizontalGradient(const QRectF& r, const QGradientStops& stops);
// A linear gradient between two unit points of `r`.
QBrush unitGradient(const QRectF& r, QPointF from, QPointF to, const QGradientStops& stops);

// Blurred copies of alpha masks, cached by key: every shadow and glow goes through here.
class BlurCache {
 public:
  // A blurred, tinted copy of `mask` (alpha used), padded by the blur's reach on every side.
  // `key` names the mask's content; the same key, colour and radius reuse the cached image.
  static QImage blurred(const QString& key, const QImage& mask, const QColor& color, double radius);
  // How far a blur of `radius` reaches beyond its mask.
  static int reach(double radius);
  static void clear();
  static int entries();
};

// The kit's blur in place over an alpha plane of w × h (three box passes, Gaussian sigma).
void blurAlpha(std::vector<float>& alpha, int w, int h, double sigma);

// A drop shadow of `shape` over `r`, with blur `radius` and `offset`; clear colours draw nothing.
void drawShadow(QPainter& p, const Shape& s, const QRectF& r, const QColor& color, double radius,
                QPointF offset = {});
// A glow of arbitrary drawn content: `mask` is the content rendered at `topLeft` in logical points.
void drawMaskGlow(QPainter& p, const QString& key, const QImage& mask, QPointF topLeft, const QColor& color,
                  double radius, QPointF offset = {});

// The k-th (0 to 7) place of an outline copy, `width` away at k times 45 degrees from the right.
QPointF outlineOffset(int k, double width);
// A solid outline around drawn content: `draw(offset, tint)` paints the content moved by `offset`,
// all in `tint` when one is given, else in its own colours. It is drawn eight times in `outline`,
// `width` away at every 45 degrees starting to the right (y downwards), then itself on top.
void drawOutlined(double width, const QColor& outline,
                  const std::function<void(QPointF offset, const QColor* tint)>& draw);
// The outline of whatever `ink` holds (drawn content on a transparent image), placed at `topLeft`;
// only what covers at least about a third of a pixel casts it.
void drawOutlinedImage(QPainter& p, QPointF topLeft, const QImage& ink, double width, const QColor& outline);

// Brightness shift of a colour by `amount` (-1...1), as a press feedback.
QColor brightened(const QColor& c, double amount);

// The spring of the kit's state changes: progress from 0 to 1 after `t` seconds for a spring
// with the given response (seconds) and damping fraction.
double springProgress(double t, double response, double damping);
// The time after which the spring is within 0.1% of its target.
double springSettleTime(double response, double damping);
// Ease-in-out (the looping animations).
double easeInOut(double t);

}  // namespace qv::style
