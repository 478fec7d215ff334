#include "UI/Style/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::style {

namespace {

// A child's ideal size; a child that wraps its text is measured at its (fixed or ideal) width.
QSize idealSize(QLayoutItem* item) {
  QSize s = item->sizeHint();
  if (item->hasHeightForWidth()) {
    int w = std::min(s.width(), item->maximumSize().width());
    s = QSize(w, std::max(item->heightForWidth(w), item->minimumSize().height()));
  }
  return s;
}

}  // namespace

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int i) const { return i >= 0 && i < items_.size() ? items_[i] : nullptr; }

QLayoutItem* FlowLayout::takeAt(int i) { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }

QSizeF FlowLayout::measure(std::optional<double> width) const {
  const double maxWidth = width.value_or(std::numeric_limits<double>::infinity());
  double x = 0, y = 0, lineHeight = 0, widest = 0;
  bool any = false;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    any = true;
    QSize s = idealSize(item);
    double w = s.width(), h = s.height();
    if (x > 0 && x + w > maxWidth) {
      y = y + lineHeight + spacing_;
      x = 0;
      lineHeight = 0;
    }
    x = x + w + spacing_;
    widest = std::max(widest, x - spacing_);
    lineHeight = std::max(lineHeight, h);
  }
  if (!any) return {0, 0};
  return {std::min(maxWidth, widest), y + lineHeight};
}

int FlowLayout::heightForWidth(int w) const { return static_cast<int>(std::ceil(measure(w).height())); }

QSize FlowLayout::sizeHint() const {
  QSizeF s = measure(std::nullopt);
  return QSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
}

QSize FlowLayout::minimumSize() const {
  int w = 0;
  for (QLayoutItem* item : items_) w = std::max(w, item->isEmpty() ? 0 : item->sizeHint().width());
  return QSize(std::min(w, 1), 0);
}

void FlowLayout::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  double x = r.x(), y = r.y(), lineHeight = 0;
  const double maxX = r.x() + r.width();
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    QSize s = idealSize(item);
    if (x > r.x() && x + s.width() > maxX) {
      x = r.x();
      y = y + lineHeight + spacing_;
      lineHeight = 0;
    }
    item->setGeometry(QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), s.width(), s.height()));
    lineHeight = std::max<double>(lineHeight, s.height());
    x = x + s.width() + spacing_;
  }
}

}  // namespace qv::style
