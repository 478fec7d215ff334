/*
 * Draws the kit's text entry wells and outlined text, and sizes a pop-up picker to its longest
 * entry. Each field widget lays out a real QLineEdit inside itself: restyling sets margins,
 * palette and font from the current style, and painting draws the well on which the bare edit
 * sits. The edit's focus events are watched because the focus mark is drawn by the well, not by
 * the edit. Outlined text goes through one drawing routine for both the visible text and the mask
 * of its shadow.
 */
#include "UI/Style/Fields.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <cmath>

#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/KitPainters.h"
#include "UI/Style/Painting.h"
#include "UI/Style/Symbols.h"

namespace qv::style {

namespace {

// Placeholders take the secondary ink: the tertiary one is under 4.5:1 on the fields of the dark
// styles, and a placeholder is text to read.
void makePlain(QLineEdit* e, const QColor& ink, const QColor& placeholder) {
  e->setFrame(false);
  e->setAttribute(Qt::WA_TranslucentBackground);
  e->setAutoFillBackground(false);
  // Starts from the edit's present palette, so the roles not set here keep their colours. Base has
  // to be transparent, or the edit would fill its own rectangle over the well painted by its
  // parent.
  QPalette pal = e->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, ink);
  pal.setColor(QPalette::PlaceholderText, placeholder);
  e->setPalette(pal);
  e->setTextMargins(0, 0, 0, 0);
}

// A drawn well shows its field's focus: it repaints as the field gains and loses it.
class RepaintOnFocus final : public QObject {
 public:
  RepaintOnFocus(QWidget* well, QWidget* field) : QObject(well), well_(well) { field->installEventFilter(this); }

 protected:
  // update() only schedules a paint, so the edit has handled the event by the time the well reads
  // its focus. Returning false lets the event go on to the edit.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) well_->update();
    return false;
  }

 private:
  QWidget* well_;
};

// The focus mark on a drawn well while its field has the keyboard.
void paintWellFocus(QPainter& p, const QRectF& r, const StyleEnv& e, const QWidget* field) {
  if (!focusedByKeyboard(field)) return;
  const AppStyle& s = *e.appStyle;
  // Signal gets a square mark; the other styles round it one unit more than their control radius,
  // so 8 becomes 9.
  paintFocusMark(p, r, s.id == AppStyleID::signal ? 0 : s.radiusControl + 1, e.color(s.accent), e.color(s.onAccent));
}

}  // namespace

int FittingCombo::widestEntry() const {
  const QFontMetrics fm(font());
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
  return widest;
}

int FittingCombo::textRoomAt(int width) const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // The base class's hint has to be named here: the override would come back through fitted() to
  // this method without end.
  opt.rect = QRect(0, 0, width, std::max(height(), QComboBox::sizeHint().height()));
  // The label is drawn a pixel in from each side of the edit field.
  return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width() - 2;
}

// Adds just the missing text width and never narrows the base. If the widest entry takes 120 and a
// base of 130 leaves 100 for text, 20 is missing and the result is 150. This relies on the arrow
// and frame taking the same width at both sizes.
QSize FittingCombo::fitted(QSize base) const {
  const int short_ = widestEntry() - textRoomAt(base.width());
  if (short_ > 0) base.rwidth() += short_;
  return base;
}

QSize FittingCombo::sizeHint() const { return fitted(QComboBox::sizeHint()); }

QSize FittingCombo::minimumSizeHint() const {
  // Only a picker sized to its contents grows its minimum; the default minimum stays small.
  if (sizeAdjustPolicy() != QComboBox::AdjustToContents) return QComboBox::minimumSizeHint();
  return fitted(QComboBox::minimumSizeHint());
}

