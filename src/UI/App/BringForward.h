#pragma once

// Puts a window in front of the presenter: restored when minimised, shown, raised and active. A
// window shown again comes back where it was, as far as that still lies on a screen.

#include <QWidget>

#include "UI/App/WindowFit.h"

namespace qv {

inline void bringForward(QWidget* w) {
  if (w->isMinimized()) w->showNormal();
  if (!w->isVisible()) windows::keepInside(w);
  w->show();
  w->raise();
  w->activateWindow();
}

}  // namespace qv
