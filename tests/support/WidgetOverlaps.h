#pragma once

// What a view test asserts of a laid-out widget tree: nothing placed by a layout lies outside its
// parent, on a sibling or in less height than it needs.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QWidget>
#include <cstdlib>
#include <algorithm>
#include <cxxabi.h>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace qv::test {

inline std::string typeName(const QWidget* w) {
  int status = 0;
  char* n = abi::__cxa_demangle(typeid(*w).name(), nullptr, nullptr, &status);
  std::string out = status == 0 && n ? n : typeid(*w).name();
  std::free(n);
  return out;
}

// Whether `layout` or a layout nested in it places `w`.
inline bool places(QLayout* layout, QWidget* w) {
  if (!layout) return false;
  if (layout->indexOf(w) >= 0) return true;
  for (int i = 0; i < layout->count(); ++i)
    if (places(layout->itemAt(i)->layout(), w)) return true;
  return false;
}

// Every visible widget inside `root` that lies outside its parent or on a sibling's area.
inline std::vector<std::string> overlaps(QWidget* root) {
  std::vector<std::string> out;
  auto name = [](QWidget* w) {
    return typeName(w) + " '" + w->objectName().toStdString() + "' " + std::to_string(w->x()) + "," +
           std::to_string(w->y()) + " " + std::to_string(w->width()) + "x" + std::to_string(w->height());
  };
  std::function<void(QWidget*)> walk = [&](QWidget* parent) {
    std::vector<QWidget*> kids, all;
    for (QObject* o : parent->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (!w || w->isWindow() || !w->isVisibleTo(root) || w->width() <= 0 || w->height() <= 0) continue;
      all.push_back(w);
      // Only what a layout places: a widget laid over another by hand is meant to sit there.
      if (!places(parent->layout(), w)) continue;
      kids.push_back(w);
    }
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (!parent->rect().contains(kids[i]->geometry())) out.push_back(name(kids[i]) + " outside " + name(parent));
      // A box given less height than its layout needs at its width: what it holds is drawn on
      // one another (a scroll area scrolls instead).
      QWidget* k = kids[i];
      if (k->layout() && !qobject_cast<QAbstractScrollArea*>(k) && k->sizePolicy().verticalPolicy() != QSizePolicy::Ignored) {
        const int need = k->layout()->hasHeightForWidth() ? k->layout()->heightForWidth(k->width())
                                                          : k->layout()->minimumSize().height();
        if (k->height() + 1 < need) out.push_back(name(k) + " squeezed below the " + std::to_string(need) + " it needs");
      }
      for (std::size_t j = i + 1; j < kids.size(); ++j) {
        if (kids[i]->geometry().intersects(kids[j]->geometry()))
          out.push_back(name(kids[i]) + " on " + name(kids[j]) + " in " + name(parent));
      }
    }
    // Into what a splitter or a scroll area places too.
    for (QWidget* k : all) walk(k);
  };
  walk(root);
  return out;
}

// The controls under `root` (buttons, pickers, fields) that cannot be brought wholly into view:
// cut by an ancestor's edge, or lying in a scroll area's hidden part that no scroll bar reaches.
// `isControl` says what counts as a control beyond the standard ones.
inline std::vector<std::string> unreachable(QWidget* root, const std::function<bool(const QWidget*)>& isControl = {}) {
  std::vector<std::string> out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root) || w->width() <= 0 || w->height() <= 0 || w->isWindow()) continue;
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                         (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget())) ||
                         (isControl && isControl(w));
    if (!control) continue;
    // A scroll bar's own buttons and a scroll area's corner are the area's, not the page's.
    bool own = false;
    for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
      if (qobject_cast<QScrollBar*>(p)) own = true;
    if (own) continue;
    QRect r = w->rect();
    bool cut = false;
    const QWidget* by = nullptr;
    for (QWidget* p = w; p && p != root && !cut; p = p->parentWidget()) {
      QWidget* parent = p->parentWidget();
      if (!parent) break;
      auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget());
      if (area && area->viewport() == parent) {
        // Scrolled into view along an axis a bar scrolls; a control longer than the view is
        // reached piece by piece.
        if (!p->rect().adjusted(-1, -1, 1, 1).contains(r)) {
          cut = true;
          by = p;
          break;
        }
        const bool v = area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        const bool h = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        const QRect port = parent->rect();
        QRect at = r.translated(p->pos());
        auto reach = [](int start, int length, int portLength, bool scrolls) {
          if (!scrolls || length > portLength) return start;
          return std::clamp(start, 0, portLength - length);
        };
        at.moveTo(reach(at.x(), at.width(), port.width(), h), reach(at.y(), at.height(), port.height(), v));
        const bool fitsX = (h && at.width() > port.width()) || (at.left() >= -1 && at.right() <= port.right() + 1);
        const bool fitsY = (v && at.height() > port.height()) || (at.top() >= -1 && at.bottom() <= port.bottom() + 1);
        if (!fitsX || !fitsY) {
          cut = true;
          by = area;
          break;
        }
        // What the view shows of it once scrolled there.
        r = at.intersected(port);
        continue;
      }
      r.translate(p->pos());
      if (!parent->rect().adjusted(-1, -1, 1, 1).contains(r)) {
        cut = true;
        by = parent;
      }
    }
    if (cut) {
      out.push_back(typeName(w) + " '" + w->objectName().toStdString() + "' in " + typeName(w->parentWidget()) + " '" +
                    w->parentWidget()->objectName().toStdString() + "', cut by " + typeName(by) + " '" +
                    by->objectName().toStdString() + "' " + std::to_string(by->width()) + "x" +
                    std::to_string(by->height()));
    }
  }
  return out;
}

}  // namespace qv::test
