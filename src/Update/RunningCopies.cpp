/*
 * Finds the processes whose program file lies under a folder by going through the numbered entries
 * of /proc. For each one programOf() works out the program's path, and inside() compares it with
 * the folder component by component. Both sides are resolved through symbolic links where
 * possible, so that they compare alike. The result is a snapshot: a process may start or end right
 * after it, so callers that wait have to ask again.
 */
#include "Update/RunningCopies.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace qv::update {

namespace fs = std::filesystem;

namespace {

std::string programOf(long pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  char link[4096];
  // readlink adds no terminating zero, so the length it returns marks the end of the path.
  const ssize_t n = readlink((base + "/exe").c_str(), link, sizeof link - 1);
  if (n > 0) {
    std::string path(link, static_cast<std::size_t>(n));
    // A program file replaced or removed since it started still runs from there.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
  }
  if (errno != EACCES && errno != EPERM) return {};  // gone, a kernel thread or a zombie
  std::ifstream in(base + "/cmdline", std::ios::binary);
  std::string first;
  // The arguments in cmdline are separated by zero bytes; the first is the name the program was
  // started with. A relative name can't be placed, as this process doesn't share its working
  // folder.
  std::getline(in, first, '\0');
  if (first.empty() || first.front() != '/') return {};
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(first, ec);
  return ec ? fs::path(first).lexically_normal().string() : real.string();
}

// Whole components are compared, so /opt/app doesn't hold /opt/app2/bin/x. The folder itself
// doesn't count as inside: the path has to go on below it.
bool inside(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (p == path.end() || *r != *p) return false;
  }
  return p != path.end();
}

}  // namespace

std::vector<long> runningFrom(const fs::path& prefix, const std::vector<long>& except) {
  std::error_code ec;
  fs::path root = fs::weakly_canonical(prefix, ec);
  if (ec || root.empty()) root = prefix.lexically_normal();
  std::vector<long> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), &closedir);
  if (!proc) return found;
  while (const dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that aren't processes, such as "self" and "meminfo".
    if (pid <= 0 || !end || *end != '\0') continue;
    if (std::find(except.begin(), except.end(), pid) != except.end()) continue;
    const std::string program = programOf(pid);
    if (!program.empty() && inside(root, fs::path(program).lexically_normal())) found.push_back(pid);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string processList(const std::vector<long>& pids) {
  std::string out = pids.size() == 1 ? "process " : "processes ";
  for (std::size_t i = 0; i < pids.size(); ++i) out += (i ? ", " : "") + std::to_string(pids[i]);
  return out;
}

}  // namespace qv::update
