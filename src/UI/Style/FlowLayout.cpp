/*
 * Lays children out in lines by handing their sizes to flowPlace(), once to measure and again to
 * place. Both passes skip empty items and take sizes from the same helper, so the height reported
 * for a width is the one the placing needs. Nothing is cached between them.
 */
#include "UI/Style/FlowLayout.h"

#include "UI/Style/FlowRule.h"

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
    // The hint may be wider than the child's maximum, and the height must belong to the width it
    // will really get.
    int w = std::min(s.width(), item->maximumSize().width());
    s = QSize(w, std::max(item->heightForWidth(w), item->minimumSize().height()));
  }
  return s;
}

}  // namespace

FlowLayout::FlowLayout(double spacing, QWidget* parent) : ItemListLayout(parent), spacing_(spacing) {}

QSizeF FlowLayout::measure(std::optional<double> width) const {
  std::vector<FlowItem> sizes;
  for (QLayoutItem* item : items()) {
    if (item->isEmpty()) continue;
    QSize s = idealSize(item);
    sizes.push_back({static_cast<double>(s.width()), static_cast<double>(s.height())});
  }
  if (sizes.empty()) return {0, 0};
  // No width becomes infinity, which no line can pass. With spacing 12, children 50 and 60 wide
  // need 122, so a width of 100 gives two lines.
  auto placed = flowPlace(sizes, width.value_or(std::numeric_limits<double>::infinity()), spacing_);
  return {placed.width, placed.height};
}

int FlowLayout::heightForWidth(int w) const { return static_cast<int>(std::ceil(measure(w).height())); }

QSize FlowLayout::sizeHint() const {
  QSizeF s = measure(std::nullopt);
  return QSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
}

QSize FlowLayout::minimumSize() const {
  int w = 0;
  for (QLayoutItem* item : items()) w = std::max(w, item->isEmpty() ? 0 : item->sizeHint().width());
  // At most 1 wide and 0 high, so a parent can make the layout narrower than a full line and it
  // wraps instead of resisting.
  return QSize(std::min(w, 1), 0);
}

void FlowLayout::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  std::vector<QLayoutItem*> shown;
  std::vector<FlowItem> sizes;
  for (QLayoutItem* item : items()) {
    if (item->isEmpty()) continue;
    QSize s = idealSize(item);
    shown.push_back(item);
    sizes.push_back({static_cast<double>(s.width()), static_cast<double>(s.height())});
  }
  auto placed = flowPlace(sizes, r.width(), spacing_);
  // Both lists were filled together, so index i means the same child in them and in the origins.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    auto [x, y] = placed.origins[i];
    shown[i]->setGeometry(QRect(static_cast<int>(std::lround(r.x() + x)), static_cast<int>(std::lround(r.y() + y)),
                                static_cast<int>(sizes[i].width), static_cast<int>(sizes[i].height)));
  }
}

}  // namespace qv::style
