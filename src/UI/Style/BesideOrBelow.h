#pragma once

// Two views on one line while the first keeps the width it asks for beside the second, else the
// second below the first: a row that stays whole in a narrow window instead of squeezing its text.

#include "UI/Style/ItemListLayout.h"

namespace qv::style {

// For a layout whose ideal height is the one at the width it was last laid out at: notes `width`
// in `laidOut` and, when that changes the ideal height, has the parent lay out again after this
// pass, so a parent that asks for the ideal height only still makes room.
void noteLaidOutWidth(const QLayout& layout, int& laidOut, int width);

class BesideOrBelow : public ItemListLayout {
 public:
  // `leading` takes the line's spare width; `trailing` keeps its ideal size, at the line's
  // trailing end beside, at the leading edge below. Beside, both are centred on the line or at
  // its top (`Qt::AlignTop`).
  BesideOrBelow(QWidget* leading, QWidget* trailing, int spacing, Qt::Alignment beside = Qt::AlignVCenter,
                QWidget* parent = nullptr);

  // Whether the two stand side by side at this width.
  bool beside(int width) const;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* takeAt(int i) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& r) override;

 private:
  int trailingWidth(int room) const;
  QLayoutItem* leading_ = nullptr;
  QLayoutItem* trailing_ = nullptr;
  int gap_;
  bool top_;
  // The width last laid out at: the ideal height is the one at that width, so a parent that
  // asks for the ideal height only (a fixed-height row) still makes room for the second line.
  int laidOut_ = -1;
};

}  // namespace qv::style
