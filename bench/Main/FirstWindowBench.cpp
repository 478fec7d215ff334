// The real application's time to its first window: each round starts the `quorvella` executable
// in a fresh home (offscreen), with FirstWindowProbe loaded, and times it from the spawn to the
// end of the event-loop turn that paints its first window.
//
// Run: first_window_bench path/to/quorvella path/to/libfirst_window_probe.so [rounds, default 10]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

long long nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Milliseconds from the spawn to the first window, or a negative value when the run failed.
double oneRun(const std::string& binary, const std::string& probe, const std::filesystem::path& home) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.starts_with("HOME=") || v.starts_with("XDG_") || v.starts_with("LD_PRELOAD=") || v.starts_with("DISPLAY=") ||
        v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("QT_QPA_PLATFORM="))
      continue;
    env.push_back(v);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("QUORVELLA_NO_KEYCHAIN=1");
  env.push_back("LD_PRELOAD=" + probe);
  env.push_back("QUORVELLA_FIRST_WINDOW_FD=" + std::to_string(fds[1]));
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string arg0 = binary;
  char* argv[] = {arg0.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const long long start = nowNs();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  // A program that shows nothing within 30 s is ended and the round counted as failed.
  char line[64] = {};
  pollfd ready{fds[0], POLLIN, 0};
  const ssize_t n = poll(&ready, 1, 30000) == 1 ? read(fds[0], line, sizeof line - 1) : -1;
  if (n <= 0) kill(pid, SIGKILL);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n <= 0) return -1;
  return double(std::atoll(line) - start) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_window_bench quorvella libfirst_window_probe.so [rounds]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
  const auto base = std::filesystem::temp_directory_path() / ("first-window-bench-" + std::to_string(getpid()));
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    const auto home = base / std::to_string(r);
    std::filesystem::create_directories(home);
    const double t = oneRun(argv[1], argv[2], home);
    std::filesystem::remove_all(home);
    if (t < 0) {
      std::fprintf(stderr, "round %d: the application showed no window\n", r);
      continue;
    }
    ms.push_back(t);
    std::printf("round %d: %.1f ms\n", r, t);
  }
  std::filesystem::remove_all(base);
  if (ms.empty()) return 1;
  std::sort(ms.begin(), ms.end());
  std::printf("first window: p50 %.1f ms, min %.1f ms, max %.1f ms (%zu rounds)\n", ms[ms.size() / 2], ms.front(),
              ms.back(), ms.size());
  return 0;
}
