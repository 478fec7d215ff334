// The kit's text block and symbol view: a text laid out, fitted and painted in its environment.
#include "UI/Style/StyleEnv.h"

#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"
#include "UI/Style/TextMemo.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace qv::style {

// ---- text --------------------------------------------------------------------------------

TextBlock::TextBlock(const QString& text, QWidget* parent) : StyledWidget(parent), text_(text) {
  // The defaults are functions rather than values, so body size and ink are read from the
  // environment at each measurement or paint and follow it when it changes.
  fontFn_ = [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); };
  colorFn_ = [](const StyleEnv& e) { return e.color(e.appStyle->ink); };
  upperFn_ = [](const StyleEnv&) { return false; };
  trackFn_ = [](const StyleEnv&) { return 0.0; };
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setPaintedText(this, text_);
}

void TextBlock::setText(const QString& t) {
  text_ = t;
  setPaintedText(this, text_);
  updateGeometry();
  update();
}
// An unchanged text returns before the spring is touched, so setting the same figure again neither
// restarts nor cuts short a roll under way.
void TextBlock::setTextRolling(const QString& t, bool roll) {
  if (t == text_) return;
  if (roll && animationsEnabled() && maxLines_ == 1) {
    // Taken before setText at the end overwrites text_; paintEvent draws it as the outgoing
    // figure.
    previous_ = text_;
    if (!roll_) roll_ = std::make_unique<SpringValue>(this, 0.35, 1.0);
    // Back to 0 without animation first, then animated to 1: a change that arrives in the middle
    // of a roll starts a full new one.
    roll_->setTarget(0.0, false);
    roll_->setTarget(1.0, true);
  } else {
    previous_.clear();
    // Ends a roll still under way, which would otherwise go on with an empty outgoing text.
    if (roll_) roll_->setTarget(1.0, false);
  }
  setText(t);
}

// A spring only approaches its target, so 0.999 counts as arrived. roll_ stays null until the
// first animated change.
bool TextBlock::rolling() const { return roll_ && roll_->value() < 0.999; }

void TextBlock::setFont(FontFn f) {
  fontFn_ = std::move(f);
  updateGeometry();
  update();
}
void TextBlock::setColor(ColorFn c) {
  colorFn_ = std::move(c);
  update();
}
void TextBlock::setUppercase(FlagFn u) {
  upperFn_ = std::move(u);
  updateGeometry();
}
void TextBlock::setTracking(NumFn t) {
  trackFn_ = std::move(t);
  updateGeometry();
}
void TextBlock::setMaxLines(int n) {
  maxLines_ = n;
  // The remembered measures are looked up by text, font and width, not by line limit, so heights
  // taken under the old limit must go.
  measures_ = {};
  QSizePolicy sp = sizePolicy();
  // Wrapping text takes the height its width needs.
  sp.setVerticalPolicy(n == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
  // Any limit but 1 wraps, and 0 means no limit at all.
  sp.setHeightForWidth(n != 1);
  setSizePolicy(sp);
  updateGeometry();
}
void TextBlock::setTabular(bool on) {
  tabular_ = on;
  measures_ = {};
}
void TextBlock::setAlignment(Qt::Alignment a) {
  align_ = a;
  update();
}
// A scale of 1.0 or more turns shrinking off. With 0.8, a 20 point text may go down to 16 points
// before it is elided.
void TextBlock::setShrinkToFit(double minScale) { minScale_ = minScale; }

QString TextBlock::shownText() const {
  StyleEnv e = env();
  return upperFn_(e) ? upper(text_) : text_;
}

void TextBlock::setStrikeOut(bool on) {
  if (strikeOut_ == on) return;
  strikeOut_ = on;
  update();
}

void TextBlock::setElideMode(Qt::TextElideMode mode) {
  if (elide_ == mode) return;
  elide_ = mode;
  update();
}

QFont TextBlock::qfont() const {
  StyleEnv e = env();
  QFont f = toQFont(fontFn_(e), trackFn_(e));
  f.setStrikeOut(strikeOut_);
  return f;
}

QColor TextBlock::currentColor() const { return colorFn_(env()); }

double TextBlock::baseline() const { return QFontMetricsF(qfont()).ascent(); }

namespace {
// QTextLayout breaks lines only at U+2028: a text's own newlines start new lines too.
QString withLineBreaks(QString text) {
  text.replace(QChar('\n'), QChar::LineSeparator);
  return text;
}
// Declared ahead because heightForWidth calls it, while its definition further down needs
// layOutBlock.
int wrappedHeight(const QString& s, const QFont& f, const QFontMetricsF& fm, int w, int maxLines);
}  // namespace

QSize TextBlock::sizeHint() const {
  QFont f = qfont();
  QFontMetricsF fm(f);
  const QString s = shownText();
  const bool tabular = tabular_ || fontSpec().tabularDigits;
  // heightForWidth uses the same store with real widths as keys. Adding 1 for tabular digits keeps
  // the widths of the two digit styles apart.
  const int key = TextMeasures::naturalWidth + (tabular ? 1 : 0);
  const int w = measures_.get(s, f, key, [&] {
    return rememberedMeasure(MeasureKind::textBlock, s, f, -1, key,
                             [&] { return static_cast<int>(std::ceil(TextRun{s, f, tabular}.width())); });
  });
  // One spare point, so a wrapping layout at exactly this width never breaks the line.
  return QSize(w + (maxLines_ == 1 ? 0 : 1), static_cast<int>(std::ceil(fm.height())));
}

QSize TextBlock::minimumSizeHint() const {
  QFontMetricsF fm(qfont());
  // A line may shrink to three characters (then it elides), but never needs more than its own
  // width: a short figure in a fixed box would otherwise stand apart from its neighbour.
  if (maxLines_ == 1 && minScale_ >= 1.0)
    return QSize(std::min(static_cast<int>(fm.averageCharWidth() * 3), sizeHint().width()), static_cast<int>(std::ceil(fm.height())));
  // A wrapping or shrinkable block sets no least width, but still asks for the height of one line.
  return QSize(0, static_cast<int>(std::ceil(fm.height())));
}

int TextBlock::heightForWidth(int w) const {
  QFont f = qfont();
  QFontMetricsF fm(f);
  if (maxLines_ == 1) return static_cast<int>(std::ceil(fm.height()));
  const QString s = shownText();
  return measures_.get(s, f, w, [&] {
    return rememberedMeasure(MeasureKind::textBlock, s, f, maxLines_, w,
                             [&] { return wrappedHeight(s, f, fm, w, maxLines_); });
  });
}

namespace {
// The lines of a wrapping text block, one below the other; their height.
double layOutBlock(QTextLayout& layout, int w, int maxLines, Qt::Alignment align) {
  QTextOption opt;
  // A word longer than the line is broken inside the word instead of running past the edge.
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  opt.setAlignment(align);
  layout.setTextOption(opt);
  layout.beginLayout();
  double y = 0;
  int lines = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // Keeps the line width positive for a block that has no width yet.
    line.setLineWidth(std::max(1, w));
    line.setPosition(QPointF(0, y));
    y += line.height();
    // Text beyond the limit gets no line, so it is neither counted in the height nor drawn, and no
    // ellipsis marks the cut.
    if (maxLines > 0 && ++lines >= maxLines) break;
  }
  layout.endLayout();
  return y;
}

int wrappedHeight(const QString& s, const QFont& f, const QFontMetricsF& fm, int w, int maxLines) {
  QTextLayout layout(withLineBreaks(s), f);
  const double h = layOutBlock(layout, w, maxLines, {});
  // Never less than one line of the font, rounded up to whole points.
  return static_cast<int>(std::ceil(std::max(h, fm.height())));
}
}  // namespace

