/*
 * Implements a wrapping status line with an icon, a settings row of label and control, and a
 * figure with a caption. The status line paints itself and uses one line-breaking routine for
 * measuring and drawing, so the height it asks for matches the text it shows. The row and the stat
 * block are assembled from child widgets whose fonts and colours are functions of the style
 * environment. Their restyle() methods handle what such functions do not cover: widths, minimum
 * heights, spacing and the kind of caption.
 */
#include "UI/Style/StatusViews.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPaintEvent>
#include <QTextLayout>

#include <cmath>

#include "UI/Style/AuroraViews.h"
#include "UI/Style/Painting.h"
#include "UI/Style/Symbols.h"
#include "UI/Style/TextMemo.h"

namespace qv::style {

// ---- status line ---------------------------------------------------------------------------

QString StatusLine::symbolFor(Tone t) {
  switch (t) {
    case Tone::ok: return "checkmark.circle.fill";
    case Tone::warn: return "exclamationmark.triangle.fill";
    case Tone::bad: return "xmark.octagon.fill";
    case Tone::info: return "info.circle";
  }
  return "info.circle";
}

// The warning tone, and in signal the bad tone, prefer a style's separate text colour and fall
// back to its general one. In signal, bad takes the live colour instead of alert.
ColorToken StatusLine::colorFor(const AppStyle& s, Tone t) {
  switch (t) {
    case Tone::ok: return s.positive;
    case Tone::warn: return s.warningTextOverride.value_or(s.warning);
    case Tone::bad:
      if (s.id == AppStyleID::signal) return s.liveTextOverride.value_or(s.live);
      return s.alert;
    case Tone::info: return s.inkSecondary;
  }
  return s.inkSecondary;
}

StatusLine::StatusLine(const QString& text, Tone tone, std::optional<QString> icon, QWidget* parent)
    : StyledWidget(parent), text_(text), tone_(tone), icon_(std::move(icon)) {
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

// A new text can change the hint as well as the picture, so both the layout and the paint are
// asked for again. The remembered sizes need no clearing here, as each query passes the text
// along.
void StatusLine::setText(const QString& t) {
  text_ = t;
  updateGeometry();
  update();
}

// The symbol's width plus a gap of 6. Measuring and painting both subtract it, so they have to
// keep using the same value.
double StatusLine::iconBox() const { return symbolWidth(font()) + 6; }

QSize StatusLine::sizeHint() const {
  QFont f = toQFont(font());
  QFontMetricsF fm(f);
  // The icon's box depends on the font alone, so the whole width is remembered with the text.
  const int width = measures_.get(text_, f, TextMeasures::naturalWidth, [&] {
    return rememberedMeasure(MeasureKind::statusLine, text_, f, -1, TextMeasures::naturalWidth,
                             [&] { return static_cast<int>(std::ceil(iconBox() + fm.horizontalAdvance(text_))); });
  });
  // The height of a single line, or of the symbol where that is taller; the height of wrapped text
  // comes from heightForWidth().
  return QSize(width, static_cast<int>(std::ceil(std::max(fm.height(), symbolWidth(font())))));
}

int StatusLine::heightForWidth(int w) const {
  const QFont f = toQFont(font());
  return measures_.get(text_, f, w, [&] {
    return rememberedMeasure(MeasureKind::statusLine, text_, f, 0, w, [&] { return wrappedHeight(f, w); });
  });
}

namespace {
// The lines of a status text beside its icon, one below the other; their height.
double layOutLines(QTextLayout& layout, double lineWidth) {
  QTextOption opt;
  opt.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(opt);
  layout.beginLayout();
  double y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width has to be set before the height is read, as it decides what the line holds; y then
    // carries the sum of the heights to the next line.
    line.setLineWidth(lineWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}
}  // namespace

int StatusLine::wrappedHeight(const QFont& f, int w) const {
  QTextLayout layout(text_, f);
  // At least 1, so a widget narrower than its icon still gives the layout a positive width. At a
  // width of 200 with an icon box of 18, the text wraps at 182; two lines of 15 make 30.
  const double h = layOutLines(layout, std::max(1.0, w - iconBox()));
  return static_cast<int>(std::ceil(std::max(h, symbolWidth(font()))));
}

void StatusLine::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  StyleEnv e = env();
  QColor c = e.color(colorFor(*e.appStyle, tone_));
  QFont f = toQFont(font());
  QFontMetricsF fm(f);
  double sw = symbolWidth(font());
  // Centred on the first line of text rather than on the widget, so the icon stays beside the
  // beginning when the text wraps.
  drawSymbol(p, stdstr(symbol()), QRectF(0, (fm.height() - sw) / 2, sw, sw), font(), c);
  const double lineWidth = std::max(1.0, width() - iconBox());
  auto layOut = [lineWidth](QTextLayout& layout) { layOutLines(layout, lineWidth); };
  p.setPen(c);
  const QPointF at(iconBox(), 0);
  // The line width enters the key in 64ths, so 100.5 becomes 6432 and nearby fractions stay
  // distinct. The colour is not in the key: it comes from the pen set above at drawing time. Long
  // texts draw only the lines touching the exposed area; the empty rectangle means no such limit.
  rememberedLayout(MeasureKind::statusLine, text_, f, 0, int(std::lround(lineWidth * 64)), 0, layOut)
      ->draw(&p, at, {}, isLongText(text_) ? QRectF(event->rect()) : QRectF());
}

// ---- field row -----------------------------------------------------------------------------

double FieldRow::defaultLabelWidth(AppStyleID id) {
  switch (id) {
    case AppStyleID::studio: return 130;
    case AppStyleID::signal: return 160;
    default: return 170;
  }
}

namespace {
// The text field or picker a row's control is, or holds first, while it has no name of its own.
QWidget* unnamedInput(QWidget* control) {
  const auto isInput = [](const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractSlider*>(w);
  };
  // An input is judged by itself and not searched: an editable combo box takes the name, not the
  // line edit inside it.
  if (isInput(control)) return control->accessibleName().isEmpty() ? control : nullptr;
  // The search ends at the first input found, even when that one already has a name, so the row's
  // label never goes to a later input.
  for (QWidget* w : control->findChildren<QWidget*>())
    if (isInput(w)) return w->accessibleName().isEmpty() ? w : nullptr;
  return nullptr;
}
}  // namespace

FieldRow::FieldRow(const QString& label, std::optional<QString> help, std::optional<double> labelWidth, QWidget* control,
                   QWidget* parent)
    : StyledBox(parent), help_(std::move(help)), labelWidth_(labelWidth), control_(control) {
  auto* row = hbox(12);
  column_ = new StyledBox();
  auto* col = column_->vbox(2);
  label_ = new TextBlock(label);
  // These functions read the style from the environment they are given, so the row need not
  // rebuild its label when the style changes.
  label_->setFont([](const StyleEnv& e) {
    return e.appStyle->id == AppStyleID::studio ? FontSpec::system(10, FontWeight::semibold)
                                                : FontSpec::system(e.appStyle->bodySize, FontWeight::semibold);
  });
  label_->setUppercase([](const StyleEnv& e) { return e.appStyle->id == AppStyleID::studio; });
  label_->setTracking([](const StyleEnv& e) { return e.appStyle->id == AppStyleID::studio ? 0.8 : 0.0; });
  label_->setColor([](const StyleEnv& e) {
    return e.color(e.appStyle->id == AppStyleID::studio ? e.appStyle->inkSecondary : e.appStyle->ink);
  });
  col->addWidget(label_);
  if (help_) {
    helpView_ = new TextBlock(*help_);
    helpView_->setFont([](const StyleEnv& e) { return FontSpec::system(std::max(e.appStyle->bodySize - 1.5, 10.0)); });
    helpView_->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
    helpView_->setMaxLines(0);
    col->addWidget(helpView_);
  }
  // With help below the label, both sides align at the top, which keeps the control level with the
  // label instead of halfway down the help.
  row->addWidget(column_, 0, help_ ? Qt::AlignTop : Qt::AlignVCenter);
  // The label is painted beside the control: a screen reader hears it as the field's name.
  if (QWidget* input = unnamedInput(control)) input->setAccessibleName(label);
  // Replaces the horizontal policy the caller gave the control, so that it takes the width beside
  // the label; its vertical policy is kept.
  control->setSizePolicy(QSizePolicy::Expanding, control->sizePolicy().verticalPolicy());
  row->addWidget(control, 1, help_ ? Qt::AlignTop : Qt::AlignVCenter);
  // A control that stops at its maximum width leaves the rest of the row empty at the end; without
  // this the row spreads the room around its items and rows of one card lose their label column.
  row->addStretch(0);
  // As tall as its wrapped lines need at its width: a fixed height would hold the row to its
  // one-line hint and cut a note or help that wraps.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// A width given to the constructor holds in every style; without one, the column follows the
// style, for example 130 in studio and 160 in signal.
double FieldRow::labelColumnWidth() const { return labelWidth_.value_or(defaultLabelWidth(st().id)); }

void FieldRow::restyle() {
  column_->setFixedWidth(static_cast<int>(labelColumnWidth()));
  setMinimumHeight(static_cast<int>(st().rowHeight - 6));
}

// ---- stat block ----------------------------------------------------------------------------

StatBlock::Figure StatBlock::figureFor(AppStyleID id) {
  switch (id) {
    case AppStyleID::signal: return {26, FontWeight::semibold, -1, false};
    case AppStyleID::native: return {26, FontWeight::bold, 0, true};
    case AppStyleID::studio: return {22, FontWeight::semibold, 0, true};
    case AppStyleID::aurora: return {24, FontWeight::semibold, -0.5, true};
    case AppStyleID::editorial: return {40, FontWeight::semibold, 0, true};
  }
  return {26, FontWeight::bold, 0, true};
}

// The caption is not made here: its widget type depends on the style, so restyle() adds it below
// the figure.
StatBlock::StatBlock(const QString& value, const QString& label, std::optional<QColor> tint, QWidget* parent)
    : StyledBox(parent), label_(label), tint_(tint) {
  vbox(3);
  figure_ = new TextBlock(value);
  figure_->setFont([](const StyleEnv& e) {
    Figure f = figureFor(e.appStyle->id);
    return e.appStyle->numeral(f.size, f.weight);
  });
  figure_->setTracking([](const StyleEnv& e) { return figureFor(e.appStyle->id).tracking; });
  figure_->setColor([tint](const StyleEnv& e) { return tint ? *tint : e.color(e.appStyle->ink); });
  figure_->setShrinkToFit(0.6);
  // A long figure must not force the block wider: its width hint is ignored, and the text may
  // shrink instead.
  figure_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // The figure glows with the accent in the aurora style.
  layout()->addWidget(new AuroraGlow(figure_, [](const StyleEnv& e) { return e.color(e.appStyle->accent); }, 15, 0.35));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Whether the digits roll is looked up at each change, so it follows the current style; in signal
// they do not.
void StatBlock::setValue(const QString& v) { figure_->setTextRolling(v, figureFor(st().id).rolls); }

void StatBlock::restyle() {
  const AppStyle& s = st();
  static_cast<QVBoxLayout*>(layout())->setSpacing(s.id == AppStyleID::editorial ? 2 : 3);
  // The caption is rebuilt only when the style itself differs. Other changes, such as the colour
  // scheme, reach it through its colour function. built_ is empty at first, so the first call
  // always builds.
  if (built_ == s.id) return;
  built_ = s.id;
  if (caption_) {
    retireWidget(caption_);
  }
  if (s.id == AppStyleID::signal || s.id == AppStyleID::aurora) {
    auto* t = new TextBlock(label_);
    t->setFont([](const StyleEnv& e) { return FontSpec::system(std::max(e.appStyle->bodySize - 1.5, 10.0)); });
    t->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
    caption_ = t;
  } else {
    // The colour passed here is only a starting value; the function set next takes it from the
    // current style instead.
    caption_ = new SectionLabel(label_, AppStyle::native().inkSecondary);
    static_cast<SectionLabel*>(caption_)->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  }
  layout()->addWidget(caption_);
  // Measured again for each style because the figure's size differs, from 22 in studio to 40 in
  // editorial.
  figure_->setMinimumHeight(figure_->sizeHint().height());
}



}  // namespace qv::style
