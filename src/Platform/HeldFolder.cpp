#include "Platform/HeldFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include <QCoreApplication>

#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/ExitHooks.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

struct Registry {
  std::mutex mutex;
  std::set<HeldFolder*> held;
  std::uint64_t exitHook = 0;
  bool quitConnected = false;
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
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  forget();
}

void HeldFolder::forget() {
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.held.erase(this);
    if (r.held.empty() && r.exitHook) {
      removeExitHook(r.exitHook);
      r.exitHook = 0;
    }
  }
  ::close(fd_);
  fd_ = -1;
}

void HeldFolder::keepAs(const fs::path& to) {
  if (::rename(path_.c_str(), to.c_str()) != 0) throw Err(to.string() + ": " + std::strerror(errno) + ".");
  path_ = to;
  forget();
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

void HeldFolder::removeAll() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (HeldFolder* folder : r.held) {
    std::error_code ignored;
    fs::remove_all(folder->path_, ignored);
  }
}

}  // namespace qv
