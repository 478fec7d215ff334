#pragma once

// A scratch folder of this process that a later launch can tell from a live one. While the
// folder exists this process holds a lock on it (flock), which the kernel drops however the
// process ends: `sweep` at the next launch removes the folders no living process holds, that is
// what a crash, a SIGKILL or an out-of-memory kill left, and never what another running
// instance is still using. Every folder still held is also removed at quit and on a termination
// signal's exit, off the thread that quits: a copy of gigabytes may be among them, and what is
// not gone by the quit deadline is left to the next launch's sweep.

#include <filesystem>
#include <functional>
#include <memory>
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
  // Err ("<to>: <reason>.") when the rename fails, or once quit has taken the folder for removal;
  // the folder then stays held.
  void keepAs(const std::filesystem::path& to);

  // In `parent`, each folder whose name `matches` that no process holds: `before` is told its
  // path, then it is removed. Links and other users' entries are left alone. Returns how many
  // were removed. Any thread.
  static std::size_t sweep(const std::filesystem::path& parent, const std::function<bool(const std::string&)>& matches,
                           const std::function<void(const std::filesystem::path&)>& before = {});

  // Holds off the quit's removal of the held folder that `inside` lies in, for as long as the
  // answer (or a copy of it) lives, from any thread: work that moves files out of a scratch folder
  // (an export's last move) ends before the folder goes. A folder quit has taken meanwhile is
  // removed once its last use ends, within the quit's deadline, else left to the next launch's
  // sweep. None when `inside` lies in no held folder, or in one whose removal has begun.
  static std::shared_ptr<void> use(const std::filesystem::path& inside);

  // Removes every folder this process holds (quit, the termination signal's exit): each is taken
  // from its holder at once, so none is kept under a new name afterwards, and removed on a thread
  // of its own. Once quitting has begun the calling thread does not wait: the quit sequence waits
  // for the removal until its deadline. Otherwise it waits at most 2 s. The holders find theirs
  // gone. Any thread.
  static void removeAll();

 private:
  void forget();

  std::filesystem::path path_;  // written and read elsewhere under the registry's lock
  int fd_ = -1;
  bool removing_ = false;       // taken by removeAll; under the registry's lock
};

}  // namespace qv
