#pragma once

// Turning style tokens into Qt values: colours, fonts (the packaged families of the four
// designs are chosen here and only here) and text runs with tabular digits and tracking.

#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QString>

#include "UI/Style/AppStyle.h"

class QPainter;

namespace qv::style {

QString qstr(std::string_view s);
std::string stdstr(const QString& s);

QColor toQColor(const Rgba& c);
inline QColor qcolor(const ColorToken& t, ColorScheme s) { return toQColor(t.resolve(s)); }

// The packaged font family of each design (installed by scripts/install-deps):
// standard Noto Sans, rounded Quicksand, monospaced DejaVu Sans Mono, serif Noto Serif,
// each followed by the CJK, emoji and DejaVu fallbacks so every script renders.
QStringList fontFamilies(FontDesign design);

// A font whose size in points equals logical pixels (tokens are points, drawn 1:1).
// `tracking` is the letter spacing in points.
QFont toQFont(const FontSpec& spec, double tracking = 0);

// One line of text in a font, with digits in cells of equal width when `tabular`.
struct TextRun {
  QString text;
  QFont font;
  bool tabular = false;

  double width() const;
  double ascent() const;
  double descent() const;
  double height() const { return ascent() + descent(); }
  // Draws with the baseline starting at `origin`.
  void draw(QPainter& p, QPointF origin, const QColor& color) const;
};

// Upper case by the Unicode default mapping, independent of the user's locale.
QString upper(const QString& s);

}  // namespace qv::style
