#pragma once

// What the main-thread stall benchmarks of a live talk share: spinning processes that load the
// cores, and a table of named steps, each run while a 1 ms timer measures the main thread's
// longest gap (StallProbe.h) and, where a projector window is open, its frames. A new step is one
// more row: a name, what the presenter does and, if it needs one, what is made ready before it
// (not measured).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <QString>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Stage/StageOutputs.h"
#include "StallProbe.h"

namespace qv::bench {

// Pins this process (and what it forks later) to the cores of a list such as "0,1"; an empty
// list leaves it as started.
inline bool pinToCores(const std::string& cores) {
  if (cores.empty()) return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const auto& part : QString::fromStdString(cores).split(',')) CPU_SET(part.toInt(), &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    std::perror("sched_setaffinity");
    return false;
  }
  return true;
}

// `count` processes that spin until this one ends; they share the cores it is pinned to.
inline std::vector<pid_t> spinLoad(int count) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      volatile unsigned long x = 0;
      for (;;) x = x * 6364136223846793005UL + 1;
    }
    if (pid > 0) children.push_back(pid);
  }
  return children;
}

inline void stopLoad(const std::vector<pid_t>& children) {
  for (pid_t pid : children) kill(pid, SIGKILL);
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
}

// The projector window's frames: each paint's time on the benchmark's clock. A window paints when
// it is exposed and on each update request (the event itself, not a paint event, draws it then).
class ProjectorFrames final : public QObject {
 public:
  explicit ProjectorFrames(const QElapsedTimer& clock) : clock_(clock) {}
  std::int64_t frames = 0;
  double worstGap = 0;  // ms between two paints
  qint64 worstGapEnd = 0;  // ns on the clock
  qint64 first = -1;       // the first paint since the reset, ns on the clock
  qint64 last = -1;
  void reset() {
    frames = 0;
    worstGap = 0;
    first = -1;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool paints = event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest;
    if (paints && dynamic_cast<StageProjectorWindow*>(watched)) {
      const qint64 now = clock_.nsecsElapsed();
      if (last >= 0 && double(now - last) / 1e6 > worstGap) {
        worstGap = double(now - last) / 1e6;
        worstGapEnd = now;
      }
      if (first < 0) first = now;
      last = now;
      ++frames;
    }
    return false;
  }

 private:
  const QElapsedTimer& clock_;
};

struct StallStep {
  std::string name;
  std::function<void()> run;      // turns the event loop itself while it waits
  std::function<void()> prepare = {};  // made ready before the step, outside its figures
};

struct StallResult {
  std::string name;
  double seconds = 0;
  double longestStall = 0;   // ms
  double cpuInIt = 0;        // the main thread's CPU time in that stall, ms
  std::int64_t frames = 0;   // the projector window's, in the step
  double longestFrameGap = 0;  // ms between two of them
};

// Runs the steps in order under one probe; each step's longest gap and projector frames are its
// own (a frame gap is counted from the step's first frame on).
inline std::vector<StallResult> runStallSteps(const std::vector<StallStep>& steps) {
  StallProbe probe;
  ProjectorFrames watch{probe.clock};
  QCoreApplication::instance()->installEventFilter(&watch);
  probe.start();
  std::vector<StallResult> results;
  for (const StallStep& step : steps) {
    if (step.prepare) step.prepare();
    std::fprintf(stderr, "stall steps: %s\n", step.name.c_str());
    QCoreApplication::processEvents();
    probe.worst = 0;
    probe.worstCpu = 0;
    watch.reset();
    watch.last = -1;
    QElapsedTimer clock;
    clock.start();
    const qint64 began = probe.clock.nsecsElapsed();
    step.run();
    // A tick held back by the step's end is charged to it.
    QCoreApplication::processEvents();
    // On the monotonic clock (as perf record -k CLOCK_MONOTONIC stamps samples), to look up what
    // ran in it.
    const double end = double(probe.clock.msecsSinceReference()) / 1e3 + double(probe.worstEnd) / 1e9;
    std::fprintf(stderr, "stall steps: %s: longest stall %.1f ms, monotonic %.3f to %.3f\n", step.name.c_str(),
                 probe.worst, end - probe.worst / 1e3, end);
    if (watch.frames > 1)
      std::fprintf(stderr, "stall steps: %s: first projector frame %.0f ms in, longest frame gap %.1f ms ending %.0f ms in\n",
                   step.name.c_str(), double(watch.first - began) / 1e6, watch.worstGap,
                   double(watch.worstGapEnd - began) / 1e6);
    results.push_back(
        {step.name, double(clock.elapsed()) / 1000, probe.worst, probe.worstCpu, watch.frames, watch.worstGap});
  }
  probe.stop();
  QCoreApplication::instance()->removeEventFilter(&watch);
  return results;
}

inline void printStallResults(const std::vector<StallResult>& results) {
  std::printf("%-34s %8s %17s %22s %17s %21s\n", "step", "seconds", "longest stall ms", "main-thread CPU in it",
              "projector frames", "longest frame gap ms");
  for (const StallResult& r : results)
    std::printf("%-34s %8.1f %17.1f %19.1f ms %17lld %21.1f\n", r.name.c_str(), r.seconds, r.longestStall,
                r.cpuInIt, static_cast<long long>(r.frames), r.longestFrameGap);
}

}  // namespace qv::bench
