#pragma once

// A window as a screen reader finds it, walked through Qt's accessibility interfaces (what the
// AT-SPI bridge hands on): the window has a window's role; every control the keyboard can reach
// is in the tree, with a control's role and a name; what can be on or off says whether it is; a
// drawn bar tells its figure.

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

namespace qv::test {

inline std::string accessibleWho(const QObject* o) {
  std::string out = o->metaObject()->className();
  if (!o->objectName().isEmpty()) out += " '" + o->objectName().toStdString() + "'";
  // The two nearest named ancestors of ours place it.
  int named = 0;
  for (const QObject* p = o->parent(); p && named < 2; p = p->parent()) {
    if (p->objectName().isEmpty() || p->objectName().startsWith("qt_")) continue;
    out += " in '" + p->objectName().toStdString() + "'";
    ++named;
  }
  return out;
}

inline bool isControlRole(QAccessible::Role r) {
  switch (r) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::List:
    case QAccessible::ListItem:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ScrollBar:
    case QAccessible::ProgressBar:
    case QAccessible::MenuItem:
      return true;
    default: return false;
  }
}

// Scroll areas and lists are named by what they hold; a scroll bar by its direction.
inline bool needsName(QAccessible::Role r) {
  return r != QAccessible::ScrollBar && r != QAccessible::List &&
         r != QAccessible::Table && r != QAccessible::Tree;
}

inline void accessibleWalk(QAccessibleInterface* a, std::set<const QObject*>& reached, std::vector<std::string>& faults) {
  const int n = a->childCount();
  for (int i = 0; i < n; ++i) {
    QAccessibleInterface* c = a->child(i);
    if (!c || !c->isValid()) continue;
    const QObject* o = c->object();
    const auto* w = qobject_cast<const QWidget*>(o);
    if (w && !w->isVisible()) continue;
    if (o) reached.insert(o);
    const QAccessible::Role role = c->role();
    // A scroll pane takes the focus for its own keys (arrows, Page Up and Down): no control to
    // name. The standard sidebar takes it and moves among its rows (buttons in the tree) with
    // the arrows.
    const bool pane = w && ((qobject_cast<const QAbstractScrollArea*>(w) && role == QAccessible::Client) ||
                            w->objectName() == "sidebar");
    const bool focusable = w && !pane && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled();
    const std::string who = o ? accessibleWho(o) : std::string("an element");
    const QString name = c->text(QAccessible::Name).trimmed();
    if (focusable && !isControlRole(role)) faults.push_back(who + ": reached by Tab, but read as role " + std::to_string(role));
    if ((focusable || isControlRole(role)) && needsName(role) && name.isEmpty()) faults.push_back(who + ": no name");
    if ((role == QAccessible::CheckBox || role == QAccessible::RadioButton) && !c->state().checkable)
      faults.push_back(who + ": no on/off state");
    if (role == QAccessible::ProgressBar && !c->valueInterface()) faults.push_back(who + ": a bar without its figure");
    // A picker's and a stepper's own parts are theirs to tell.
    if (role == QAccessible::ComboBox || role == QAccessible::SpinBox) {
      if (w)
        for (const QObject* inner : w->findChildren<QObject*>()) reached.insert(inner);
      continue;
    }
    accessibleWalk(c, reached, faults);
  }
}

// What a screen reader would miss or misread in `window` (a window, or any shown part of one).
inline std::vector<std::string> accessibilityFaults(QWidget* window) {
  std::vector<std::string> faults;
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
  if (!root) return {accessibleWho(window) + ": no accessible interface"};
  if (window->isWindow()) {
    const QAccessible::Role r = root->role();
    if (r != QAccessible::Window && r != QAccessible::Dialog && r != QAccessible::AlertMessage)
      faults.push_back(accessibleWho(window) + ": a window read as role " + std::to_string(r));
  }
  std::set<const QObject*> reached;
  accessibleWalk(root, reached, faults);
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    if (!reached.count(w)) faults.push_back(accessibleWho(w) + ": reached by Tab, missing from the tree");
  }
  return faults;
}

}  // namespace qv::test
