/*
 * Adjusts colours to the window with two event filters. One sits on the application and, when a
 * dialog with a parent is polished, lets it take over its parent window's palette and font. The
 * other sits on a single label and works out its text colour again on each polish or palette
 * change. Both return false, so the events still reach their widgets.
 */
#include "UI/Style/WindowInk.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "UI/Style/Legible.h"
#include "UI/Style/StyleEnv.h"

namespace qv::style {

namespace {

// Polish comes once to each widget before it is first shown or laid out.
class DialogPropagation : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Polish && o->isWidgetType()) {
      auto* w = static_cast<QWidget*>(o);
      if (w->isWindow() && w->parentWidget() && qobject_cast<QDialog*>(w) &&
          !w->testAttribute(Qt::WA_WindowPropagation))
        w->setAttribute(Qt::WA_WindowPropagation);
    }
    return false;
  }
};

class SecondaryInk : public QObject {
 public:
  explicit SecondaryInk(QWidget* label) : QObject(label) { apply(label); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::Polish) apply(static_cast<QWidget*>(o));
    return false;
  }

 private:
  static void apply(QWidget* w) {
    QPalette pal = w->palette();
    const QColor window = pal.color(QPalette::Window);
    // The placeholder colour is laid over the window first, since it may be translucent; 4.6 stays
    // a little above the 4.5:1 the header names.
    const QColor ink = readableOn(over(pal.color(QPalette::PlaceholderText), window), pal.color(QPalette::Text), window, 4.6);
    if (pal.color(QPalette::WindowText) == ink) return;  // set once more, it would come back here
    pal.setColor(QPalette::WindowText, ink);
    w->setPalette(pal);
  }
};

}  // namespace

void dialogsFollowTheirWindow() {
  static QPointer<QObject> filter;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // The filter is a child of the application and dies with it; the QPointer then reads null, so a
  // later application gets its own.
  if (filter || !app) return;
  filter = new DialogPropagation(app);
  app->installEventFilter(filter);
}

void useSecondaryInk(QWidget* label) {
  label->setForegroundRole(QPalette::WindowText);
  label->installEventFilter(new SecondaryInk(label));
}

}  // namespace qv::style
