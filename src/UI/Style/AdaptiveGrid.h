#pragma once

#include <vector>

#include <QWidget>

namespace qv::style {

// Widgets in as many columns as fit, each column between a least and a most width, the block
// centred; rows stack `gap` apart and the grid asks for the height its width needs.
class AdaptiveGrid : public QWidget {
 public:
  struct Columns {
    int minWidth = 0;
    int maxWidth = 0;
    int gap = 0;
    int hintWidth = 0;  // the width the size hint is measured at
    // Every item of a row as tall as its tallest; else each keeps its own height.
    bool evenRows = false;
  };
  explicit AdaptiveGrid(Columns columns, QWidget* parent = nullptr);

  void add(QWidget* item);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return place(w, false); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent* e) override;

 private:
  int place(int w, bool apply) const;
  Columns columns_;
  std::vector<QWidget*> items_;
};

}  // namespace qv::style
