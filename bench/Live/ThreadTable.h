#pragma once

// The process's threads as the kernel schedules them (/proc/self/task): name, policy, nice and
// CPU time, to see which threads shared the cores with the main thread in a stretch of the run.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace qv::bench {

struct ThreadStat {
  std::string name;
  int policy = 0;
  int nice = 0;
  double cpu = 0;  // seconds, user and system
};

using ThreadSnapshot = std::map<int, ThreadStat>;

inline ThreadSnapshot threadSnapshot() {
  ThreadSnapshot all;
  const double tick = double(sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> f;  // f[0] is the third field of stat(5)
    for (std::string s; rest >> s;) f.push_back(s);
    if (f.size() < 39) continue;
    ThreadStat t;
    t.name = stat.substr(open + 1, close - open - 1);
    t.cpu = (std::stod(f[11]) + std::stod(f[12])) / tick;  // utime, stime
    t.nice = std::stoi(f[16]);
    t.policy = std::stoi(f[38]);
    all[std::stoi(entry.path().filename().string())] = t;
  }
  return all;
}

inline const char* policyName(int policy) {
  switch (policy) {
    case SCHED_OTHER: return "normal";
    case SCHED_BATCH: return "batch";
    case SCHED_IDLE: return "idle";
    case SCHED_FIFO: return "fifo";
    case SCHED_RR: return "rr";
    default: return "?";
  }
}

// CPU time each group of threads (same name, policy and nice) took between two snapshots; a thread
// that ended meanwhile is left out, one that began counts from its start.
inline void printThreadCpu(const char* title, const ThreadSnapshot& before, const ThreadSnapshot& after,
                           int mainTid) {
  std::map<std::tuple<std::string, int, int>, std::pair<int, double>> groups;
  for (const auto& [tid, t] : after) {
    const auto was = before.find(tid);
    const double cpu = t.cpu - (was != before.end() ? was->second.cpu : 0);
    auto& g = groups[{tid == mainTid ? "(main thread)" : t.name, t.policy, t.nice}];
    ++g.first;
    g.second += cpu;
  }
  std::vector<std::pair<double, std::string>> lines;
  for (const auto& [key, g] : groups) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-22s %-7s %4d %7d %10.2f", std::get<0>(key).c_str(),
                  policyName(std::get<1>(key)), std::get<2>(key), g.first, g.second);
    lines.emplace_back(g.second, line);
  }
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::printf("threads, %s:\n  %-22s %-7s %4s %7s %10s\n", title, "name", "policy", "nice", "threads", "CPU s");
  for (const auto& l : lines) std::printf("%s\n", l.second.c_str());
}

}  // namespace qv::bench
