#include "Platform/HeldFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "Shared/Foundation/Err.h"
#include "Platform/QuitSequence.h"
#include "Shared/Foundation/ExitHooks.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// The folders quit took, removed on threads of their own; waited for until a deadline.
struct Removal {
  std::mutex mutex;
  std::condition_variable doneChanged;
  std::size_t left = 0;  // folders not removed yet, those still in use among them

  bool waitUntil(quit::Clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return doneChanged.wait_until(lock, deadline, [this] { return left == 0; });
  }
};

struct Registry {
  std::mutex mutex;
  std::set<HeldFolder*> held;
  std::uint64_t exitHook = 0;
  bool quitConnected = false;
  // Uses of a held folder, by its path; a folder quit took while in use waits here for its last.
  std::map<fs::path, std::size_t> uses;
  std::map<fs::path, std::shared_ptr<Removal>> deferred;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: holders may outlive static teardown
  return *r;
}

std::string reason(const fs::path& path) { return path.string() + ": " + std::strerror(errno); }

bool sameFile(int fd, const fs::path& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Removes `path` with everything in it. Part of it may be going at the same time (an export
// discarding its staging folder inside): an entry that vanishes under the walk fails the pass,
// so the walk is made again while anything is left.
void removeWhole(const fs::path& path) {
  for (int pass = 0; pass < 8; ++pass) {
    std::error_code ec;
    fs::remove_all(path, ec);
    std::error_code gone;
    if (!ec || fs::symlink_status(path, gone).type() == fs::file_type::not_found) return;
  }
}

void startRemoval(std::shared_ptr<Removal> self, fs::path path) {
  std::thread([self = std::move(self), path = std::move(path)] {
    removeWhole(path);
    std::lock_guard lock(self->mutex);
    --self->left;
    self->doneChanged.notify_all();
  }).detach();
}

}  // namespace

HeldFolder::HeldFolder(fs::path path) : path_(std::move(path)) {
  // A sweep of another process may take a folder between its making and its lock: the lock is
  // then taken after that sweep removed it, which the check below sees, and the folder is made
  // again.
  for (int attempt = 0;; ++attempt) {
    if (::mkdir(path_.c_str(), 0700) != 0) throw Err(reason(path_) + ".");
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0 && sameFile(fd_, path_)) break;
    const std::string why = reason(path_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (attempt == 2) throw Err(why + ".");
  }
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.held.insert(this);
  if (!r.exitHook) r.exitHook = addExitHook(&HeldFolder::removeAll);
  if (!r.quitConnected && QCoreApplication::instance()) {
    r.quitConnected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                     &HeldFolder::removeAll);
  }
}

HeldFolder::~HeldFolder() {
  if (fd_ < 0) return;
  bool removing = false;
  {
    std::lock_guard lock(registry().mutex);
    removing = removing_;
  }
  // Taken by quit: its removal is under way on a thread of its own.
  if (!removing) removeWhole(path_);
  forget();
}

namespace {

void eraseLocked(Registry& r, HeldFolder* folder) {
  r.held.erase(folder);
  if (r.held.empty() && r.exitHook) {
    removeExitHook(r.exitHook);
    r.exitHook = 0;
  }
}

}  // namespace

void HeldFolder::forget() {
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    eraseLocked(r, this);
  }
  ::close(fd_);
  fd_ = -1;
}

void HeldFolder::keepAs(const fs::path& to) {
  {
    // The rename and the registry agree: quit either takes the folder before it is named (and the
    // rename is refused), or finds it named and no longer held.
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (removing_) throw Err(to.string() + ": the application is quitting.");
    if (::rename(path_.c_str(), to.c_str()) != 0) throw Err(to.string() + ": " + std::strerror(errno) + ".");
    path_ = to;
    eraseLocked(r, this);
  }
  ::close(fd_);
  fd_ = -1;
}

std::size_t HeldFolder::sweep(const fs::path& parent, const std::function<bool(const std::string&)>& matches,
                              const std::function<void(const fs::path&)>& before) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!matches(name)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // Held by a living process (this one included), or not ours: left as it is.
    if (::fstat(fd, &info) != 0 || info.st_uid != ::getuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    if (sameFile(fd, it->path())) {
      if (before) before(it->path());
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

namespace {

// One use of a held folder; the last to end starts the removal quit put off for it.
struct Use {
  fs::path path;
  explicit Use(fs::path p) : path(std::move(p)) {}
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  ~Use() {
    std::shared_ptr<Removal> removal;
    {
      Registry& r = registry();
      std::lock_guard lock(r.mutex);
      auto it = r.uses.find(path);
      if (it == r.uses.end() || --it->second > 0) return;
      r.uses.erase(it);
      if (auto waiting = r.deferred.find(path); waiting != r.deferred.end()) {
        removal = std::move(waiting->second);
        r.deferred.erase(waiting);
      }
    }
    if (removal) startRemoval(std::move(removal), path);
  }
};

}  // namespace

std::shared_ptr<void> HeldFolder::use(const fs::path& inside) {
  std::error_code ec;
  const fs::path where = fs::weakly_canonical(fs::absolute(inside, ec), ec);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (HeldFolder* folder : r.held) {
    if (folder->removing_) continue;
    std::error_code own;
    const fs::path held = fs::weakly_canonical(folder->path_, own);
    auto [end, rest] = std::mismatch(held.begin(), held.end(), where.begin(), where.end());
    if (end != held.end()) continue;
    const fs::path path = folder->path_;
    ++r.uses[path];
    return std::make_shared<Use>(path);
  }
  return nullptr;
}

void HeldFolder::removeAll() {
  auto removal = std::make_shared<Removal>();
  std::vector<fs::path> now;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (HeldFolder* folder : r.held) {
      if (folder->removing_) continue;
      folder->removing_ = true;
      ++removal->left;
      // Files are still being moved out of it: it goes once they are.
      if (r.uses.contains(folder->path_)) r.deferred[folder->path_] = removal;
      else now.push_back(folder->path_);
    }
  }
  if (removal->left == 0) return;
  for (const fs::path& path : now) startRemoval(removal, path);
  if (!quit::begun()) {
    removal->waitUntil(quit::Clock::now() + std::chrono::seconds(2));
    return;
  }
  quit::addStep(quit::Kind::stop, [removal](quit::Clock::time_point deadline) {
    if (removal->waitUntil(deadline)) return std::vector<std::string>{};
    std::lock_guard lock(removal->mutex);
    return std::vector<std::string>{"removing " + std::to_string(removal->left) +
                                    " scratch folder(s); the next launch removes what is left"};
  });
}

}  // namespace qv
