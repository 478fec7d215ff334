#pragma once

// The longest gap between the ticks of a 1 ms timer, less the interval: the main thread's stall.
// Shared by the benchmarks that watch the main thread while work runs. `worstCpu` is the main
// thread's own CPU time during that gap: near the gap, work of ours ran there; near zero, it
// waited (on a lock, a child, another thread) or was not given a core.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

#include "UiBench.h"

namespace qv::bench {

struct StallProbe {
  QTimer timer;
  QElapsedTimer clock;
  double worst = 0;
  double worstCpu = 0;
  qint64 worstEnd = 0;  // when the worst gap ended, in ns on the clock
  qint64 last = 0;
  double lastCpu = 0;
  StallProbe() {
    timer.setInterval(1);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.nsecsElapsed();
      const double cpu = threadCpuMs();
      const double gap = (now - last) / 1e6 - 1.0;
      if (gap > worst) {
        worst = gap;
        worstCpu = cpu - lastCpu;
        worstEnd = now;
      }
      last = now;
      lastCpu = cpu;
    });
  }
  void start() {
    worst = 0;
    worstCpu = 0;
    worstEnd = 0;
    clock.start();
    last = 0;
    lastCpu = threadCpuMs();
    timer.start();
  }
  void stop() { timer.stop(); }
};

}  // namespace qv::bench
