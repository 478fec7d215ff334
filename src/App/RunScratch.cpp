#include "App/RunScratch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "Platform/HeldFolder.h"
#include "Platform/ServiceThread.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/ProcessEnvironment.h"
#include "Shared/Slides/DeckFolder.h"

namespace fs = std::filesystem;

namespace qv::RunScratch {

namespace {

constexpr std::string_view kPrefixes[] = {"quorvella-shows-", "quorvella-run-", "quorvella-exports-"};

// The pid in one of our names, exactly: a prefix and decimal digits, nothing else.
std::optional<std::int64_t> pidIn(const std::string& name) {
  for (std::string_view prefix : kPrefixes) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view digits = std::string_view(name).substr(prefix.size());
    if (digits.empty() || digits.size() > 10 || digits.front() == '0') return std::nullopt;
    std::int64_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

// When the process now holding the pid started, in seconds since 1970; none when no process
// holds it, or only one that has ended (not reaped yet). Unknown (a process there, its start
// unreadable): the far past, so its folder stays.
std::optional<double> startOf(std::int64_t pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return std::nullopt;
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(statFile, line)) return 0.0;
  // The command name may hold spaces and parentheses: the fields follow the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  // Field 3, the state: a process that has ended and waits to be reaped holds nothing.
  if (!(fields >> field)) return 0.0;
  if (field == "Z" || field == "X") return std::nullopt;
  // Fields 4 to 21, then the start time (field 22) in clock ticks since boot.
  for (int i = 4; i <= 21 && fields >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return 0.0;
  std::ifstream kernelStat("/proc/stat");
  unsigned long long boot = 0;
  for (std::string word; kernelStat >> word;) {
    if (word == "btime") {
      kernelStat >> boot;
      break;
    }
  }
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (boot == 0 || perSecond <= 0) return 0.0;
  return static_cast<double>(boot) + static_cast<double>(ticks) / static_cast<double>(perSecond);
}

}  // namespace

std::vector<fs::path> foldersOf(const Environment& environment, const std::vector<std::string>& arguments,
                                std::int64_t pid) {
  if (!DeckFolder::scriptedRun(environment, arguments)) return {};
  const fs::path base = DeckFolder::temporaryBase(environment);
  const std::string id = std::to_string(pid);
  std::vector<fs::path> folders;
  // A shows folder the presenter named is theirs, not this run's.
  if (!environment.contains("QUORVELLA_SHOWS_DIR")) folders.push_back(base / ("quorvella-shows-" + id));
  folders.push_back(base / ("quorvella-run-" + id));
  folders.push_back(base / ("quorvella-exports-" + id));
  return folders;
}

std::optional<fs::path> exportStagingOf(const Environment& environment, std::int64_t pid) {
  // The recap model's own test of a scripted run, whose exports go to the run's folder.
  if (!isScriptedRun(environment)) return std::nullopt;
  return DeckFolder::temporaryBase(environment) / ("quorvella-run-" + std::to_string(pid)) / "ExportStaging";
}

std::vector<std::unique_ptr<HeldFolder>> hold(const Environment& environment,
                                              const std::vector<std::string>& arguments) {
  const std::int64_t pid = ::getpid();
  std::vector<std::unique_ptr<HeldFolder>> held;
  for (const fs::path& folder : foldersOf(environment, arguments, pid)) {
    // A run killed with this same pid left it: no living process holds it, so it goes first.
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() == fs::file_type::directory) {
      const std::string name = folder.filename().string();
      HeldFolder::sweep(folder.parent_path(), [&](const std::string& entry) { return entry == name; });
    }
    try {
      held.push_back(std::make_unique<HeldFolder>(folder));
    } catch (const std::exception& e) {
      log(std::string("scratch folder not held, so it stays after this run: ") + e.what());
    }
  }
  return held;
}

bool leftBehind(const fs::path& folder, const Environment& environment, std::int64_t ownPid) {
  const std::optional<std::int64_t> pid = pidIn(folder.filename().string());
  if (!pid || *pid == ownPid) return false;
  if (auto named = environment.find("QUORVELLA_SHOWS_DIR"); named != environment.end()) {
    std::error_code ec;
    if (fs::equivalent(folder, fs::path(named->second), ec)) return false;
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  const std::optional<double> started = startOf(*pid);
  if (!started) return true;  // its process is gone
  // The pid is another process's now only if that one started after the folder last changed
  // (with a margin for a clock set since boot); otherwise it may be the run itself.
  constexpr double kMarginSeconds = 120;
  const double changed = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
  return *started > changed + kMarginSeconds;
}

std::size_t sweep(const Environment& environment, std::int64_t ownPid) {
  const fs::path base = DeckFolder::temporaryBase(environment);
  return HeldFolder::sweep(
      base, [&](const std::string& name) { return leftBehind(base / name, environment, ownPid); },
      [](const fs::path& folder) { log("removing the scratch folder a run left: " + folder.string()); });
}

void sweepLater(const Environment& environment) {
  static ServiceThread& thread = ServiceThread::forProcess("quorvella.run-scratch");
  const std::int64_t pid = ::getpid();
  thread.post([environment, pid] { (void)sweep(environment, pid); });
}

}  // namespace qv::RunScratch
