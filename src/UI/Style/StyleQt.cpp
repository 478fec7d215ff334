/*
 * Turns style tokens into Qt colours and fonts, and measures and draws single lines of text. A
 * font request goes through toQFont, which looks in a per-thread cache and calls makeQFont only on
 * a miss. TextRun measures and draws with the same split of the text into digits and the chunks
 * between them, so both give the same width. TextMeasures stands apart: it remembers a caller's
 * integer results for one text and font.
 */
#include "UI/Style/StyleQt.h"

#include <map>
#include <tuple>

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qv::style {

std::string stdstr(const QString& s) { return s.toStdString(); }

QColor toQColor(const Rgba& c) {
  return QColor::fromRgbF(static_cast<float>(std::clamp(c.r, 0.0, 1.0)), static_cast<float>(std::clamp(c.g, 0.0, 1.0)),
                          static_cast<float>(std::clamp(c.b, 0.0, 1.0)), static_cast<float>(std::clamp(c.a, 0.0, 1.0)));
}

QColor withAlpha(QColor c, double factor) {
  // Scales the alpha the colour already has: 0.5 with factor 0.5 gives 0.25, and a factor of 3
  // stops at 1.
  c.setAlphaF(static_cast<float>(std::clamp(c.alphaF() * factor, 0.0, 1.0)));
  return c;
}

QColor atAlpha(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

QStringList fontFamilies(FontDesign design) {
  static const QStringList fallbacks = {"Noto Sans CJK JP", "Noto Color Emoji", "DejaVu Sans"};
  QString primary;
  switch (design) {
    case FontDesign::standard: primary = "Noto Sans"; break;
    case FontDesign::rounded: primary = "Quicksand"; break;
    case FontDesign::monospaced: primary = "DejaVu Sans Mono"; break;
    case FontDesign::serif: primary = "Noto Serif"; break;
  }
  // The design's own family goes first because Qt tries the families in list order, falling back
  // for characters the earlier ones lack.
  QStringList out{primary};
  out += fallbacks;
  return out;
}

namespace {

QFont::Weight qtWeight(FontWeight w) {
  switch (w) {
    case FontWeight::ultraLight: return QFont::ExtraLight;
    case FontWeight::thin: return QFont::Thin;
    case FontWeight::light: return QFont::Light;
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    case FontWeight::black: return QFont::Black;
  }
  return QFont::Normal;
}

// Tokens are points drawn one to one on a 96-dpi logical surface.
constexpr double kPointsPerPixel = 72.0 / 96.0;

}  // namespace

namespace {

QFont makeQFont(const FontSpec& spec, double tracking) {
  QFont f;
  f.setFamilies(fontFamilies(spec.design));
  // A size of 16 becomes 12 points, which is 16 pixels at 96 dpi. Sizes below 1 count as 1, since
  // Qt refuses a point size of zero or less.
  f.setPointSizeF(std::max(1.0, spec.size) * kPointsPerPixel);
  f.setWeight(qtWeight(spec.weight));
  f.setItalic(spec.italic);
  f.setStyleHint(spec.design == FontDesign::monospaced ? QFont::Monospace
                 : spec.design == FontDesign::serif    ? QFont::Serif
                                                       : QFont::SansSerif);
  f.setHintingPreference(QFont::PreferNoHinting);
  if (tracking != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  f.setKerning(true);
  return f;
}

}  // namespace

QFont toQFont(const FontSpec& spec, double tracking) {
  // Fonts made once per thread and handed out as shared copies: a copy keeps the font engine its
  // first use resolved, where a new font looks its families up again on every measurement.
  using Key = std::tuple<int, int, double, bool, double>;
  thread_local std::map<Key, QFont> made;
  // The key holds every input makeQFont reads. A property added there must be added here too, or
  // two different specs would share one font.
  const Key key{static_cast<int>(spec.design), static_cast<int>(spec.weight), spec.size, spec.italic, tracking};
  if (auto it = made.find(key); it != made.end()) return it->second;
  // Shrink-to-fit text asks for sizes without end: keep the cache small.
  if (made.size() >= 512) made.clear();
  return made.emplace(key, makeQFont(spec, tracking)).first->second;
}

// Answers from up to eight remembered pairs. Another text or font drops them all, so `measure` may
// depend on nothing else that changes except `key`.
int TextMeasures::get(const QString& text, const QFont& font, int key, const std::function<int()>& measure) const {
  if (!valid_ || text_ != text || font_ != font) {
    text_ = text;
    font_ = font;
    valid_ = true;
    count_ = next_ = 0;
  }
  for (std::size_t i = 0; i < count_; ++i)
    if (values_[i].first == key) return values_[i].second;
  const int value = measure();
  values_[next_] = {key, value};
  // The slots form a ring: count_ stops at eight while next_ wraps, so a ninth key replaces the
  // oldest pair.
  next_ = (next_ + 1) % values_.size();
  if (count_ < values_.size()) ++count_;
  return value;
}

QString upper(const QString& s) { return s.toUpper(); }

double digitCell(const QFontMetricsF& fm) {
  double w = 0;
  for (char c = '0'; c <= '9'; ++c) w = std::max(w, fm.horizontalAdvance(QChar(c)));
  return w;
}

namespace {

bool isDigit(QChar c) { return c >= '0' && c <= '9'; }

}  // namespace

// Tabular text adds one cell per digit and the plain advance of each chunk between. With a cell of
// 8 and a colon of 3, "10:45" is 4 × 8 + 3 = 35. Chunks are measured whole, which keeps the
// kerning inside them.
double TextRun::width() const {
  QFontMetricsF fm(font);
  if (!tabular) return fm.horizontalAdvance(text);
  double cell = digitCell(fm);
  double w = 0;
  QString chunk;
  for (QChar c : text) {
    if (isDigit(c)) {
      if (!chunk.isEmpty()) {
        w += fm.horizontalAdvance(chunk);
        chunk.clear();
      }
      w += cell;
    } else {
      chunk += c;
    }
  }
  if (!chunk.isEmpty()) w += fm.horizontalAdvance(chunk);
  return w;
}

double TextRun::ascent() const { return QFontMetricsF(font).ascent(); }
double TextRun::descent() const { return QFontMetricsF(font).descent(); }

void TextRun::draw(QPainter& p, QPointF origin, const QColor& color) const {
  p.save();
  p.setFont(font);
  p.setPen(color);
  if (!tabular) {
    p.drawText(origin, text);
    p.restore();
    return;
  }
  QFontMetricsF fm(font);
  double cell = digitCell(fm);
  double x = origin.x();
  QString chunk;
  // Draws the waiting chunk at x and moves x past it. It has to run before each digit and once
  // after the loop, or text would land out of place or be lost.
  auto flush = [&] {
    if (chunk.isEmpty()) return;
    p.drawText(QPointF(x, origin.y()), chunk);
    x += fm.horizontalAdvance(chunk);
    chunk.clear();
  };
  for (QChar c : text) {
    if (isDigit(c)) {
      flush();
      double adv = fm.horizontalAdvance(c);
      // Centres a narrow digit in its cell: an advance of 6 in a cell of 8 starts 1 to the right,
      // while x still moves on by 8.
      p.drawText(QPointF(x + (cell - adv) / 2, origin.y()), QString(c));
      x += cell;
    } else {
      chunk += c;
    }
  }
  flush();
  p.restore();
}

}  // namespace qv::style
