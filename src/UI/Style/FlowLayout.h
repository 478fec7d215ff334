#pragma once

// The wrapping layout: children left to right at their ideal size, a new line when the next
// child would pass the right edge; `spacing` between neighbours and between lines.

#include <optional>

#include "UI/Style/ItemListLayout.h"

namespace qv::style {

class FlowLayout : public ItemListLayout {
 public:
  explicit FlowLayout(double spacing, QWidget* parent = nullptr);

  double flowSpacing() const { return spacing_; }

  // The measuring pass: size for a proposed width (none: never wraps).
  QSizeF measure(std::optional<double> width) const;

  Qt::Orientations expandingDirections() const override { return {}; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& r) override;

 private:
  double spacing_;
};

}  // namespace qv::style
