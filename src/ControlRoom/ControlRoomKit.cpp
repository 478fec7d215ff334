/*
 * Supplies the pieces the cards share: key-chord texts, a top-pinned column, two style lookups and
 * a flat symbol button. The button keeps functions for its font and colour instead of fixed values
 * and calls them with the current style environment when it is measured or painted, so it follows
 * a change of style. Its measuring and painting use the same paddings and have to be changed
 * together.
 */
#include "ControlRoom/ControlRoomKit.h"

#include <QFontMetricsF>
#include <QPainter>

#include "UI/Main/MainWindowRules.h"
#include "UI/PlainText.h"
#include "UI/Style/Symbols.h"

namespace qv::control {

QString chord(const char* glyphs) { return QString::fromStdString(mainwin::chordText(glyphs)); }

QString chordIn(const char* textWithMark, const char* glyphs) {
  return QString::fromUtf8(textWithMark).replace(QStringLiteral("{}"), chord(glyphs));
}

PanelSpec namedPanel(const std::string& id) { return PanelSpec{id, QSizeF(), QSizeF(), PanelCorner::centered}; }

QWidget* topAligned(QWidget* view) {
  // The box is made without a parent, so the caller has to place it; adding the view hands the
  // view to the box.
  auto* box = new style::StyledBox;
  auto* col = box->vbox();
  col->addWidget(view);
  col->addStretch(1);
  return box;
}

double smallSize(const style::AppStyle& s) { return std::max(s.bodySize - 1.5, 10.0); }

QColor warningText(const StyleEnv& e) {
  return e.color(e.appStyle->warningTextOverride.value_or(e.appStyle->warning));
}

IconButton::IconButton(const QString& symbol, const QString& help, style::TextBlock::FontFn font,
                       style::TextBlock::ColorFn color, QWidget* parent)
    : StyledButton(parent), symbol_(symbol), font_(std::move(font)), color_(std::move(color)) {
  setPlainToolTip(this, help);
  setCursor(Qt::PointingHandCursor);
}

void IconButton::setLabel(const QString& label, Qt::TextElideMode elide) {
  label_ = label;
  elide_ = elide;
  // A label changes the size hint, so the layout must be told; a repaint alone would keep the old
  // width.
  updateGeometry();
  update();
}

QSize IconButton::sizeHint() const {
  const style::FontSpec f = font_(env());
  const double icon = style::symbolWidth(f);
  // The symbol has 2 points on either side and the label 5 more before it. A 16-point symbol with
  // a 30-point label gives 16 + 4 + 5 + 30 = 55; painting starts the label at 23, which leaves 32
  // for it.
  double w = icon + 4;
  if (!label_.isEmpty()) w += 5 + QFontMetricsF(style::toQFont(f)).horizontalAdvance(label_);
  return QSize(int(std::ceil(w)), int(std::ceil(std::max(f.size * 1.6, icon + 4))));
}

QSize IconButton::minimumSizeHint() const {
  const style::FontSpec f = font_(env());
  const double icon = style::symbolWidth(f);
  // A labelled button may shrink to 40 points beyond its bare symbol; the label is then elided in
  // painting. The height stays that of the size hint.
  return QSize(int(std::ceil(icon + 4 + (label_.isEmpty() ? 0 : 40))), sizeHint().height());
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const style::FontSpec f = font_(e);
  QColor c = color_(e);
  // The factor multiplies the colour's own alpha, so a colour at 0.5 drops to 0.2 when disabled.
  // Disabled is tested before pressed.
  if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.4);
  else if (isDown()) c.setAlphaF(c.alphaF() * 0.6);
  const double icon = style::symbolWidth(f);
  style::drawSymbol(p, symbol_.toStdString(), QRectF(2, 0, icon, height()), f, c);
  if (!label_.isEmpty()) {
    const QFont qf = style::toQFont(f);
    p.setFont(qf);
    p.setPen(c);
    const QRectF r(icon + 7, 0, width() - icon - 7, height());
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(qf).elidedText(label_, elide_, r.width()));
  }
}

}  // namespace qv::control
