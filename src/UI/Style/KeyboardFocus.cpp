#include "UI/Style/KeyboardFocus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace qv::style {

namespace {

// One per process, on the application object: every FocusIn passes here before its widget sees
// it, so the widget's own paint already knows how it got the focus.
class FocusTracker final : public QObject {
 public:
  explicit FocusTracker(QObject* parent) : QObject(parent) {}

  QPointer<QWidget> byKeyboard;
  bool forced = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      // The key being handled: a focus change inside its handling was made by it. The mark
      // ends when control returns to the event loop.
      key_ = static_cast<QKeyEvent*>(event)->key();
      keyFocus_ = QApplication::focusWidget();
      if (!inKey_) {
        inKey_ = true;
        QMetaObject::invokeMethod(this, [this] { inKey_ = false; keyFocus_ = nullptr; }, Qt::QueuedConnection);
      }
    } else if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
      focusIn(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
    }
    return false;
  }

 private:
  void focusIn(QWidget* w, Qt::FocusReason reason) {
    if (forced) {
      forced = false;
      byKeyboard = w;
      return;
    }
    bool keyboard = false;
    switch (reason) {
      case Qt::TabFocusReason:
      case Qt::BacktabFocusReason:
        // Qt moves the focus on with these reasons also when the focused widget is hidden: only
        // a Tab key counts.
        keyboard = inKey_ && (key_ == Qt::Key_Tab || key_ == Qt::Key_Backtab);
        break;
      case Qt::PopupFocusReason:
      case Qt::MenuBarFocusReason:
        // Back from a list or menu it opened: as it was before.
        keyboard = byKeyboard == w;
        break;
      case Qt::OtherFocusReason:
        // A control moving the focus among its own parts on a key (a picker's arrows).
        keyboard = inKey_ && keyFocus_ && withinOneControl(keyFocus_, w) && byKeyboard == keyFocus_;
        break;
      default: break;  // a click, a window activated
    }
    byKeyboard = keyboard ? w : nullptr;
  }
  static bool withinOneControl(const QWidget* a, const QWidget* b) {
    return a == b || a->parentWidget() == b->parentWidget() || a->isAncestorOf(b) || b->isAncestorOf(a);
  }

  bool inKey_ = false;
  int key_ = 0;
  QPointer<QWidget> keyFocus_;
};

FocusTracker* tracker() {
  static QPointer<FocusTracker> made;
  if (!made && QCoreApplication::instance()) {
    made = new FocusTracker(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(made);
  }
  return made;
}

}  // namespace

void trackKeyboardFocus() { tracker(); }

bool focusedByKeyboard(const QWidget* w) {
  FocusTracker* t = tracker();
  return w && t && t->byKeyboard == w && w->hasFocus();
}

void refocus(QWidget* w, bool byKeyboard) {
  if (!w) return;
  FocusTracker* t = tracker();
  if (t && byKeyboard) t->forced = true;
  w->setFocus(Qt::OtherFocusReason);
  // No FocusIn came (the window is not active, or it already had the focus).
  if (t && t->forced) {
    t->forced = false;
    if (byKeyboard) t->byKeyboard = w;
  }
}

}  // namespace qv::style