double TextBlock::lineScale(double naturalWidth, double lineHeight) const {
  // A block that may shrink does so to the width it has, and to the height a crowded column
  // leaves it, rather than be cut.
  const bool wide = naturalWidth > width();
  // Half a point of slack: a 20 point line in a height of 19.5 is not yet too tall.
  const bool tall = lineHeight > height() + 0.5;
  if (minScale_ >= 1.0 || (!wide && !tall)) return 1.0;
  double scale = 1.0;
  if (wide) {
    const bool tabular = tabular_ || fontSpec().tabularDigits;
    const QString s = shownText();
    // The width is measured again at each scale tried rather than multiplied out; full size reuses
    // the width the caller already has.
    scale = measuredShrinkScale(width() + 0.5, minScale_, [&](double k) {
      return k >= 1.0 ? naturalWidth : TextRun{s, scaledFont(k), tabular}.width();
    });
  }
  // The tighter of the two limits wins, but not below minScale_. With minScale_ 0.7 and a 20 point
  // line, a height of 15 gives 0.75, while a height of 12 gives 0.7 instead of 0.6.
  if (tall) scale = std::min(scale, std::max(minScale_, height() / lineHeight));
  return scale;
}

QFont TextBlock::scaledFont(double scale) const {
  FontSpec spec = fontSpec();
  spec.size *= scale;
  // Letter spacing shrinks with the size, so the text keeps its proportions. The font is built
  // anew from the spec, so the strike-out has to be set again.
  QFont f = toQFont(spec, trackFn_(env()) * scale);
  f.setStrikeOut(strikeOut_);
  return f;
}

bool TextBlock::shownWhole() const {
  QFont f = qfont();
  const QString s = shownText();
  if (maxLines_ != 1) {
    QFontMetricsF fm(f);
    // Compares the height under the line limit with the unlimited one. With 20 point lines and a
    // limit of 2, a text needing three lines gives 40 against 60, so it is not whole.
    const int shown = heightForWidth(width());
    return shown <= height() + 1 && (maxLines_ == 0 || wrappedHeight(s, f, fm, width(), 0) <= shown + 1);
  }
  const bool tabular = tabular_ || fontSpec().tabularDigits;
  double w = rememberedWidth(s, f, tabular);
  if (const double scale = lineScale(w, QFontMetricsF(f).height()); scale < 1.0) {
    f = scaledFont(scale);
    w = TextRun{s, f, tabular}.width();
  }
  return w <= width() + 0.5 && QFontMetricsF(f).height() <= height() + 1;
}

