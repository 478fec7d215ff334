#pragma once

// What a view test asserts of a laid-out widget tree: nothing placed by a layout lies outside its
// parent or on a sibling.

#include <QLayout>
#include <QWidget>
#include <cstdlib>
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

// Every visible widget inside `root` that lies outside its parent or on a sibling's area.
inline std::vector<std::string> overlaps(QWidget* root) {
  std::vector<std::string> out;
  auto name = [](QWidget* w) {
    return typeName(w) + " '" + w->objectName().toStdString() + "' " + std::to_string(w->x()) + "," +
           std::to_string(w->y()) + " " + std::to_string(w->width()) + "x" + std::to_string(w->height());
  };
  std::function<void(QWidget*)> walk = [&](QWidget* parent) {
    std::vector<QWidget*> kids;
    for (QObject* o : parent->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (!w || w->isWindow() || !w->isVisibleTo(root) || w->width() <= 0 || w->height() <= 0) continue;
      // Only what a layout places: a widget laid over another by hand is meant to sit there.
      if (!parent->layout() || parent->layout()->indexOf(w) < 0) continue;
      kids.push_back(w);
    }
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (!parent->rect().contains(kids[i]->geometry())) out.push_back(name(kids[i]) + " outside " + name(parent));
      for (std::size_t j = i + 1; j < kids.size(); ++j) {
        if (kids[i]->geometry().intersects(kids[j]->geometry()))
          out.push_back(name(kids[i]) + " on " + name(kids[j]) + " in " + name(parent));
      }
    }
    for (QWidget* k : kids) walk(k);
  };
  walk(root);
  return out;
}

}  // namespace qv::test
