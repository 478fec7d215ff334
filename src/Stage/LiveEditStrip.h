#pragma once

// The row above the stage control window's editing canvas: where edits go (this layout or this
// slide only), the selected element with its place and size, Reset, Lock and Hide for the
// selection, and Undo and Redo on the controller's history. It changes nothing itself: every
// action is one call on the live designer.

#include <QPointer>
#include <QWidget>

#include "Stage/ShowDesigner/ShowDesigner.h"

class QLabel;
class QToolButton;

namespace qv {

class LiveEditStrip final : public QWidget {
  Q_OBJECT
 public:
  explicit LiveEditStrip(ShowDesigner& designer, QWidget* parent = nullptr);

  // Reads the designer and the undo history again.
  void refresh();

  // For tests.
  QToolButton* layoutScope() const { return layoutScope_; }
  QToolButton* slideScope() const { return slideScope_; }
  QLabel* hint() const { return hint_; }
  QLabel* info() const { return info_; }
  QToolButton* resetButton() const { return reset_; }
  QToolButton* lockButton() const { return lock_; }
  QToolButton* hideButton() const { return hide_; }
  QToolButton* undoButton() const { return undo_; }
  QToolButton* redoButton() const { return redo_; }

 private:
  void drawItemIcon();

  QPointer<ShowDesigner> designer_;
  QToolButton *layoutScope_, *slideScope_, *reset_, *lock_, *hide_, *undo_, *redo_;
  QLabel *hint_, *icon_, *info_;
  QWidget* controls_;
  bool locked_ = false, hidden_ = false;
};

}  // namespace qv
