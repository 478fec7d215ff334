#pragma once

// Two blocks side by side while each gets its least width, else one above the other. The main
// block takes the width left over; the side block gets between its least and its ideal width.
// The page places its column at the width it has, so rows that only stated minimum widths would
// be laid over themselves in a narrow window.

#include <vector>

#include "UI/Style/ItemListLayout.h"

namespace qv::control {

class ColumnsLayout : public style::ItemListLayout {
 public:
  // `mainIndex`: which of the two items (by order of adding) is the main block.
  ColumnsLayout(QWidget* parent, int mainIndex, int mainMin, int sideMin, int sideIdeal);

  // Side by side, the two blocks share the width equally (the side's ideal is then unused).
  void setEqual(bool on) { equal_ = on; }
  // Side by side, the side block sits at its own width against the trailing edge.
  void setSideAtEnd(bool on) { sideAtEnd_ = on; }

  // Whether the blocks go one above the other at this width.
  bool stacked(int width) const { return width < mainMin_ + spacing() + sideMin_; }

  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& r) override;

 private:
  struct Slot {
    QLayoutItem* item;
    QRect rect;
  };
  std::vector<Slot> arrange(const QRect& r) const;

  int main_, mainMin_, sideMin_, sideIdeal_;
  bool equal_ = false;
  bool sideAtEnd_ = false;
};

}  // namespace qv::control
