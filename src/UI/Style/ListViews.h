#pragma once

// List building blocks: the frame around each row and the empty note.

#include <functional>

#include <QMargins>

#include "UI/Style/Surfaces.h"

namespace qv::style {

class ListRowFrame : public StyledBox {
 public:
  ListRowFrame(bool selected, bool last, QWidget* content, QWidget* parent = nullptr);
  void setSelected(bool on);
  bool selected() const { return selected_; }
  // The row's own rectangle (without the divider or the aurora gap).
  QRect rowRect() const;
  QWidget* content() const { return content_; }
  void paintOuterEffects(QPainter& p) override;
  // Run for a click anywhere in the row, its padding and empty space included.
  std::function<void()> onClick;

 protected:
  void restyle() override;
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  // Sets the row's height for its content laid out at the row's width.
  void fitHeight();
  bool selected_, last_;
  QWidget* content_;
  QMargins padding_;
  int divider_ = 0, gap_ = 0;
};

class EmptyNote : public StyledBox {
  Q_OBJECT
 public:
  EmptyNote(const QString& icon, const QString& text, QWidget* parent = nullptr);
  TextBlock* textView() const { return text_; }

 private:
  TextBlock* text_;
};

}  // namespace qv::style
