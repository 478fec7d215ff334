#include "UI/App/FocusedKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>
#include <algorithm>

#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/StyleEnv.h"

namespace qv::ui {

namespace {

constexpr const char* kKeptKeysProperty = "qvKeptKeys";
constexpr const char* kTypedIntoProperty = "qvTypedInto";

// The focused control's own keys: Space presses Qt's buttons and check boxes and opens a combo
// box's list; the kit's controls say which keys they act on (every kit button, chip, segment and
// tile: Space). Only a control the keyboard or assistive technology put the focus on keeps them:
// the focus Qt hands out by itself (a window activated, a focused widget hidden) or a click leaves
// the clicker's Space stepping the program.
bool actsOnItself(const QObject* focus, const QKeyEvent& key) {
  if (!focus || !focus->isWidgetType() || !style::focusedByKeyboard(static_cast<const QWidget*>(focus))) return false;
  if (auto* kit = qobject_cast<const style::StyledWidget*>(focus)) return kit->ownsKey(key);
  if (key.key() != Qt::Key_Space) return false;
  if (qobject_cast<const QAbstractButton*>(focus)) return true;
  auto* combo = qobject_cast<const QComboBox*>(focus);
  return combo && !combo->isEditable();
}

// The keys that still reach the stage from a window typed into: the clicker's, and Space where no
// control of the window keeps it (its text fields keep what is typed before this is asked).
bool stepsThroughTyping(int key) {
  switch (key) {
    case Qt::Key_Space:
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: return true;
    default: return false;
  }
}

}  // namespace

void setKeptKeys(QWidget* window, std::vector<int> keys) {
  if (!window) return;
  QVariantList list;
  for (int k : keys) list.push_back(k);
  window->setProperty(kKeptKeysProperty, list);
}

void setTypedInto(QWidget* window) {
  if (window) window->setProperty(kTypedIntoProperty, true);
}

bool focusedControlKeeps(const QObject* focus, const QKeyEvent& key) {
  // A menu being tracked, a popup list or a completer holds the keyboard until it closes.
  if (QApplication::activePopupWidget()) return true;
  for (const QObject* o = focus; o; o = o->parent()) {
    if (qobject_cast<const QMenu*>(o) || qobject_cast<const QMenuBar*>(o)) return true;
    if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) break;
  }
  // A modal dialog or sheet keeps Space and Enter for its focused control (a button, its file
  // list), however the focus came; the clicker's pages and arrows still step the program.
  if (focus && focus->isWidgetType() && style::inModalWindow(static_cast<const QWidget*>(focus)) &&
      (key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter))
    return true;
  if (actsOnItself(focus, key)) return true;
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  for (const QObject* o = focus; o; o = o->parent()) {
    // A panel typed into keeps the letters typed, whichever of its controls has the focus; the
    // clicker's arrows and pages pass, and a Space no control there keeps.
    if (o->property(kTypedIntoProperty).toBool()) return !stepsThroughTyping(key.key());
    const QVariant kept = o->property(kKeptKeysProperty);
    if (kept.isValid()) {
      const QVariantList list = kept.toList();
      return std::any_of(list.begin(), list.end(), [&](const QVariant& k) { return k.toInt() == key.key(); });
    }
  }
  return false;
}

}  // namespace qv::ui
