#include "UI/Style/KeyboardFocus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

namespace qv::style {

namespace {

// One per process, on the application object: every FocusIn passes here before its widget sees
// it, so the widget's own paint already knows how it got the focus.
class FocusTracker final : public QObject {
 public:
  explicit FocusTracker(QObject* parent) : QObject(parent) {}

  QPointer<QWidget> byKeyboard;
  bool forced = false;
  // Focused through the accessibility interface in a window not yet active: still the user's
  // choice when that window's activation gives it the focus.
  QPointer<QWidget> awaitingActivation;

  // `w` held by the keyboard, though no FocusIn said so (it had the focus already).
  void hold(QWidget* w) {
    byKeyboard = w;
    held(w->window()) = {w, true};
  }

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
      QWidget* w = static_cast<QWidget*>(watched);
      QPointer<QWidget> was = byKeyboard;
      focusIn(w, static_cast<QFocusEvent*>(event)->reason());
      held(w->window()) = {w, byKeyboard == w};
      lastWindow_ = w->window();
      // Read now: a dialog opened with open() is modal only while it is up.
      lastWindowModal_ = lastWindow_->isModal() || lastWindow_->windowType() == Qt::Popup;
      // Whatever draws from the answer draws again.
      if (was && was != byKeyboard) was->update();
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
        // Back from a list, popover or menu it opened: as it was before.
        keyboard = byKeyboard == w || heldByKeyboard(w);
        break;
      case Qt::ActiveWindowFocusReason:
        // Back from a modal dialog or a popup window that closed: as it was before. A window the
        // user activated otherwise (after Go live, a panel closed) is no one's choice.
        keyboard = std::exchange(awaitingActivation, nullptr) == w ||
                   (heldByKeyboard(w) && lastWindow_ && lastWindow_ != w->window() && !lastWindow_->isVisible() &&
                    lastWindowModal_);
        break;
      case Qt::ShortcutFocusReason:
        // A mnemonic (Alt and a letter) is the keyboard's.
        keyboard = true;
        break;
      case Qt::OtherFocusReason:
        // A control moving the focus among its own parts on a key (a picker's arrows).
        keyboard = inKey_ && keyFocus_ && withinOneControl(keyFocus_, w) && byKeyboard == keyFocus_;
        break;
      default: break;  // a click
    }
    byKeyboard = keyboard ? w : nullptr;
  }
  static bool withinOneControl(const QWidget* a, const QWidget* b) {
    return a == b || a->parentWidget() == b->parentWidget() || a->isAncestorOf(b) || b->isAncestorOf(a);
  }

  bool inKey_ = false;
  int key_ = 0;
  QPointer<QWidget> keyFocus_;
  // Per window, the widget that had its focus last, and whether the keyboard put it there: what
  // the window has again once a popup, a menu or a dialog in front of it closes.
  struct Held {
    QPointer<QWidget> widget;
    bool byKeyboard = false;
  };
  Held& held(QWidget* window) {
    std::erase_if(held_, [](const auto& e) { return !e.first; });
    for (auto& [win, entry] : held_)
      if (win == window) return entry;
    return held_.emplace_back(window, Held{}).second;
  }
  bool heldByKeyboard(QWidget* w) {
    const Held& h = held(w->window());
    return h.widget == w && h.byKeyboard;
  }
  std::vector<std::pair<QPointer<QWidget>, Held>> held_;
  QPointer<QWidget> lastWindow_;  // the window of the last FocusIn
  bool lastWindowModal_ = false;  // it was a modal dialog or a popup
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

bool inModalWindow(const QWidget* w) {
  const QWidget* window = w ? w->window() : nullptr;
  return window && window->isModal() && window->isVisible();
}

bool focusedByKeyboard(const QWidget* w) {
  if (!w || !w->hasFocus()) return false;
  // What is typed lands in a focused text field however it got there.
  if (w->testAttribute(Qt::WA_InputMethodEnabled)) return true;
  // A modal dialog or sheet is the keyboard's while it is up: its keys act on its focused control
  // however the focus came, also as the dialog placed it.
  if (inModalWindow(w)) return true;
  FocusTracker* t = tracker();
  return t && t->byKeyboard == w;
}

void refocus(QWidget* w, bool byKeyboard) {
  if (!w) return;
  FocusTracker* t = tracker();
  if (t && byKeyboard) t->forced = true;
  w->setFocus(Qt::OtherFocusReason);
  // No FocusIn came (the window is not active, or it already had the focus).
  if (t && t->forced) {
    t->forced = false;
    if (byKeyboard) t->hold(w);
  }
  w->update();
}

void focusByAssistiveTechnology(QWidget* w) {
  if (!w || !w->isEnabled()) return;
  if (!w->window()->isActiveWindow()) {
    if (FocusTracker* t = tracker()) t->awaitingActivation = w;
    w->activateWindow();
  }
  refocus(w, true);
}

}  // namespace qv::style
