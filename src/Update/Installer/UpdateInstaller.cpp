// quorvella-update-install <pid> <prefix> <staging> <outcome>
//
// Started by the updater once an update is verified and unpacked. Waits for the program (process
// <pid>) and every other program running from the prefix to end, then puts the staging folder in
// the prefix's place: the old prefix is moved aside, the staged one renamed into its place, and
// the old one removed. When the second rename fails the old prefix is put back. Does not start
// the program again. Whether the update went in, and why not, is written to the file <outcome>,
// which the next launch reads: by then nobody reads this helper's standard error.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Update/RunningCopies.h"
#include "Update/UpdateOutcome.h"

namespace fs = std::filesystem;

namespace {

fs::path outcomeFile;  // empty until the arguments name it

int fail(const std::string& message) {
  std::fprintf(stderr, "quorvella-update-install: %s\n", message.c_str());
  if (!outcomeFile.empty() && !qv::update::writeOutcome(outcomeFile, {false, message}))
    std::fprintf(stderr, "quorvella-update-install: can't write %s\n", outcomeFile.string().c_str());
  return 1;
}

// Waits up to `seconds` for the process and for every other program from the prefix to end;
// the processes still running from the prefix when time ran out (empty: all ended).
std::vector<long> waitForExit(pid_t pid, const fs::path& prefix, int seconds) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = fd < 0 && errno == ESRCH;
  const std::vector<long> self = {static_cast<long>(getpid())};
  std::vector<long> running;
  for (int tick = 0; tick < seconds * 10; ++tick) {
    if (!ended) {
      if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ended = poll(&p, 1, 100) > 0;
      } else {
        // Without pidfds: ask the process table.
        ended = kill(pid, 0) != 0 && errno == ESRCH;
        if (!ended) usleep(100000);
      }
      if (!ended) continue;
    }
    // An instance started from the same folder would have its files swapped under it.
    running = qv::update::runningFrom(prefix, self);
    if (running.empty()) break;
    usleep(100000);
  }
  if (fd >= 0) close(fd);
  if (!ended) running.insert(running.begin(), static_cast<long>(pid));
  return running;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: quorvella-update-install <pid> <prefix> <staging> <outcome>");
  std::error_code ec;
  outcomeFile = fs::absolute(argv[4], ec).lexically_normal();
  char* end = nullptr;
  const long pid = std::strtol(argv[1], &end, 10);
  if (!end || *end != '\0' || pid <= 0) return fail("not a process id: " + std::string(argv[1]));
  const fs::path prefix = fs::absolute(argv[2], ec).lexically_normal();
  const fs::path staging = fs::absolute(argv[3], ec).lexically_normal();
  // Only the staging folder the updater makes beside this prefix is ever moved in.
  if (prefix.filename().empty() || staging != prefix.parent_path() / (prefix.filename().string() + ".update-staging"))
    return fail(staging.string() + " is not the staging folder of " + prefix.string());
  const fs::path old = prefix.parent_path() / (prefix.filename().string() + ".update-old");
  if (!fs::is_directory(fs::symlink_status(staging, ec)) || !fs::is_regular_file(fs::symlink_status(staging / "bin" / "quorvella", ec)))
    return fail(staging.string() + " holds no staged update");
  if (!fs::is_directory(fs::symlink_status(prefix, ec))) return fail(prefix.string() + " is not a folder");

  if (const std::vector<long> running = waitForExit(static_cast<pid_t>(pid), prefix, 120); !running.empty()) {
    fs::remove_all(staging, ec);
    return fail("Quorvella is still running from " + prefix.string() + " (" + qv::update::processList(running) +
                ") after 2 minutes; the update was not installed");
  }

  fs::remove_all(old, ec);
  fs::rename(prefix, old, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    return fail("can't move " + prefix.string() + " aside: " + ec.message());
  }
  fs::rename(staging, prefix, ec);
  if (ec) {
    const std::string why = ec.message();
    fs::rename(old, prefix, ec);
    if (ec)
      return fail("can't move the update into " + prefix.string() + " (" + why + "), nor put the old version back (" +
                  ec.message() + "); it is in " + old.string());
    return fail("can't move the update into " + prefix.string() + " (" + why + "); the old version stays");
  }
  fs::remove_all(old, ec);
  std::fprintf(stderr, "quorvella-update-install: installed the update into %s\n", prefix.string().c_str());
  qv::update::writeOutcome(outcomeFile, {true, {}});
  return 0;
}
