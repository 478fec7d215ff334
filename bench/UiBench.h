#pragma once

// What the window benchmarks share: a fresh home for the run, turning the event loop until
// something happened, noting a widget's first paint after a moment, and percentiles of the timings.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <functional>
#include <vector>

#include "UI/Style/AppearanceSettings.h"

namespace qv::bench {

// Settings and data of the run in the folder, never the user's own.
inline void useHome(const QString& folder) {
  qputenv("XDG_CONFIG_HOME", (folder + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (folder + "/data").toUtf8());
}
inline void useHome(const QTemporaryDir& dir) { useHome(dir.path()); }

// The window opens on its pages, not on the first-run welcome.
inline void markOnboarded() {
  auto appearance = style::AppearanceSettings::shared().stored();
  appearance.onboarded = true;
  style::AppearanceSettings::shared().setStored(appearance);
}

inline double msSince(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // No event loop runs here, so views retired with deleteLater would otherwise pile up hidden
    // in the window (and in its focus chain) instead of going when the application's loop turns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// The main window as the application opens it, at the size the window benchmarks measure, once
// its first layout and paint have settled.
template <class Scenes>
auto* openMainWindow(Scenes& scenes) {
  scenes.presentAtLaunch();
  auto* window = scenes.mainWindow();
  window->resize(1600, 1000);
  window->show();
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  return window;
}

// Notes the first paint, after it is armed, of a widget the predicate accepts (or of anything
// inside one). Installed on the application.
class PaintWatch : public QObject {
 public:
  void arm(std::function<bool(const QObject*)> match) {
    match_ = std::move(match);
    painted_ = false;
    clock_.start();
  }
  bool painted() const { return painted_; }
  double ms() const { return ms_; }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!painted_ && event->type() == QEvent::Paint && match_) {
      for (QObject* o = object; o; o = o->parent()) {
        if (match_(o)) {
          painted_ = true;
          ms_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
          break;
        }
      }
    }
    return false;
  }

 private:
  std::function<bool(const QObject*)> match_;
  bool painted_ = false;
  double ms_ = 0;
  QElapsedTimer clock_;
};

// The calling thread's own CPU time in ms.
inline double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// How often the calling thread gave up its core (voluntary switches): Qt's raster engine hands
// large fills to its thread pool and waits for them, so on a loaded machine each wait can cost
// more than the work.
inline long threadWaits() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace qv::bench
