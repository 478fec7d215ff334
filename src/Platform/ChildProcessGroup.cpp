#include "Platform/ChildProcessGroup.h"

#include "Platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace qv {

namespace {

// A file of /proc, read with plain calls: the process may end while it is read, which a
// stream reports by throwing. Up to `most` bytes; none when it could not be opened.
std::optional<std::string> readProcFile(const std::string& path, std::size_t most) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > most) break;
  }
  ::close(fd);
  return bytes;
}

// The state and the process group in /proc/<pid>/stat: the first and third fields after the
// command, whose parentheses may hold spaces and parentheses of their own.
bool inGroup(const fs::path& procDir, pid_t group, bool* zombie = nullptr) {
  const std::optional<std::string> stat = readProcFile((procDir / "stat").string(), 4096);
  if (!stat) return false;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(stat->substr(close + 1));
  std::string state;
  long parent = 0, pgrp = 0;
  if (!(rest >> state >> parent >> pgrp) || pgrp != group) return false;
  if (zombie) *zombie = state == "Z";
  return true;
}

bool isProcessDir(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Each entry of a folder of /proc, where entries go away while they are read: an error ends
// the listing instead of throwing.
template <class F>
void eachEntry(const fs::path& dir, F&& f) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) f(it->path());
}

}  // namespace

bool groupRunning(pid_t processGroup) {
  if (processGroup <= 0) return false;
  bool running = false;
  eachEntry("/proc", [&](const fs::path& process) {
    bool zombie = false;
    if (!running && isProcessDir(process) && inGroup(process, processGroup, &zombie) && !zombie) running = true;
  });
  return running;
}

std::vector<pid_t> groupMembers(pid_t processGroup) {
  std::vector<pid_t> members;
  if (processGroup <= 0) return members;
  eachEntry("/proc", [&](const fs::path& process) {
    bool zombie = false;
    if (isProcessDir(process) && inGroup(process, processGroup, &zombie) && !zombie)
      members.push_back(static_cast<pid_t>(std::stol(process.filename().string())));
  });
  return members;
}

std::optional<std::vector<std::string>> commandLineOf(pid_t pid) {
  const std::optional<std::string> read = readProcFile("/proc/" + std::to_string(pid) + "/cmdline", 65536);
  if (!read) return std::nullopt;
  const std::string& bytes = *read;
  std::vector<std::string> argv;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    argv.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return argv;
}

bool ownedByThisUser(pid_t pid) {
  struct stat info {};
  std::string path = "/proc/" + std::to_string(pid);
  return ::stat(path.c_str(), &info) == 0 && info.st_uid == ::getuid();
}

void endGroup(pid_t processGroup, std::chrono::milliseconds wait) {
  if (processGroup <= 0) return;
  // An id that has gone to another program since is left alone; either way the group is ours no more.
  if (!groupStillOurs(processGroup) || ::kill(-processGroup, SIGKILL) != 0) {
    forgetGroup(processGroup);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + wait;
  // No process left in the group at all, zombies included, needs no look through /proc.
  while (::kill(-processGroup, 0) == 0 && groupRunning(processGroup) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  forgetGroup(processGroup);
}

std::vector<std::string> boundSocketPaths(pid_t processGroup) {
  if (processGroup <= 0) return {};
  std::set<unsigned long> inodes;
  eachEntry("/proc", [&](const fs::path& process) {
    if (!isProcessDir(process) || !inGroup(process, processGroup)) return;
    eachEntry(process / "fd", [&](const fs::path& fd) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(fd, linkError).string();
      if (linkError || !target.starts_with("socket:[") || !target.ends_with("]")) return;
      try {
        inodes.insert(std::stoul(target.substr(8, target.size() - 9)));
      } catch (const std::exception&) {
      }
    });
  });
  std::vector<std::string> paths;
  if (inodes.empty()) return paths;
  // Num RefCount Protocol Flags Type St Inode Path; the path is the rest of the line.
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, st;
    unsigned long inode = 0;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> st >> inode) || !inodes.contains(inode)) continue;
    std::string path;
    std::getline(fields, path);
    path.erase(0, path.find_first_not_of(' '));
    if (path.starts_with('/') && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  return paths;
}

void removeSocketFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
  }
}

}  // namespace qv
