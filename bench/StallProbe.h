#pragma once

// The longest gap between the ticks of a 1 ms timer, less the interval: the main thread's stall.
// Shared by the benchmarks that watch the main thread while work runs.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace qv::bench {

struct StallProbe {
  QTimer timer;
  QElapsedTimer clock;
  double worst = 0;
  qint64 last = 0;
  StallProbe() {
    timer.setInterval(1);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.nsecsElapsed();
      worst = std::max(worst, (now - last) / 1e6 - 1.0);
      last = now;
    });
  }
  void start() {
    worst = 0;
    clock.start();
    last = 0;
    timer.start();
  }
  void stop() { timer.stop(); }
};

}  // namespace qv::bench
