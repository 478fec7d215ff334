#pragma once

// The row above the designer canvas: add menu, the output designed for, its canvas size and safe
// area, zoom, the guide and snapping switches, undo and redo.

#include <QPointer>
#include <QWidget>
#include <string>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace qv {

class StageEditorToolbar final : public QWidget {
  Q_OBJECT
 public:
  explicit StageEditorToolbar(ShowDesigner& designer, QWidget* parent = nullptr);

  // The custom-size popover: opened with the target's size; Apply clamps to 16…16384.
  void openCustomSize();
  QWidget* customSizePopover() const { return custom_; }
  // "Undo Nudge (Ctrl+Z)".
  static QString undoTip(const QString& action);
  // The width the row may take: the zoom buttons give way to one zoom menu when they don't fit.
  void setAvailableWidth(int width);

 private:
  void refresh();
  void applyCustomSize();
  void fillSizeMenu();
  void fitZoom();

  QPointer<ShowDesigner> designer_;
  QComboBox* output_ = nullptr;
  QToolButton* size_ = nullptr;
  QMenu* sizeMenu_ = nullptr;
  QLabel* percent_ = nullptr;
  QWidget* zoomRow_ = nullptr;
  QToolButton* zoomMenu_ = nullptr;
  int available_ = -1;
  std::string outputsKey_;
  QToolButton* guides_ = nullptr;
  QToolButton* snapping_ = nullptr;
  QToolButton* undo_ = nullptr;
  QToolButton* redo_ = nullptr;
  QWidget* custom_ = nullptr;
  QLineEdit* w_ = nullptr;
  QLineEdit* h_ = nullptr;
};

}  // namespace qv
