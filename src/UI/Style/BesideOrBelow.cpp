/*
 * Lays out two items side by side when both ideal widths fit, else stacked. beside() makes that
 * choice for both heightForWidth and setGeometry, so the height promised and the placement agree.
 * setGeometry also records the width it was given, and sizeHint then reports the height for that
 * width. If either item has been taken out, the remaining one gets the whole rectangle.
 */
#include "UI/Style/BesideOrBelow.h"

#include <QMetaObject>
#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace qv::style {

namespace {

int heightAt(QLayoutItem* item, int width) {
  if (item->hasHeightForWidth()) return std::max(item->heightForWidth(width), item->minimumSize().height());
  return item->sizeHint().height();
}

}  // namespace

// `laidOut` must be the variable the layout's sizeHint reads, so the old height is taken before it
// is overwritten. The early return on an equal width keeps the repeated layout pass from queueing
// another.
void noteLaidOutWidth(const QLayout& layout, int& laidOut, int width) {
  if (width == laidOut) return;
  const int before = layout.sizeHint().height();
  laidOut = width;
  // Told after this pass: the parent lays out again with the new ideal height.
  if (QWidget* w = layout.parentWidget(); w && layout.heightForWidth(width) != before)
    QMetaObject::invokeMethod(w, [w] { w->updateGeometry(); }, Qt::QueuedConnection);
}

BesideOrBelow::BesideOrBelow(QWidget* leading, QWidget* trailing, int spacing, Qt::Alignment beside, QWidget* parent)
    : ItemListLayout(parent), gap_(spacing), top_(beside & Qt::AlignTop) {
  addChildWidget(leading);
  addChildWidget(trailing);
  leading_ = new QWidgetItem(leading);
  trailing_ = new QWidgetItem(trailing);
  // Calls the base class by name, since this class's own addItem deletes what it is given.
  ItemListLayout::addItem(leading_);
  ItemListLayout::addItem(trailing_);
}

void BesideOrBelow::addItem(QLayoutItem* item) {
  // Holds exactly its two views.
  delete item;
}

// The caller owns the item from here on, so the matching pointer is cleared before sizing or
// placing can use it again.
QLayoutItem* BesideOrBelow::takeAt(int i) {
  QLayoutItem* it = ItemListLayout::takeAt(i);
  if (it == leading_) leading_ = nullptr;
  else if (it == trailing_) trailing_ = nullptr;
  return it;
}

// Shrinks to the room but not below the minimum: ideal 200 and minimum 80 give 150 in a room of
// 150, and 80 in a room of 50.
int BesideOrBelow::trailingWidth(int room) const {
  return trailing_ ? std::min(trailing_->sizeHint().width(), std::max(room, trailing_->minimumSize().width())) : 0;
}

bool BesideOrBelow::beside(int width) const {
  if (!leading_ || !trailing_) return true;
  // An exact fit counts: 200 + 8 + 100 stands beside at 308 and stacks at 307.
  return leading_->sizeHint().width() + gap_ + trailing_->sizeHint().width() <= width;
}

int BesideOrBelow::heightForWidth(int w) const {
  if (!leading_ || !trailing_) {
    QLayoutItem* only = leading_ ? leading_ : trailing_;
    return only ? heightAt(only, w) : 0;
  }
  if (beside(w)) {
    const int tw = trailing_->sizeHint().width();
    return std::max(heightAt(leading_, w - gap_ - tw), heightAt(trailing_, tw));
  }
  return heightAt(leading_, w) + gap_ + heightAt(trailing_, trailingWidth(w));
}

QSize BesideOrBelow::sizeHint() const {
  int w = 0, h = 0;
  for (QLayoutItem* it : {leading_, trailing_}) {
    if (!it) continue;
    w += it->sizeHint().width() + (w ? gap_ : 0);
    h = std::max(h, it->sizeHint().height());
  }
  // The width stays that of the single line even when stacked, so the row still asks for enough to
  // become whole again.
  if (laidOut_ > 0) h = heightForWidth(laidOut_);
  return QSize(w, h);
}

QSize BesideOrBelow::minimumSize() const {
  // Stacked, the narrower of the two lines sets the least width.
  int w = 0, h = 0;
  for (QLayoutItem* it : {leading_, trailing_}) {
    if (!it) continue;
    w = std::max(w, it->minimumSize().width());
    h = std::max(h, it->minimumSize().height());
  }
  return QSize(w, h);
}

void BesideOrBelow::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  noteLaidOutWidth(*this, laidOut_, r.width());
  if (!leading_ || !trailing_) {
    if (QLayoutItem* only = leading_ ? leading_ : trailing_) only->setGeometry(r);
    return;
  }
  if (beside(r.width())) {
    const QSize t = trailing_->sizeHint();
    const int lw = r.width() - gap_ - t.width();
    const int lh = std::min(r.height(), heightAt(leading_, lw));
    const int th = std::min(r.height(), t.height());
    leading_->setGeometry(QRect(r.left(), r.top() + (top_ ? 0 : (r.height() - lh) / 2), lw, lh));
    // QRect::right() is left + width - 1, hence the + 1: in a row from 0 of width 300, a trailing
    // width of 100 starts at 200.
    trailing_->setGeometry(QRect(r.right() + 1 - t.width(), r.top() + (top_ ? 0 : (r.height() - th) / 2), t.width(), th));
    return;
  }
  const int lh = heightAt(leading_, r.width());
  leading_->setGeometry(QRect(r.left(), r.top(), r.width(), lh));
  const int tw = trailingWidth(r.width());
  trailing_->setGeometry(QRect(r.left(), r.top() + lh + gap_, tw, heightAt(trailing_, tw)));
}

}  // namespace qv::style
