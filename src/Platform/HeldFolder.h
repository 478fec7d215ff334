#pragma once

// A scratch folder of this process that a later launch can tell from a live one. While the
// folder exists this process holds a lock on it (flock), which the kernel drops however the
// process ends: `sweep` at the next launch removes the folders no living process holds, that is
// what a crash, a SIGKILL or an out-of-memory kill left, and never what another running
// instance is still using. Every folder still held is also removed at quit and on a termination
// signal's exit.

#include <filesystem>
#include <functional>
#include <string>

namespace qv {

class HeldFolder {
 public:
  // Makes the folder (0700; its parent must exist) and holds it. Throws Err ("<path>: <the
  // system's reason>."), also when something is already at the path.
  explicit HeldFolder(std::filesystem::path path);
  // Removes the folder with everything in it.
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Renames the folder to `to` and lets it go: it is neither held nor removed any more. Throws
  // Err ("<to>: <reason>.") when the rename fails; the folder then stays held.
  void keepAs(const std::filesystem::path& to);

  // In `parent`, each folder whose name `matches` that no process holds: `before` is told its
  // path, then it is removed. Links and other users' entries are left alone. Returns how many
  // were removed. Any thread.
  static std::size_t sweep(const std::filesystem::path& parent, const std::function<bool(const std::string&)>& matches,
                           const std::function<void(const std::filesystem::path&)>& before = {});

  // Removes every folder this process holds, at once (quit, the termination signal's exit); the
  // holders find theirs gone. Any thread.
  static void removeAll();

 private:
  void forget();

  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace qv
