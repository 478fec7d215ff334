#pragma once

// A scrolling view whose body is built afresh from its model after each change: the rebuild
// comes on the next turn of the event loop (many changes, one rebuild), keeps the scroll
// position and a focused field's focus and caret, and waits while a slider is being dragged.

#include <QScrollArea>
#include <functional>

namespace qv {

class RebuiltArea : public QScrollArea {
  Q_OBJECT
 public:
  explicit RebuiltArea(QWidget* parent = nullptr);
  // Builds the body now.
  void rebuild();
  void scheduleRebuild();
  // Runs `edit`, a change made from a field of the body (a keystroke), and brings the body in
  // line with what it changed at once when that can be done in place; otherwise, and for a
  // body that must be built again, on the next turn as for any change.
  void followOwnEdit(const std::function<void()>& edit);

 protected:
  // The new body; the area owns it.
  virtual QWidget* buildBody() = 0;
  // Brings the current body in line without building a new one; false when it must be rebuilt.
  virtual bool refreshInPlace() { return false; }

 private:
  QWidget* body_ = nullptr;
  bool pending_ = false;
  bool following_ = false;  // an own edit runs: changes are looked at when it returns
  bool followed_ = false;   // a change came in meanwhile
};

// A pane's page: a column at most `maxWidth` wide, centred, 24 points of padding, its first row
// the title (with optional actions at the end) and an explanation in the secondary colour.
QWidget* paneBody(const QString& title, const QString& explanation, QWidget* actions, int maxWidth, int spacing,
                  class QVBoxLayout** column);

}  // namespace qv
