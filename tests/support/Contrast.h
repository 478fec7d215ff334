#pragma once

// Contrast measured on a picture, as a reader sees it: WCAG relative luminance and the ratio of two
// colours, the ground of a widget (its most common colour), and what a text field's text and
// placeholder and a check box's edge give against that ground. Each takes the picture of an
// ancestor `top` the widget is drawn in.

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "UI/Style/Buttons.h"
#include "UI/Style/Legible.h"
#include "UI/Style/StyleEnv.h"
#include "support/TextFit.h"

namespace qv::test {

inline double relativeLuminance(const QColor& c) {
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The relative luminance of an opaque picture pixel, from a table of its 8-bit channels (the
// checks read every pixel of every text, so no power is taken per pixel).
inline double pixelLuminance(QRgb px) {
  static const std::array<double, 256> lin = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double v = i / 255.0;
      t[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return 0.2126 * lin[qRed(px)] + 0.7152 * lin[qGreen(px)] + 0.0722 * lin[qBlue(px)];
}

// `r` (in `top`'s coordinates) in the picture's pixels.
inline QRect pictureRect(const QImage& picture, const QRect& r) {
  const qreal dpr = picture.devicePixelRatio();
  return QRect(int(r.left() * dpr), int(r.top() * dpr), int(r.width() * dpr), int(r.height() * dpr))
      .intersected(picture.rect());
}

// The colour most pixels of `r` have.
inline QColor groundOf(const QImage& picture, const QRect& r) {
  const QRect p = pictureRect(picture, r);
  if (p.isEmpty()) return {};
  // Counted in an open-addressed table of raw arrays: the checks count every pixel of every text
  // in the unoptimised test build, where the standard containers cost most of the suite's time.
  const std::size_t n = std::size_t(p.width()) * std::size_t(p.height());
  std::size_t cap = 64;
  while (cap < 2 * n) cap *= 2;
  // Kept between calls (the main thread's checks only), so the table is not mapped afresh each time.
  static std::vector<QRgb> keyStore;
  static std::vector<int> countStore;
  if (keyStore.size() < cap) keyStore.resize(cap), countStore.resize(cap);
  QRgb* keys = keyStore.data();
  int* counts = countStore.data();
  std::fill(keys, keys + cap, 0u);
  std::fill(counts, counts + cap, 0);
  const std::size_t mask = cap - 1;
  QRgb best = 0;
  int bestCount = 0;
  for (int y = p.top(); y <= p.bottom(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = p.left(); x <= p.right(); ++x) {
      const QRgb px = (picture.depth() == 32 ? row[x] : picture.pixel(x, y)) | 0xFF000000u;
      std::size_t i = (px * 2654435761u) & mask;
      while (keys[i] != 0 && keys[i] != px) i = (i + 1) & mask;
      keys[i] = px;
      // On a tie the lowest colour value wins, whatever order the pixels come in.
      if (++counts[i] > bestCount || (counts[i] == bestCount && px < best)) best = px, bestCount = counts[i];
    }
  }
  return QColor::fromRgb(best);
}

// The mean colour of the edge of `r`: what a text is drawn on where that is a gradient (the most
// common colour of a gradient row may be the text's own).
inline QColor edgeMeanOf(const QImage& picture, const QRect& r) {
  const QRect p = pictureRect(picture, r);
  double red = 0, green = 0, blue = 0;
  int n = 0;
  const auto add = [&](int x, int y) {
    const QColor c = picture.pixelColor(x, y);
    red += c.redF(), green += c.greenF(), blue += c.blueF(), ++n;
  };
  for (int x = p.left(); x <= p.right(); ++x) add(x, p.top()), add(x, p.bottom());
  for (int y = p.top() + 1; y < p.bottom(); ++y) add(p.left(), y), add(p.right(), y);
  if (n == 0) return {};
  return QColor::fromRgbF(float(red / n), float(green / n), float(blue / n));
}

// The highest contrast any pixel of `r` has against `ground`: a glyph's or an edge's solid core.
inline double strongestAgainst(const QImage& picture, const QRect& r, const QColor& ground) {
  const QRect p = pictureRect(picture, r);
  const double lg = relativeLuminance(ground);
  // The strongest pixel is the lightest or the darkest one.
  double lo = lg, hi = lg;
  for (int y = p.top(); y <= p.bottom(); ++y)
    for (int x = p.left(); x <= p.right(); ++x) {
      QRgb px = picture.pixel(x, y);
      if (qAlpha(px) != 255) px = picture.pixelColor(x, y).rgb();  // its colour, whatever its format
      const double l = pixelLuminance(px);
      lo = std::min(lo, l), hi = std::max(hi, l);
    }
  return std::max((hi + 0.05) / (lg + 0.05), (lg + 0.05) / (lo + 0.05));
}

inline QRect rectIn(const QWidget* w, const QWidget* top, const QRect& local) {
  return QRect(w->mapTo(top, local.topLeft()), local.size());
}

// The four strips of `r` (in `top`'s coordinates) `width` points deep along its edges.
inline std::vector<QRect> edgeStrips(const QRect& r, int width) {
  return {QRect(r.left(), r.top(), r.width(), width), QRect(r.left(), r.bottom() - width + 1, r.width(), width),
          QRect(r.left(), r.top(), width, r.height()), QRect(r.right() - width + 1, r.top(), width, r.height())};
}

// A mark drawn as a rim around what it shows (a colour well, `rim` points deep): its outer ring
// against what lies around it, the ground of a band just outside it.
inline std::pair<double, QColor> rimContrast(const QImage& picture, const QRect& r, int rim) {
  std::map<QRgb, int> counts;
  for (const QRect& strip : edgeStrips(r.adjusted(-3, -3, 3, 3), 3)) {
    const QRect p = pictureRect(picture, strip);
    for (int y = p.top(); y <= p.bottom(); ++y)
      for (int x = p.left(); x <= p.right(); ++x) ++counts[picture.pixel(x, y) | 0xFF000000u];
  }
  if (counts.empty()) return {0, {}};
  const QColor around = QColor::fromRgb(
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
  double best = 1;
  // Inside the rim only, never the swatch it holds.
  for (const QRect& strip : edgeStrips(r, std::max(1, rim - 1)))
    best = std::max(best, strongestAgainst(picture, strip, around));
  return {best, around};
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

// The text a plain or rich text editor holds; empty for any other widget.
inline QString editorText(const QWidget* w) {
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return plain->toPlainText();
  if (auto* rich = qobject_cast<const QTextEdit*>(w)) return rich->toPlainText();
  return {};
}

// The texts and marks under `root` that do not stand out from what they are drawn on, as `picture`
// (of `top`) shows them: a text (a text editor's too) under 4.5:1 against its ground, a symbol or an icon-only button
// under 3:1. A text block is measured by its own colour over the ground (a flag or a symbol
// beside the words would hide faint words), unless it is outlined; the rest by their strongest pixel. Only enabled
// widgets the picture shows whole; a control that is off is not read. A text a widget paints
// itself and, with `kitButtons`, a kit button that draws its own symbol or word are measured by
// their strongest pixel; a mark that says it is read by its rim (`qvMarkRim`, its depth in
// points), by its rim against what lies around it. One line a widget, with the ratio found.
inline std::vector<std::string> faintMarks(const QImage& picture, QWidget* top, QWidget* root, bool kitButtons = false) {
  std::vector<std::string> out;
  for (QWidget* w : drawnWidgets(root)) {
    if (!w->isEnabled() || w->visibleRegion().boundingRect() != w->rect() || w->width() < 3 || w->height() < 3) continue;
    double need = 0;
    QString what;
    std::optional<QColor> ink;
    if (const int rim = w->property("qvMarkRim").toInt(); rim > 0) {
      // Read by its rim: what it shows inside may be any colour, the card's own too.
      const auto [c, around] = rimContrast(picture, rectIn(w, top, w->rect()), rim);
      if (around.isValid() && c < 3)
        out.push_back(describe(w, "rim") + " " + std::to_string(c).substr(0, 4) + ":1 on " + around.name().toStdString());
      continue;
    }
    if (auto* t = qobject_cast<style::TextBlock*>(w)) {
      // An outlined text reads by its outline where its own colour does not stand out.
      if (!t->text().trimmed().isEmpty()) need = 4.5, what = t->shownText();
      if (need > 0 && !style::styleEnv(t).outlinedInk) ink = t->currentColor();
    } else if (auto* tool = qobject_cast<QToolButton*>(w);
               tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) {
      need = 3, what = "icon";
    } else if (const QString shown = editorText(w); !shown.trimmed().isEmpty()) {
      // A text editor is read where its text is drawn, its viewport: its strongest ink over the ground.
      const QWidget* port = static_cast<QAbstractScrollArea*>(w)->viewport();
      const QRect r = rectIn(port, top, port->rect());
      const QColor ground = groundOf(picture, r);
      if (const double c = strongestAgainst(picture, r, ground); ground.isValid() && c < 4.5)
        out.push_back(describe(w, shown.left(40)) + " " + std::to_string(c).substr(0, 4) + ":1 on " +
                      ground.name().toStdString());
      continue;
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      if (!l->text().trimmed().isEmpty()) need = 4.5, what = l->text();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (!b->text().trimmed().isEmpty()) need = 4.5, what = b->text();
    } else if (dynamic_cast<style::SymbolView*>(w)) {
      need = 3, what = "symbol";
    } else if (w->property("qvPaintedText").toBool() && !w->accessibleName().trimmed().isEmpty()) {
      // A text the widget paints itself (a panel's text, a result bar's figures).
      need = 4.5, what = w->accessibleName();
    } else if (const auto kids = w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
               kitButtons && qobject_cast<style::StyledButton*>(w) && !qobject_cast<style::PillButton*>(w) &&
               std::none_of(kids.begin(), kids.end(), [w](QWidget* k) { return k->isVisibleTo(w); })) {
      // A button of the kit that paints its own symbol or word and holds no text of its own.
      need = 3, what = "button";
    }
    if (need == 0) continue;
    const QRect r = rectIn(w, top, w->rect());
    const QColor ground = ink ? edgeMeanOf(picture, r) : groundOf(picture, r);
    if (!ground.isValid()) continue;
    if (const double c = ink ? contrastRatio(style::over(*ink, ground), ground) : strongestAgainst(picture, r, ground);
        c < need)
      out.push_back(describe(w, what.left(40)) + " " + std::to_string(c).substr(0, 4) + ":1 on " +
                    ground.name().toStdString());
  }
  return out;
}

}  // namespace qv::test
