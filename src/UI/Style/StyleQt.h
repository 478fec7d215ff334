#pragma once

// Turning style tokens into Qt values: colours, fonts (the packaged families of the four
// designs are chosen here and only here) and text runs with tabular digits and tracking.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QString>

#include "Shared/Foundation/QtText.h"
#include "UI/Style/AppStyle.h"

class QFontMetricsF;
class QPainter;

namespace qv::style {

std::string stdstr(const QString& s);

QColor toQColor(const Rgba& c);
inline QColor qcolor(const ColorToken& t, ColorScheme s) { return toQColor(t.resolve(s)); }
// The colour with its opacity multiplied by `factor`, kept within 0 to 1.
QColor withAlpha(QColor c, double factor);
// The colour at opacity `opacity`.
QColor atAlpha(QColor c, double opacity);

// The packaged font family of each design (installed by scripts/install-deps):
// standard Noto Sans, rounded Quicksand, monospaced DejaVu Sans Mono, serif Noto Serif,
// each followed by the CJK, emoji and DejaVu fallbacks so every script renders.
QStringList fontFamilies(FontDesign design);

// A font whose size in points equals logical pixels (tokens are points, drawn 1:1).
// `tracking` is the letter spacing in points.
QFont toQFont(const FontSpec& spec, double tracking = 0);

// The cell a digit takes in tabular text: the advance of the font's widest digit.
double digitCell(const QFontMetricsF& fm);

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

// The sizes a widget measured for one text in one font, by width. Layouts ask a widget for its
// height at the same few widths many times while they settle, and each answer shapes the whole
// text again; this keeps the answers until the text or the font changes.
class TextMeasures {
 public:
  // The value for `key` (a width, or one of the keys below), measured only when not known yet.
  int get(const QString& text, const QFont& font, int key, const std::function<int()>& measure) const;
  static constexpr int naturalWidth = -1000000;

 private:
  mutable QString text_;
  mutable QFont font_;
  mutable bool valid_ = false;
  mutable std::array<std::pair<int, int>, 8> values_{};
  mutable std::size_t count_ = 0, next_ = 0;
};

// Upper case by the Unicode default mapping, independent of the user's locale.
QString upper(const QString& s);

}  // namespace qv::style
