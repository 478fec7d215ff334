#pragma once

// Contrast measured on a picture, as a reader sees it: WCAG relative luminance and the ratio of two
// colours, the ground of a widget (its most common colour), and what a text field's text and
// placeholder and a check box's edge give against that ground. Each takes the picture of an
// ancestor `top` the widget is drawn in.

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace qv::test {

inline double relativeLuminance(const QColor& c) {
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `r` (in `top`'s coordinates) in the picture's pixels.
inline QRect pictureRect(const QImage& picture, const QRect& r) {
  const qreal dpr = picture.devicePixelRatio();
  return QRect(int(r.left() * dpr), int(r.top() * dpr), int(r.width() * dpr), int(r.height() * dpr))
      .intersected(picture.rect());
}

// The colour most pixels of `r` have.
inline QColor groundOf(const QImage& picture, const QRect& r) {
  std::map<QRgb, int> counts;
  const QRect p = pictureRect(picture, r);
  for (int y = p.top(); y <= p.bottom(); ++y)
    for (int x = p.left(); x <= p.right(); ++x) ++counts[picture.pixel(x, y) | 0xFF000000u];
  if (counts.empty()) return {};
  return QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                           return a.second < b.second;
                         })->first);
}

// The highest contrast any pixel of `r` has against `ground`: a glyph's or an edge's solid core.
inline double strongestAgainst(const QImage& picture, const QRect& r, const QColor& ground) {
  double best = 1;
  const QRect p = pictureRect(picture, r);
  for (int y = p.top(); y <= p.bottom(); ++y)
    for (int x = p.left(); x <= p.right(); ++x) best = std::max(best, contrastRatio(picture.pixelColor(x, y), ground));
  return best;
}

inline QRect rectIn(const QWidget* w, const QWidget* top, const QRect& local) {
  return QRect(w->mapTo(top, local.topLeft()), local.size());
}

// The field's text against its body, over the part of it the text takes.
inline double fieldTextContrast(const QImage& picture, const QLineEdit* field, const QWidget* top) {
  const QRect body = rectIn(field, top, field->rect());
  const QRect text = rectIn(field, top, field->rect().adjusted(2, 3, -2, -3));
  return strongestAgainst(picture, text, groundOf(picture, body));
}

// An unchecked box's edge against what lies around it: the ground of the whole control.
inline double checkBoxEdgeContrast(const QImage& picture, const QCheckBox* box, const QWidget* top) {
  QStyleOptionButton opt;
  opt.initFrom(box);
  const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
  return strongestAgainst(picture, rectIn(box, top, indicator), groundOf(picture, rectIn(box, top, box->rect())));
}

}  // namespace qv::test
