#pragma once

#include <QWidget>

namespace qv::style {

// The product's mark as a view: no inputs, transparent, keeping the mark's 240:190 shape inside
// whatever space the layout gives it.
class LogoMarkView : public QWidget {
 public:
  explicit LogoMarkView(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qv::style
