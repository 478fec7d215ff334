/*
 * Implements the kit's containers, rules and labels, and the helpers with which views rebuild
 * their contents. The widgets ask env() for the style on each paint, so a repaint is enough to
 * pick up new colours. Boxes paint their own background first and their children's outer effects
 * after it. For a rebuild, rebuildLater queues the work and clearLayout empties the old layout,
 * handing its widgets to retireWidget.
 */
#include "UI/Style/Surfaces.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

#include <cmath>

namespace qv::style {

DrawEnv drawEnv(const StyleEnv& e, const AppStyle& style) { return DrawEnv{style, e.scheme, e.increaseContrast}; }

StyledBox::StyledBox(QWidget* parent) : StyledWidget(parent) {}

namespace {

template <typename Layout>
Layout* tight(double spacing, QWidget* parent) {
  auto* l = new Layout(parent);
  l->setContentsMargins(0, 0, 0, 0);
  // Qt spacing is a whole number, so a fraction is cut off: 7.5 becomes 7.
  l->setSpacing(static_cast<int>(spacing));
  return l;
}

}  // namespace

QHBoxLayout* rowLayout(double spacing, QWidget* parent) { return tight<QHBoxLayout>(spacing, parent); }
QVBoxLayout* columnLayout(double spacing, QWidget* parent) { return tight<QVBoxLayout>(spacing, parent); }

QHBoxLayout* StyledBox::hbox(double spacing) { return rowLayout(spacing, this); }
QVBoxLayout* StyledBox::vbox(double spacing) { return columnLayout(spacing, this); }

void PaintedBox::paintEvent(QPaintEvent* e) {
  if (paint) {
    // Ended before the box's own painter draws the children's effects: two at once draw nothing.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(rect()), env());
  }
  StyledBox::paintEvent(e);
}

// The box has no parent yet; the caller owns it until it is put in a layout or given a parent.
StyledBox* row(double spacing) {
  auto* b = new StyledBox();
  b->hbox(spacing);
  return b;
}

StyledBox* column(double spacing) {
  auto* b = new StyledBox();
  b->vbox(spacing);
  return b;
}

void StyledBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintChildEffects(p);
}

SurfaceBackground::SurfaceBackground(bool emphasis, QWidget* parent) : StyledBox(parent), emphasis_(emphasis) {}

void SurfaceBackground::setEmphasis(bool on) {
  emphasis_ = on;
  update();
}

void SurfaceBackground::paintEvent(QPaintEvent*) {
  QPainter p(this);
  StyleEnv e = env();
  paintSurface(p, QRectF(rect()), drawEnv(e), emphasis_);
  paintChildEffects(p);
}

// Drawn with a painter passed in, because a widget's own painter is clipped to its rectangle and a
// shadow lies outside it.
void SurfaceBackground::paintOuterEffects(QPainter& p) { paintSurfaceShadow(p, QRectF(rect()), drawEnv(env()), emphasis_); }

WellFrame::WellFrame(QWidget* content, QMargins padding, QWidget* parent) : StyledBox(parent), content_(content) {
  auto* l = hbox();
  l->setContentsMargins(padding);
  // Adding the content to the layout makes it a child of this frame, which then deletes it;
  // content_ is just a plain pointer to it.
  l->addWidget(content);
}

void WellFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawEnv d = drawEnv(env());
  paintWellBehind(p, QRectF(rect()), d);
  // Content is padded inside the well, so the part over it stays visible at the edges.
  paintWellOver(p, QRectF(rect()), d);
}

Hairline::Hairline(bool vertical, QWidget* parent) : StyledWidget(parent), vertical_(vertical) {
  if (vertical) {
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

QSize Hairline::sizeHint() const { return vertical_ ? QSize(1, 1) : QSize(1, 1); }

void Hairline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  StyleEnv e = env();
  p.fillRect(rect(), e.color(e.appStyle->hairline));
}

RuleLine::RuleLine(std::function<QColor(const StyleEnv&)> color, double thickness, QWidget* parent)
    : StyledWidget(parent), color_(std::move(color)), thickness_(thickness) {
  // The widget takes whole pixels and the bar its exact thickness: 1.5 gives a height of 2 with
  // 1.5 of it filled.
  setFixedHeight(static_cast<int>(std::ceil(thickness)));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RuleLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRectF(0, 0, width(), thickness_), color_(env()));
}

SectionLabel::SectionLabel(const QString& text, std::optional<ColorToken> color, QWidget* parent)
    : TextBlock(text, parent) {
  setFont([](const StyleEnv& e) { return e.appStyle->label(); });
  setTracking([](const StyleEnv& e) { return e.appStyle->labelTracking; });
  setUppercase([](const StyleEnv& e) { return e.appStyle->uppercaseLabels; });
  // A colour given by the caller wins. Otherwise the editorial style uses its live text override,
  // or its live colour when there is none, and other styles use the secondary ink.
  setColor([color](const StyleEnv& e) {
    if (color) return e.color(*color);
    const AppStyle& st = *e.appStyle;
    return st.id == AppStyleID::editorial ? e.color(st.liveTextOverride.value_or(st.live)) : e.color(st.inkSecondary);
  });
  setMaxLines(1);
}

void retireWidget(QWidget* w) {
  w->hide();
  w->setObjectName({});
  // findChildren searches the whole subtree, so deeply nested parts lose their names too.
  for (QObject* c : w->findChildren<QObject*>()) c->setObjectName({});
  w->deleteLater();
}

void rebuildLater(QObject* view, bool& pending, std::function<void()> rebuild) {
  if (pending) return;
  pending = true;
  // With `view` as the context object, Qt drops the queued call if the view is destroyed first.
  // The rebuild has to clear `pending`, or later asks return early.
  QMetaObject::invokeMethod(view, std::move(rebuild), Qt::QueuedConnection);
}

// Asking also records the new shape: a second call with the same shape returns false, so the
// caller must act on the first true.
bool reshaped(std::string& built, const std::string& shape) {
  if (shape == built) return false;
  built = shape;
  return true;
}

void clearLayout(QLayout* layout) {
  if (!layout) return;
  // takeAt(0) removes the first item and moves the rest up, until it returns null on an empty
  // layout.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      retireWidget(w);
    } else if (QLayout* inner = item->layout()) {
      clearLayout(inner);
    }
    // Deleting a widget's item leaves the widget alone, which retireWidget has already scheduled.
    // For an inner layout the item is the layout itself, so it is emptied before it goes.
    delete item;
  }
}

}  // namespace qv::style
