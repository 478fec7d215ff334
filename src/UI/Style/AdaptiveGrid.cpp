#include "UI/Style/AdaptiveGrid.h"

#include <algorithm>

#include <QEvent>

namespace qv::style {

AdaptiveGrid::AdaptiveGrid(Columns columns, QWidget* parent) : QWidget(parent), columns_(columns) {}

void AdaptiveGrid::add(QWidget* item) {
  item->setParent(this);
  items_.push_back(item);
}

QSize AdaptiveGrid::sizeHint() const { return QSize(columns_.hintWidth, place(columns_.hintWidth, false)); }

QSize AdaptiveGrid::minimumSizeHint() const {
  return QSize(columns_.minWidth, place(columns_.minWidth, false));
}

void AdaptiveGrid::resizeEvent(QResizeEvent*) { place(width(), true); }

bool AdaptiveGrid::event(QEvent* e) {
  // An item's size changed (a card restyled in the window's style once placed, text that
  // wraps anew): with no layout of its own, the grid places its items again and asks its parent
  // for the height they now need; else the items keep their old height, cut off below it.
  if (e->type() == QEvent::LayoutRequest) {
    place(width(), true);
    updateGeometry();
  }
  return QWidget::event(e);
}

int AdaptiveGrid::place(int w, bool apply) const {
  const int gap = columns_.gap;
  const int cols = std::max(1, (w + gap) / (columns_.minWidth + gap));
  const int itemW = std::min(columns_.maxWidth, (w - gap * (cols - 1)) / cols);
  const int x0 = std::max(0, (w - (cols * itemW + gap * (cols - 1))) / 2);
  auto heightOf = [itemW](const QWidget* it) {
    const int h = it->hasHeightForWidth() ? it->heightForWidth(itemW) : -1;
    return h > 0 ? h : it->sizeHint().height();
  };
  int y = 0;
  for (std::size_t start = 0; start < items_.size(); start += std::size_t(cols)) {
    const std::size_t end = std::min(items_.size(), start + std::size_t(cols));
    int rowH = 0;
    for (std::size_t i = start; i < end; ++i) rowH = std::max(rowH, heightOf(items_[i]));
    if (apply)
      for (std::size_t i = start; i < end; ++i)
        items_[i]->setGeometry(x0 + int(i - start) * (itemW + gap), y, itemW,
                               columns_.evenRows ? rowH : heightOf(items_[i]));
    y += rowH + gap;
  }
  return items_.empty() ? 0 : y - gap;
}

}  // namespace qv::style
