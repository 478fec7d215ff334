#pragma once

// Small drawing helpers shared by the canvas's view files.

#include <QPainterPath>
#include <QPen>

#include <algorithm>

#include "Shared/Foundation/QtText.h"
#include "Stage/StageText.h"
#include "Stage/StageViews.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleQt.h"

namespace qv::StageViews::detail {

namespace R = StageCanvasRules;
using L = StageLook;
using style::AppStyle;
using style::FontDesign;
using style::FontSpec;
using style::FontWeight;

using style::withAlpha;

inline FontSpec F(double size, FontWeight w = FontWeight::regular, FontDesign d = FontDesign::standard,
                  bool tab = false) {
  FontSpec f = FontSpec::system(size, w, d);
  f.tabularDigits = tab;
  return f;
}

inline QPainterPath rounded(const QRectF& r, double radius) {
  QPainterPath path;
  double rr = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
  if (rr <= 0) path.addRect(r);
  else path.addRoundedRect(r, rr, rr);
  return path;
}

inline QPainterPath capsule(const QRectF& r) { return rounded(r, std::min(r.width(), r.height()) / 2); }

// The band a stroke of width w drawn inside the edge of rounded(r, radius) covers: the shape
// less its inset by w (a stroke of the inset path with miter joins, filled without a stroker).
inline QPainterPath insideRing(const QRectF& r, double radius, double w) {
  const QRectF mid = r.adjusted(w / 2, w / 2, -w / 2, -w / 2);
  const double rho = std::clamp(radius - w / 2, 0.0, std::max(0.0, std::min(mid.width(), mid.height()) / 2));
  QPainterPath ring;
  ring.setFillRule(Qt::OddEvenFill);
  const double outer = rho > 0 ? rho + w / 2 : 0, inner = std::max(0.0, rho - w / 2);
  if (outer > 0) ring.addRoundedRect(r, outer, outer);
  else ring.addRect(r);
  const QRectF in = r.adjusted(w, w, -w, -w);
  if (in.width() > 0 && in.height() > 0) {
    if (inner > 0) ring.addRoundedRect(in, inner, inner);
    else ring.addRect(in);
  }
  return ring;
}

inline void strokeIn(QPainter& p, const QRectF& r, double radius, const QBrush& brush, double w) {
  if (!(w > 0)) return;
  p.fillPath(insideRing(r, radius, w), brush);
}

inline StageText::Spec spec(const std::string& text, FontSpec font, QColor color, int lines = 1, double minScale = 1,
                            double tracking = 0) {
  StageText::Spec s;
  s.text = qs(text);
  s.font = font;
  s.color = color;
  s.maxLines = lines;
  s.minScale = minScale;
  s.tracking = tracking;
  return s;
}

inline double widthOf(const StageText::Spec& s) { return StageText::measure(s, 1e6).width; }
inline double heightOf(const StageText::Spec& s, double width) { return StageText::measure(s, width).height; }
// Draws from the top at y within width; returns the height drawn.
inline double put(QPainter& p, double x, double y, double width, const StageText::Spec& s) {
  return StageText::draw(p, QRectF(x, y, width, 1e6), s).height;
}

inline bool monoLook(StageLook look) { return look == StageLook::signal || look == StageLook::aurora; }

inline std::string upperStd(const std::string& s) { return style::stdstr(style::upper(qs(s))); }

}  // namespace qv::StageViews::detail
