#include "Stage/ColourWell.h"

#include <QColorDialog>
#include <QHideEvent>
#include <QPainter>
#include <algorithm>

#include "Shared/Stage/StageElement.h"
#include "UI/Style/AppStyle.h"

namespace qv {

using namespace style;

ColourWell::ColourWell(QColor colour, Apply when, std::function<void(const QColor&)> picked, QWidget* parent)
    : StyledButton(parent), colour_(colour), when_(when), picked_(std::move(picked)) {
  setFixedSize(44, 22);
  // The contrast checks read this well by its rim, not by the colour it shows.
  setProperty("qvMarkRim", kRim);
  connect(this, &StyledButton::clicked, this, [this] { openPicker(); });
}

QColor ColourWell::storedColour(const std::optional<std::string>& text, QColor fallback) {
  if (auto c = HexColor::parse(text))
    return QColor::fromRgbF(float(c->r), float(c->g), float(c->b), float(c->a));
  return fallback;
}

void ColourWell::setColour(QColor c) {
  if (c == colour_) return;
  colour_ = c;
  update();
}

void ColourWell::openPicker() {
  if (!picker_) {
    picker_ = new QColorDialog(colour_, this);
    picker_->setObjectName("colourPicker");
    picker_->setOption(QColorDialog::ShowAlphaChannel);
    if (when_ == Apply::asDragged) {
      connect(picker_, &QColorDialog::currentColorChanged, this, [this](const QColor& c) {
        if (picked_) picked_(c);
      });
    } else {
      // Emitted from inside the picker's own close: what `picked` changes is rebuilt on a later turn.
      connect(picker_, &QColorDialog::colorSelected, this, [this](const QColor& c) {
        if (picked_ && c.isValid()) picked_(c);
      });
    }
  } else if (when_ == Apply::onceChosen) {
    // A picker closed with Cancel opens again at the colour the well shows.
    picker_->setCurrentColor(colour_);
  }
  picker_->setWindowTitle(accessibleName());
  picker_->open();
}

void ColourWell::hideEvent(QHideEvent* e) {
  StyledButton::hideEvent(e);
  if (!e->spontaneous() && picker_ && picker_->isVisible()) picker_->reject();
}

void ColourWell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const double radius = st().radiusSmall;
  p.setPen(QPen(e.color(st().ink), 1));
  p.setBrush(e.color(st().surface));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  // A colour with opacity is shown over white.
  const QRectF swatch = QRectF(rect()).adjusted(kRim, kRim, -kRim, -kRim);
  const double inner = std::max(0.0, radius - kRim);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(swatch, inner, inner);
  p.setBrush(colour_);
  p.drawRoundedRect(swatch, inner, inner);
}

}  // namespace qv
