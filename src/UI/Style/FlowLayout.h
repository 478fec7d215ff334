#pragma once

// The wrapping layout: children left to right at their ideal size, a new line when the next
// child would pass the right edge; `spacing` between neighbours and between lines.

#include <QLayout>
#include <QList>

#include <optional>

namespace qv::style {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(double spacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  double flowSpacing() const { return spacing_; }

  // The measuring pass: size for a proposed width (none: never wraps).
  QSizeF measure(std::optional<double> width) const;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& r) override;

 private:
  double spacing_;
  QList<QLayoutItem*> items_;
};

}  // namespace qv::style
