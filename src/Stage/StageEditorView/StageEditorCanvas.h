#pragma once

// The show designer's canvas: the program preview of the edited layout with the editing chrome
// drawn over it (outlines, handles, lock badges, guides, gap markers, marquee, name label), and
// the mouse, wheel, pinch and keys turned into calls on the designer model. A focused canvas
// gets its keys before the stage's own key handling (one application filter, installed once).

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"

class QKeyEvent;

namespace qv {

class StageEditorCanvas final : public QWidget {
  Q_OBJECT

 public:
  explicit StageEditorCanvas(ShowDesigner* designer, bool pasteboard = true, QWidget* parent = nullptr);
  ~StageEditorCanvas() override;

  ShowDesigner* designer() const { return designer_; }
  // Whether the canvas takes this key (it has the focus and the key acts on its selection or drag).
  bool claims(const QKeyEvent& event) const;
  // Carries the key out; false when the canvas has no use for it.
  bool handleKey(const QKeyEvent& event);

  // The cursor over each handle (open hand for move).
  static Qt::CursorShape cursor(StageGeometry::Handle handle);
  // Installs the key routing; only the first call acts.
  static void installKeys();

  // The chrome over a painter in view points; with `exposed`, the outlines that miss it are
  // left out (the caller clips to it).
  void paintChrome(QPainter& p, const QRegion* exposed = nullptr) const;
  // What the canvas has asked to repaint and not yet painted. A change repaints only where the
  // picture changed (a drag move: the moved zones' old and new places, what reaches into them,
  // and their chrome); the benchmark and the tests paint just this.
  QRegion pendingRepaint();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Panning {
    QPointF start;
    StageEdit::Point pan;
  };
  // What a paint would draw, as far as comparing two paints needs it.
  struct Picture;
  struct Mark;

  StageEdit::Viewport viewport() const;
  StageEdit::Point px(const QPointF& view) const;
  double scale() const;
  void press(QMouseEvent* event, int clickCount);
  void updateCursor(const QPointF& view);
  void syncScale();
  // The soft shadow under a page of this size, drawn once per size.
  const QImage& shadow(QSizeF page, double radius);
  void showChanged();
  std::unique_ptr<Picture> describe() const;
  std::vector<Mark> chromeMarks() const;
  QRegion changed(const Picture* was, const Picture& now) const;
  // Whether the picture covers the whole view (a pasteboard under a page that is not clear).
  static bool opaque(const Picture& picture);
  void paintPicture(QPainter& p, const Picture& picture, const QRegion& exposed);
  // A change was signalled: the repaint's region is worked out once the signals of one step
  // have all arrived (or when it is asked for).
  void invalidate();
  void flush();
  void addPending(const QRegion& region);

  QPointer<ShowDesigner> designer_;
  // The open show as the canvas last drew it, without what it never draws.
  std::optional<StageShow> drawnShow_;
  QImage shadow_;
  // The canvas's pixels as its last partial paints drew them.
  QImage buffer_;
  // The picture the canvas shows once what it asked to repaint is painted.
  std::unique_ptr<Picture> scheduled_;
  QRegion pending_;
  bool stale_ = false;
  bool flushPosted_ = false;
  QSizeF shadowPage_;
  bool pasteboard_ = true;
  bool spaceDown_ = false;
  std::optional<Panning> panning_;
  bool dragging_ = false;
  bool pressed_ = false;
};

}  // namespace qv
