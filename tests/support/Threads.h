#pragma once

// The threads of this process as the kernel schedules them, by name (/proc/self/task).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace qv::test {

struct ThreadPolicy {
  int policy = 0;  // SCHED_OTHER, SCHED_BATCH, ...
  int nice = 0;
};

// Every thread named `name` (the kernel keeps the first 15 bytes of a name).
inline std::vector<ThreadPolicy> threadsNamed(const std::string& name) {
  std::vector<ThreadPolicy> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos ||
        stat.substr(open + 1, close - open - 1) != name.substr(0, 15))
      continue;
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> f;  // from the third field of stat(5) on
    for (std::string field; rest >> field;) f.push_back(field);
    if (f.size() > 38) found.push_back({std::stoi(f[38]), std::stoi(f[16])});
  }
  return found;
}

}  // namespace qv::test