BigField::BigField(const QString& placeholder, const QString& text, std::optional<QString> icon, bool mono, QWidget* parent)
    : StyledBox(parent), edit_(new QLineEdit(text)), mono_(mono) {
  auto* l = hbox(8);
  if (icon) {
    icon_ = new SymbolView(
        *icon, [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize - 1); },
        [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
    l->addWidget(icon_);
  }
  edit_->setPlaceholderText(placeholder);
  // Adding the edit to the layout makes it a child of this widget, which then owns it; the stretch
  // gives it the width the symbol leaves.
  l->addWidget(edit_, 1);
  new RepaintOnFocus(this, edit_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double BigField::minHeightFor(AppStyleID id) {
  switch (id) {
    case AppStyleID::signal:
    case AppStyleID::native: return 30;
    case AppStyleID::studio: return 26;
    case AppStyleID::aurora: return 32;
    case AppStyleID::editorial: return 36;
  }
  return 30;
}

FontSpec BigField::fieldFont() const {
  const AppStyle& s = st();
  // Mono is decided first, so a monospaced field stays at the body size in editorial too.
  if (mono_) return FontSpec::system(s.bodySize, FontWeight::medium, FontDesign::monospaced);
  return FontSpec::system(s.id == AppStyleID::editorial ? s.bodySize + 1 : s.bodySize);
}

void BigField::restyle() {
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  double pad = paddingFor(s.id);
  layout()->setContentsMargins(static_cast<int>(pad), 0, static_cast<int>(pad), 0);
  edit_->setFont(toQFont(fieldFont()));
  makePlain(edit_, e.color(s.ink), e.color(s.inkSecondary));
  setMinimumHeight(static_cast<int>(minHeightFor(s.id)));
  // The hint is read after font and margins are set, as both go into it. The style's height is a
  // floor: with 32 in aurora, an edit that wants 22 gets 32 and one that wants 40 gets 40.
  setFixedHeight(std::max(static_cast<int>(minHeightFor(s.id)), edit_->sizeHint().height()));
}

void BigField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const StyleEnv e = env();
  DrawEnv d = drawEnv(e);
  paintWellBehind(p, QRectF(rect()), d);
  paintWellOver(p, QRectF(rect()), d);
  paintWellFocus(p, QRectF(rect()), e, edit_);
}

StyledField::StyledField(QLineEdit* field, QWidget* parent) : StyledBox(parent), field_(field) {
  auto* l = hbox();
  l->addWidget(field);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  new RepaintOnFocus(this, field);
}

StyledField* styledField(QLineEdit* field) {
  // The old parent is read before the wrapper's constructor moves the field into itself. The
  // wrapper gets that parent but is not put into a layout here; that is left to the caller. The
  // field must not be null.
  QWidget* parent = field->parentWidget();
  auto* wrapper = new StyledField(field, parent);
  return wrapper;
}

bool StyledField::drawsWell() const {
  AppStyleID id = st().id;
  return id == AppStyleID::aurora || id == AppStyleID::signal;
}

void StyledField::restyle() {
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  if (s.id == AppStyleID::aurora) {
    layout()->setContentsMargins(10, 6, 10, 6);
  } else if (s.id == AppStyleID::signal) {
    layout()->setContentsMargins(2, 5, 2, 5);
  } else {
    layout()->setContentsMargins(0, 0, 0, 0);
  }
  if (drawsWell()) {
    makePlain(field_, e.color(s.ink), e.color(s.inkSecondary));
    field_->setFont(toQFont(FontSpec::system(s.bodySize)));
  } else {
    // The system's bordered field, at its own font and padding.
    field_->setFrame(true);
    // A default palette and font drop what the drawn look set, so the field inherits both again
    // after a switch from aurora or signal.
    field_->setPalette(QPalette());
    field_->setFont(QFont());
  }
}

void StyledField::paintEvent(QPaintEvent*) {
  if (!drawsWell()) return;
  QPainter p(this);
  const StyleEnv e = env();
  DrawEnv d = drawEnv(e);
  paintWellBehind(p, QRectF(rect()), d);
  paintWellOver(p, QRectF(rect()), d);
  paintWellFocus(p, QRectF(rect()), e, field_);
}

OutlinedText::OutlinedText(const QString& text, FontSpec font, QColor fill, QColor outline, double width,
                           Qt::Alignment alignment, QWidget* parent)
    : StyledWidget(parent), text_(text), font_(font), fill_(fill), outline_(outline), width_(width), align_(alignment) {}

QSize OutlinedText::sizeHint() const {
  QFontMetricsF fm(toQFont(font_));
  // The box is far larger than the text is expected to be, so it does not limit the measure.
  // Fractions are rounded up, 83.2 to 84, to keep the last pixel.
  QRectF b = fm.boundingRect(QRectF(0, 0, 10000, 10000), static_cast<int>(align_), text_);
  return QSize(static_cast<int>(std::ceil(b.width())), static_cast<int>(std::ceil(b.height())));
}

void OutlinedText::drawCopies(QPainter& p, const QColor& outline, const QColor& fill) const {
  p.setFont(toQFont(font_));
  drawOutlined(width_, outline, [&](QPointF offset, const QColor* tint) {
    p.setPen(tint ? *tint : fill);
    p.drawText(QRectF(rect()).translated(offset), static_cast<int>(align_ | Qt::AlignVCenter), text_);
  });
}

void OutlinedText::paintOuterEffects(QPainter& p) {
  qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // The mask is made in device pixels: 100 by 20 at a ratio of 2 gives 200 by 40. The ratio set on
  // it lets drawCopies() go on working in widget units.
  QImage mask(size() * dpr, QImage::Format_ARGB32_Premultiplied);
  mask.setDevicePixelRatio(dpr);
  mask.fill(Qt::transparent);
  {
    // The inner block ends this painter before the mask is read. Outline and fill are both white,
    // as only the shape matters here.
    QPainter mp(&mask);
    drawCopies(mp, Qt::white, Qt::white);
  }
  drawMaskGlow(p, "outlined|" + text_ + QString::number(width_), mask, QPointF(0, 0), QColor::fromRgbF(0, 0, 0, 0.35f), 6,
               {0, 2});
}

void OutlinedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  drawCopies(p, outline_, fill_);
}

}  // namespace qv::style