// Follows the same shrink and elide steps as paintEvent, so a change to one belongs in the other.
// A wrapping block returns its full text, even where the line limit cuts the drawing.
QString TextBlock::drawnLine() const {
  const QString s = shownText();
  if (maxLines_ != 1) return s;
  QFont f = qfont();
  const bool tabular = tabular_ || fontSpec().tabularDigits;
  double w = rememberedWidth(s, f, tabular);
  if (const double scale = lineScale(w, QFontMetricsF(f).height()); scale < 1.0) {
    f = scaledFont(scale);
    w = TextRun{s, f, tabular}.width();
  }
  return w > width() + 0.5 ? QFontMetricsF(f).elidedText(s, elide_, width()) : s;
}

void TextBlock::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QFont f = qfont();
  QColor color = currentColor();
  QString s = shownText();
  QFontMetricsF fm(f);
  if (maxLines_ == 1) {
    const bool tabular = tabular_ || fontSpec().tabularDigits;
    TextRun run{s, f, tabular};
    double w = rememberedWidth(s, f, tabular);
    if (const double scale = lineScale(w, fm.height()); scale < 1.0) {
      f = scaledFont(scale);
      fm = QFontMetricsF(f);
      // The run holds its own copy of the font, so it needs the scaled one too; otherwise it would
      // be measured and drawn at full size.
      run.font = f;
      w = run.width();
    }
    // Shrinking stops at minScale_, so a line can still be too wide here and is then elided at the
    // reduced size.
    if (w > width() + 0.5) {
      run.text = fm.elidedText(s, elide_, width());
      w = run.width();
    }
    double x = 0;
    // Uses the width after shrinking and eliding. For a 60 point text in a 100 point block, x is
    // 20 when centred and 40 when right-aligned.
    if (align_ & Qt::AlignHCenter) x = (width() - w) / 2;
    if (align_ & Qt::AlignRight) x = width() - w;
    // y is the baseline, not the top. A 20 point line with an ascent of 15 in a height of 30 gives
    // 5 + 15 = 20.
    double y = (height() - fm.height()) / 2 + fm.ascent();
    if (align_ & Qt::AlignTop) y = fm.ascent();
    if (rolling()) {
      // The old figure rolls up and out while the new one rolls in from below.
      const double t = std::clamp(roll_->value(), 0.0, 1.0);
      // Both figures travel up to a full line height, and the clip hides whatever leaves the
      // block.
      p.setClipRect(rect());
      // The copy takes over the new text's font, scale and left edge; only the string differs.
      TextRun old = run;
      old.text = upperFn_(env()) ? upper(previous_) : previous_;
      QColor oc = color, nc = color;
      // At t = 0.25 the old figure is a quarter line up at 75% of the colour's opacity, and the
      // new one three quarters of a line below at 25%.
      oc.setAlphaF(static_cast<float>(color.alphaF() * (1 - t)));
      nc.setAlphaF(static_cast<float>(color.alphaF() * t));
      old.draw(p, QPointF(x, y - fm.height() * t), oc);
      run.draw(p, QPointF(x, y + fm.height() * (1 - t)), nc);
      return;
    }
    run.draw(p, QPointF(x, y), color);
    return;
  }
  const int w = width();
  const int lines = maxLines_;
  // Lines are stacked from the top, so only the horizontal part of the alignment matters to the
  // layout.
  const Qt::Alignment align = align_ & Qt::AlignHorizontal_Mask;
  auto layOut = [&](QTextLayout& layout) { layOutBlock(layout, w, lines, align); };
  // The colour reaches the text through the pen and is no part of the remembered layout, so a
  // colour change needs no new one.
  p.setPen(color);
  // Laid out once for this text, font and width: repaints and rebuilt views draw the same lines.
  rememberedLayout(MeasureKind::textBlock, withLineBreaks(s), f, lines, w, int(align), layOut)
      ->draw(&p, QPointF(0, 0), {}, isLongText(s) ? QRectF(event->rect()) : QRectF());
}

// ---- symbol ------------------------------------------------------------------------------

SymbolView::SymbolView(const QString& name, TextBlock::FontFn font, TextBlock::ColorFn color, QWidget* parent)
    : StyledWidget(parent), name_(name), font_(std::move(font)), color_(std::move(color)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setName(const QString& n) {
  name_ = n;
  // A repaint is enough, since the size depends on the font and box width, not on the name.
  update();
}

QSize SymbolView::sizeHint() const {
  FontSpec f = font_(env());
  // A box width above 0 replaces the symbol's own width; the height still follows the font size.
  double w = boxWidth_ > 0 ? boxWidth_ : symbolWidth(f);
  return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(symbolWidth(f))));
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawSymbol(p, stdstr(name_), QRectF(rect()), font_(env()), color_(env()));
}

}  // namespace qv::style
