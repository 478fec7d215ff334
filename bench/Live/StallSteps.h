#pragma once

// What the main-thread stall benchmarks of a live talk share: spinning processes that load the
// cores, and a table of named steps, each run while a 1 ms timer measures the main thread's
// longest gap (StallProbe.h). A new step is one more row: a name and what the presenter does.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QString>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

struct StallStep {
  std::string name;
  std::function<void()> run;  // turns the event loop itself while it waits
};

struct StallResult {
  std::string name;
  double seconds = 0;
  double longestStall = 0;  // ms
  double cpuInIt = 0;       // the main thread's CPU time in that stall, ms
};

// Runs the steps in order under one probe; each step's longest gap is its own.
inline std::vector<StallResult> runStallSteps(const std::vector<StallStep>& steps) {
  StallProbe probe;
  probe.start();
  std::vector<StallResult> results;
  for (const StallStep& step : steps) {
    std::fprintf(stderr, "stall steps: %s\n", step.name.c_str());
    QCoreApplication::processEvents();
    probe.worst = 0;
    probe.worstCpu = 0;
    QElapsedTimer clock;
    clock.start();
    step.run();
    // A tick held back by the step's end is charged to it.
    QCoreApplication::processEvents();
    results.push_back({step.name, double(clock.elapsed()) / 1000, probe.worst, probe.worstCpu});
  }
  probe.stop();
  return results;
}

inline void printStallResults(const std::vector<StallResult>& results) {
  std::printf("%-34s %8s %17s %22s\n", "step", "seconds", "longest stall ms", "main-thread CPU in it");
  for (const StallResult& r : results)
    std::printf("%-34s %8.1f %17.1f %19.1f ms\n", r.name.c_str(), r.seconds, r.longestStall, r.cpuInIt);
}

}  // namespace qv::bench
