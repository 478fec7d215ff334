/*
 * Sizes, paints and runs a small icon button with an optional label. sizeHint() and paintEvent()
 * measure with the same two fonts and the same spacing, so what is drawn fits the size asked for;
 * a change to one needs the other. Colours come from look() at each paint, so no look is stored.
 */
#include "UI/Panels/ToolButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "UI/Style/StyleQt.h"
#include "UI/PlainText.h"
#include "UI/Style/Symbols.h"

namespace qv::panels {

namespace {

style::FontSpec iconFont() { return style::FontSpec::system(kToolButtonFontSize, style::FontWeight::bold); }
style::FontSpec labelFont() {
  return style::FontSpec::system(kToolButtonFontSize, style::FontWeight::bold, style::FontDesign::rounded);
}

}  // namespace

ToolButton::ToolButton(const QString& icon, std::optional<QString> label, const QString& help,
                       std::function<void()> action, QWidget* parent)
    : StyledButton(parent), icon_(icon), label_(std::move(label)), action_(std::move(action)) {
  setPlainToolTip(this, help);
  setAccessibleName(help);
  setCursor(Qt::ArrowCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &StyledButton::clicked, this, [this] {
    if (action_) action_();
  });
}

void ToolButton::setIcon(const QString& icon) {
  // The symbol's slot depends on the font and not on the icon, so a repaint is enough.
  icon_ = icon;
  update();
}

void ToolButton::setHelp(const QString& help) {
  setPlainToolTip(this, help);
  setAccessibleName(help);
}

void ToolButton::setLabel(std::optional<QString> label) {
  label_ = std::move(label);
  // A label changes the width, so the layout must ask for sizeHint() again.
  updateGeometry();
  update();
}

ToolButtonLook ToolButton::look() const {
  style::StyleEnv e = env();
  return toolButtonLook(e.panelSkin, e.scheme);
}

QSize ToolButton::sizeHint() const {
  double w = style::symbolWidth(iconFont());
  double h = style::symbolWidth(iconFont());
  if (label_) {
    QFontMetricsF fm(style::toQFont(labelFont()));
    w += kToolButtonSpacing + fm.horizontalAdvance(*label_) + 2 * kToolButtonLabelPadding;
    // Label padding widens the button but not its height; both sides are then raised to at least
    // kToolButtonMin and rounded up.
    h = std::max(h, fm.height());
  }
  return QSize(static_cast<int>(std::ceil(std::max(kToolButtonMin, w))),
               static_cast<int>(std::ceil(std::max(kToolButtonMin, h))));
}

void ToolButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  ToolButtonLook b = look();
  QRectF r(rect());
  if (isDown()) p.setOpacity(0.7);
  if (b.squareOutline) {
    style::strokeInside(p, style::Shape::rect(), r, b.outline, 1);
  } else if (label_) {
    style::fillShape(p, style::Shape::capsule(), r, b.fill);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(b.fill);
    // The shorter side is the diameter, so the circle stays round in an oblong rectangle.
    const double d = std::min(r.width(), r.height());
    p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
  }
  const double iw = style::symbolWidth(iconFont());
  double contentW = iw;
  QFont lf = style::toQFont(labelFont());
  QFontMetricsF fm(lf);
  if (label_) contentW += kToolButtonSpacing + fm.horizontalAdvance(*label_);
  double x = r.center().x() - contentW / 2;
  style::drawSymbol(p, icon_.toStdString(), QRectF(x, r.center().y() - iw / 2, iw, iw), iconFont(), b.foreground);
  if (label_) {
    x += iw + kToolButtonSpacing;
    p.setFont(lf);
    p.setPen(b.foreground);
    // drawText() takes the baseline: with ascent 12 and descent 4 it lies 4 below the centre, and
    // the text spans 8 either way.
    p.drawText(QPointF(x, r.center().y() + (fm.ascent() - fm.descent()) / 2), *label_);
  }
}

}  // namespace qv::panels
