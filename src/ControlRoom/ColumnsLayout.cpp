/*
 * Computes one set of rectangles in arrange() and uses it both to answer heightForWidth() and to
 * place the items in setGeometry(), so the height reported for a width is the height used at it.
 * Empty items are left out; exactly two remaining ones can share a row, otherwise they are
 * stacked. Nothing is cached between calls.
 */
#include "ControlRoom/ColumnsLayout.h"

#include <algorithm>

namespace qv::control {

namespace {

int columnHeightAt(QLayoutItem* item, int width) {
  return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

}  // namespace

ColumnsLayout::ColumnsLayout(QWidget* parent, int mainIndex, int mainMin, int sideMin, int sideIdeal)
    : ItemListLayout(parent), main_(mainIndex), mainMin_(mainMin), sideMin_(sideMin), sideIdeal_(sideIdeal) {}

int ColumnsLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  int h = 0;
  // arrange() reads only the position and width, so a height of 0 will do. QRect::bottom() is top
  // + height - 1, hence the + 1.
  for (const Slot& s : arrange(QRect(0, 0, width - m.left() - m.right(), 0))) h = std::max(h, s.rect.bottom() + 1);
  return h + m.top() + m.bottom();
}

QSize ColumnsLayout::sizeHint() const {
  const QMargins m = contentsMargins();
  int w = spacing() * std::max(0, count() - 1) + m.left() + m.right();
  for (int i = 0; i < count(); ++i)
    w += i == main_ ? std::max(mainMin_, items()[i]->sizeHint().width()) : sideIdeal_;
  return {w, heightForWidth(w)};
}

QSize ColumnsLayout::minimumSize() const {
  // One above the other, each block needs no more than its own least width.
  const QMargins m = contentsMargins();
  int w = 0;
  // An item asking for more than mainMin_ is capped there, so it can't widen the whole layout's
  // minimum.
  for (QLayoutItem* item : items()) w = std::max(w, std::min(item->minimumSize().width(), mainMin_));
  return {w + m.left() + m.right(), 0};
}

void ColumnsLayout::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  for (const Slot& s : arrange(r.marginsRemoved(contentsMargins()))) s.item->setGeometry(s.rect);
}

std::vector<ColumnsLayout::Slot> ColumnsLayout::arrange(const QRect& r) const {
  std::vector<Slot> out;
  std::vector<QLayoutItem*> shown;
  for (QLayoutItem* item : items())
    if (!item->isEmpty()) shown.push_back(item);
  if (shown.empty()) return out;
  const int gap = spacing();
  if (shown.size() == 2 && !stacked(r.width())) {
    // With minimums 400 and 200, ideal 300 and gap 20, a width of 700 gives the side 280 and the
    // main block 400; 900 gives 300 and 580.
    const int side = equal_ ? std::max(sideMin_, (r.width() - gap) / 2)
                            : std::clamp(r.width() - gap - mainMin_, sideMin_, sideIdeal_);
    int x = r.x();
    for (QLayoutItem* item : shown) {
      // main_ counts hidden items too, so the item is compared, not its position in `shown`.
      const bool isMain = items()[main_] == item;
      const int w = isMain ? r.width() - gap - side : side;
      if (!isMain && sideAtEnd_) {
        const int own = std::min(w, item->sizeHint().width());
        out.push_back({item, QRect(x + w - own, r.y(), own, columnHeightAt(item, own))});
      } else {
        out.push_back({item, QRect(x, r.y(), w, columnHeightAt(item, w))});
      }
      x += w + gap;
    }
    return out;
  }
  int y = r.y();
  for (QLayoutItem* item : shown) {
    const int w = std::min(r.width(), item->maximumSize().width());
    const int h = columnHeightAt(item, w);
    out.push_back({item, QRect(r.x(), y, w, h)});
    y += h + gap;
  }
  return out;
}

}  // namespace qv::control
