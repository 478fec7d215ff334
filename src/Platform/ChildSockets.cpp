/*
 * Finds the Unix sockets a process group has bound by joining two parts of /proc: the descriptor
 * links of the group's processes give socket inodes, and /proc/net/unix maps inodes to paths. The
 * lookup has to run while the processes live, since their descriptors go with them. Removal works
 * later from the saved list and checks each path again.
 */
#include "Platform/ChildSockets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace qv {

namespace {

// The process group in /proc/<pid>/stat: the third field after the command, whose parentheses
// may hold spaces and parentheses of their own.
bool inGroup(const fs::path& procDir, pid_t group) {
  std::ifstream in(procDir / "stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The last parenthesis ends the command whatever it contains: "7 (a) b) S 1 42" leaves " S 1
  // 42", so pgrp is 42.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long parent = 0, pgrp = 0;
  return static_cast<bool>(rest >> state >> parent >> pgrp) && pgrp == group;
}

}  // namespace

std::vector<std::string> boundSocketPaths(pid_t processGroup) {
  if (processGroup <= 0) return {};
  std::set<unsigned long> inodes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    if (!inGroup(entry.path(), processGroup)) continue;
    // With an error code, a descriptor folder that cannot be opened gives an empty range, and that
    // process is passed over.
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(entry.path() / "fd", fdError)) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(fd.path(), linkError).string();
      if (linkError || !target.starts_with("socket:[") || !target.ends_with("]")) continue;
      try {
        // "socket:[12345]" has 14 characters, so 5 are taken from position 8: "12345".
        inodes.insert(std::stoul(target.substr(8, target.size() - 9)));
      } catch (const std::exception&) {
      }
    }
  }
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
    // Accepted sockets repeat their listener's path, hence the duplicate check; unnamed sockets
    // have no leading slash.
    if (path.starts_with('/') && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  return paths;
}

void removeSocketFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat st {};
    // lstat judges a symbolic link as a link, so it stays, whatever it points to.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
  }
}

}  // namespace qv
