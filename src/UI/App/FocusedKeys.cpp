#include "UI/App/FocusedKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>
#include <algorithm>

namespace qv::ui {

namespace {

constexpr const char* kKeptKeysProperty = "qvKeptKeys";

}  // namespace

void setKeptKeys(QWidget* window, std::vector<int> keys) {
  if (!window) return;
  QVariantList list;
  for (int k : keys) list.push_back(k);
  window->setProperty(kKeptKeysProperty, list);
}

bool focusedControlKeeps(const QObject* focus, const QKeyEvent& key) {
  // A menu being tracked, a popup list or a completer holds the keyboard until it closes.
  if (QApplication::activePopupWidget()) return true;
  for (const QObject* o = focus; o; o = o->parent()) {
    if (qobject_cast<const QMenu*>(o) || qobject_cast<const QMenuBar*>(o)) return true;
    if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) break;
  }
  if (key.key() == Qt::Key_Space && qobject_cast<const QAbstractButton*>(focus)) return true;
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  for (const QObject* o = focus; o; o = o->parent()) {
    const QVariant kept = o->property(kKeptKeysProperty);
    if (kept.isValid()) {
      const QVariantList list = kept.toList();
      return std::any_of(list.begin(), list.end(), [&](const QVariant& k) { return k.toInt() == key.key(); });
    }
  }
  return false;
}

}  // namespace qv::ui
