#include "UI/App/WindowFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace qv::windows {

namespace {

// What a title bar takes when no frame has been seen yet; a frame larger than this is fitted
// again once the window manager has drawn it.
constexpr int kTitleBarAllowance = 30;

// The main window's identifier (the scene "setup").
constexpr const char* kMainWindow = "setup";

bool framed(const QWidget* w) {
  const Qt::WindowFlags f = w->windowFlags();
  return !f.testFlag(Qt::FramelessWindowHint) && !f.testFlag(Qt::X11BypassWindowManagerHint);
}

// The frame around a shown window, none when it has none (yet).
std::optional<QMargins> shownMargins(const QWidget* w) {
  if (!w->isVisible() || !w->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
  const QRect f = w->frameGeometry(), g = w->geometry();
  const QMargins m(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
  if (m.isNull()) return std::nullopt;
  return m;
}

// Axis by axis: no larger than the area unless the minimum is, and inside it where it fits;
// one larger than the area starts at its near edge, so the title bar stays reachable.
void fitAxis(int& start, int& length, int minimum, int areaStart, int areaLength) {
  length = std::max(std::min(length, areaLength), minimum);
  if (length >= areaLength) {
    start = areaStart;
    return;
  }
  start = std::clamp(start, areaStart, areaStart + areaLength - length);
}

QSize minimumOf(const QWidget* w) {
  QSize m = w->minimumSize().expandedTo(w->minimumSizeHint());
  return m.expandedTo(QSize(1, 1));
}

// Fits a shown window again once with the frame the window manager really drew, at its first
// paint (the window is framed and mapped by then). A presenter who moves it later is left alone.
class FrameCheck final : public QObject {
 public:
  FrameCheck(QWidget* window, QRect area) : QObject(window), window_(window), area_(area) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Paint) return false;
    window_->removeEventFilter(this);
    const QRect frame = window_->frameGeometry();
    if (!area_.contains(frame)) {
      const QMargins m = frameMargins(window_);
      const QRect fitted = fitFrame(frame, minimumOf(window_).grownBy(m), area_);
      if (fitted != frame) window_->setGeometry(fitted.marginsRemoved(m));
    }
    deleteLater();
    return false;
  }

 private:
  QWidget* window_;
  QRect area_;
};

void watchFrame(QWidget* window, const QRect& area) {
  // One check per opening: a window placed again drops the check of its last placing.
  for (QObject* child : window->children()) {
    if (auto* old = dynamic_cast<FrameCheck*>(child)) {
      window->removeEventFilter(old);
      old->deleteLater();
    }
  }
  new FrameCheck(window, area);
}

}  // namespace

QRect fitFrame(const QRect& frame, const QSize& minimum, const QRect& area) {
  int x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
  fitAxis(x, w, minimum.width(), area.x(), area.width());
  fitAxis(y, h, minimum.height(), area.y(), area.height());
  return {x, y, w, h};
}

QScreen* screenFor(const QRect& frame) {
  QScreen* best = nullptr;
  long long most = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect common = s->geometry().intersected(frame);
    const long long area = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
    if (area > most) {
      most = area;
      best = s;
    }
  }
  return best ? best : QGuiApplication::primaryScreen();
}

QRect openingArea() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String(kMainWindow) && w->isVisible()) {
      if (QScreen* s = screenFor(w->frameGeometry())) return s->availableGeometry();
    }
  }
  QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->availableGeometry() : QRect();
}

QMargins frameMargins(const QWidget* window) {
  if (!framed(window)) return {};
  if (auto own = shownMargins(window)) return *own;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == window || !framed(w)) continue;
    if (auto seen = shownMargins(w)) return *seen;
  }
  return QMargins(0, kTitleBarAllowance, 0, 0);
}

void place(QWidget* window, const QRect& geometry, bool positioned, std::optional<QRect> area) {
  const QMargins m = frameMargins(window);
  QRect frame = geometry.marginsAdded(m);
  const QRect within = area ? *area : positioned ? screenFor(frame)->availableGeometry() : openingArea();
  if (within.isEmpty()) {
    if (positioned) {
      window->setGeometry(geometry);
    } else {
      window->resize(geometry.size());
    }
    return;
  }
  if (!positioned) frame.moveCenter(within.center());
  const QRect fitted = fitFrame(frame, minimumOf(window).grownBy(m), within);
  // The content's rectangle, which the window manager keeps and frames (a frame's corner would be
  // placed by the window manager's own reading of it).
  window->setGeometry(fitted.marginsRemoved(m));
  watchFrame(window, within);
}

void keepInside(QWidget* window) {
  const QRect frame = window->frameGeometry();
  QScreen* screen = screenFor(frame);
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  if (area.contains(frame)) return;
  place(window, window->geometry(), true, area);
}

}  // namespace qv::windows
