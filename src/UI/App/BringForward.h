#pragma once

// Puts a window in front of the presenter: restored when minimised, shown, raised and active.

#include <QWidget>

namespace qv {

inline void bringForward(QWidget* w) {
  if (w->isMinimized()) w->showNormal();
  w->show();
  w->raise();
  w->activateWindow();
}

}  // namespace qv
