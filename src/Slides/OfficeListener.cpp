#include "Slides/OfficeListener.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QUrl>

#include "Platform/ChildProcess.h"
#include "Platform/ChildProcessGroup.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Defaults/AtomicFile.h"
#include "Platform/HeldFolder.h"
#include "Platform/QuitSequence.h"
#include "Shared/Foundation/ExitHooks.h"
#include "Shared/Foundation/Log.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace qv {

namespace {

// Debian's own interpreter: the uno module is installed for it, not for others on the PATH.
constexpr const char* python = "/usr/bin/python3";

// argv: pipe name, document path, target path, filter, seconds to wait for the listener.
// Exit 3 when the listener never answered, 4 when it went away (a failed load or store after which
// it no longer answers); LibreOffice's refusals are "Error:" lines with status 0, as its own
// --convert-to reports them. It leaves with os._exit: tearing the bridge
// down at the interpreter's exit can fail after the work is done.
constexpr const char* client = R"PY(
import os, sys, time
import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException
pipe, src, dst, filt, wait = sys.argv[1:6]
def prop(n, v):
    p = PropertyValue(); p.Name = n; p.Value = v; return p
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
deadline = time.monotonic() + float(wait)
while True:
    try:
        ctx = resolver.resolve("uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext")
        break
    except NoConnectException:
        if time.monotonic() > deadline:
            print("Error: LibreOffice isn't listening", file=sys.stderr); sys.stderr.flush(); os._exit(3)
        time.sleep(0.05)
try:
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
except Exception as e:
    print("Error: LibreOffice stopped answering", file=sys.stderr); sys.stderr.flush(); os._exit(4)
def gone():
    # A refusal leaves LibreOffice answering; a LibreOffice that died doesn't.
    try:
        desktop.getComponents()
        return False
    except Exception:
        return True
def stopped():
    print("Error: LibreOffice stopped answering", file=sys.stderr); sys.stderr.flush(); os._exit(4)
try:
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(src), "_blank", 0,
        (prop("Hidden", True), prop("ReadOnly", True), prop("MacroExecutionMode", 0), prop("UpdateDocMode", 0)))
except Exception as e:
    doc = None
if doc is None:
    if gone():
        stopped()
    print("Error: source file could not be loaded", file=sys.stderr); sys.stderr.flush(); os._exit(0)
try:
    doc.storeToURL(uno.systemPathToFileUrl(dst), (prop("FilterName", filt), prop("Overwrite", True)))
except Exception as e:
    if gone():
        stopped()
    print("Error: " + (getattr(e, "Message", "") or type(e).__name__), file=sys.stderr)
finally:
    try:
        doc.close(True)
    except Exception:
        pass
print("ok")
sys.stdout.flush(); sys.stderr.flush()
os._exit(0)
)PY";

double secondsSince(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

constexpr const char* kRunPrefix = "run-";
constexpr const char* kRecordName = "group";

fs::path officeBase() { return privateTempFolder("quorvella-office"); }

// The record: the group's id on the first line, then one bound pipe per line.
struct GroupRecord {
  pid_t group = 0;
  std::vector<std::string> sockets;
};

GroupRecord readRecord(const fs::path& runFolder) {
  GroupRecord record;
  std::ifstream in(runFolder / kRecordName);
  std::string line;
  if (std::getline(in, line)) {
    try {
      const long value = std::stol(line);
      if (value > 1 && value <= INT32_MAX) record.group = static_cast<pid_t>(value);
    } catch (const std::exception&) {
    }
  }
  while (std::getline(in, line))
    if (line.starts_with('/')) record.sockets.push_back(line);
  return record;
}

// The members of the recorded group that are LibreOffice of this run: this user's processes
// whose arguments name the run's profile. None when the id has gone to someone else.
std::vector<pid_t> runMembers(const fs::path& runFolder, pid_t group) {
  std::vector<pid_t> ours;
  const std::string profile = OfficeListener::profileArgument(runFolder);
  for (pid_t pid : groupMembers(group)) {
    if (!ownedByThisUser(pid)) continue;
    const auto argv = commandLineOf(pid);
    if (argv && std::find(argv->begin(), argv->end(), profile) != argv->end()) ours.push_back(pid);
  }
  return ours;
}

// LibreOffice binds its pipes in the system's folder, whatever TMPDIR says: its own pipe as
// "OSL_PIPE_<uid>_<name>", and its single-instance pipe under a name made from its profile.
constexpr const char* kPipeFolder = "/tmp";

std::string pipePath(const std::string& name) {
  return std::string(kPipeFolder) + "/OSL_PIPE_" + std::to_string(::getuid()) + "_" + name;
}

// The paths sockets of this machine are bound to now.
std::set<std::string> boundNow() {
  std::set<std::string> paths;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    const std::size_t at = line.find(" /");
    if (at != std::string::npos) paths.insert(line.substr(at + 1));
  }
  return paths;
}

// The single-instance pipe of a LibreOffice that died before its pipes were seen: a socket of
// this user's, made since it started, that nothing is bound to any more.
void removeStrayInstancePipes(std::time_t since) {
  if (since == 0) return;
  const std::string prefix = "OSL_PIPE_" + std::to_string(::getuid()) + "_SingleOfficeIPC_";
  std::set<std::string> bound;
  bool read = false;
  std::error_code ec;
  for (fs::directory_iterator it(kPipeFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid() ||
        info.st_ctime + 1 < since)
      continue;
    if (!read) {
      bound = boundNow();
      read = true;
    }
    if (!bound.contains(it->path().string())) ::unlink(it->path().c_str());
  }
}

// What /proc shows a process doing: its state letter, the CPU time it and its reaped children
// used (clock ticks), and the bytes it read and wrote.
struct ProcessWork {
  char state = '?';
  unsigned long long ticks = 0;
  unsigned long long bytes = 0;
};

std::optional<ProcessWork> workOf(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream statFile(dir + "/stat");
  std::string stat;
  if (!std::getline(statFile, stat)) return std::nullopt;
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  ProcessWork work;
  std::string skip;
  // state (3), then ppid … majflt (4-13), utime, stime, cutime, cstime (14-17).
  fields >> work.state;
  for (int field = 4; field <= 13; ++field) fields >> skip;
  unsigned long long t[4] = {};
  if (!(fields >> t[0] >> t[1] >> t[2] >> t[3])) return std::nullopt;
  work.ticks = t[0] + t[1] + t[2] + t[3];
  std::ifstream io(dir + "/io");
  std::string key;
  unsigned long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:" || key == "wchar:") work.bytes += value;
  return work;
}

}  // namespace

// Whether LibreOffice still answers a conversion that waits on it, from what it does rather than
// from how long it takes: a large deck converts for minutes, but never without working. It does
// not answer once it has been stopped (SIGSTOP, a debugger) for a few seconds, or when it and the
// client talking to it have done next to nothing (under a third of a second of CPU time, under a
// MiB read or written) for half a minute.
class OfficeListener::Liveness {
 public:
  static constexpr std::chrono::seconds stoppedFor{5};
  static constexpr std::chrono::seconds stalledFor{30};

  explicit Liveness(pid_t office) : office_(office) { mark(); }
  void alsoWatch(pid_t group) { client_ = group; }

  // Looks again (at most once a second); true once it counts as not answering.
  bool hung() {
    const auto now = Steady::now();
    if (now - lastLook_ < std::chrono::seconds(1)) return hung_;
    lastLook_ = now;
    bool stopped = false;
    unsigned long long ticks = 0, bytes = 0;
    std::map<pid_t, ProcessWork> seen;
    for (const pid_t group : {office_, client_.load()}) {
      if (group <= 0) continue;
      for (pid_t pid : groupMembers(group)) {
        const std::optional<ProcessWork> work = workOf(pid);
        if (!work) continue;
        if (group == office_ && (work->state == 'T' || work->state == 't')) stopped = true;
        const auto before = marks_.find(pid);
        ticks += work->ticks - (before == marks_.end() ? 0 : std::min(before->second.ticks, work->ticks));
        bytes += work->bytes - (before == marks_.end() ? 0 : std::min(before->second.bytes, work->bytes));
        seen[pid] = *work;
      }
    }
    if (!stopped) stoppedSince_.reset();
    else if (!stoppedSince_) stoppedSince_ = now;
    static const long perSecond = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    if (ticks * 3 >= static_cast<unsigned long long>(perSecond) || bytes >= (1u << 20)) {
      marks_ = std::move(seen);
      markedAt_ = now;
    }
    hung_ = (stoppedSince_ && now - *stoppedSince_ >= stoppedFor) || now - markedAt_ >= stalledFor;
    return hung_;
  }

 private:
  void mark() {
    for (pid_t pid : groupMembers(office_))
      if (const std::optional<ProcessWork> work = workOf(pid)) marks_[pid] = *work;
    markedAt_ = Steady::now();
  }

  pid_t office_;
  std::atomic<pid_t> client_{0};
  std::map<pid_t, ProcessWork> marks_;
  Steady::time_point markedAt_;
  Steady::time_point lastLook_{};
  std::optional<Steady::time_point> stoppedSince_;
  bool hung_ = false;
};

std::unique_ptr<HeldFolder> OfficeListener::runFolder() {
  try {
    auto folder = std::make_unique<HeldFolder>(officeBase() / (kRunPrefix + crypto::toHex(crypto::randomBytes(8))));
    std::error_code ec;
    if (!fs::create_directory(folder->path() / "profile", ec) && ec) throw Err(ec.message());
    if (!fs::create_directory(folder->path() / "tmp", ec) && ec) throw Err(ec.message());
    return folder;
  } catch (const Err& e) {
    throw Shell::LaunchError(std::string("Couldn't start LibreOffice: no folder for its profile (") + e.what() + ").");
  }
}

std::string OfficeListener::profileArgument(const fs::path& runFolder) {
  const QUrl profile = QUrl::fromLocalFile(QString::fromStdString((runFolder / "profile").string()));
  return "-env:UserInstallation=" + profile.toString(QUrl::FullyEncoded).toStdString();
}

bool OfficeListener::recordGroup(const fs::path& runFolder, pid_t group, const std::vector<std::string>& sockets) {
  std::string text = std::to_string(group) + "\n";
  for (const std::string& path : sockets) text += path + "\n";
  // Written beside it and renamed into place: a kill or a full disk while it is written leaves
  // the last whole record. Every write is checked: a short one is a disk with no room.
  const fs::path record = runFolder / kRecordName;
  const fs::path part = runFolder / (std::string(kRecordName) + ".part");
  std::string failure;
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) failure = std::strerror(errno);
  for (std::size_t at = 0; failure.empty() && at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure = n < 0 ? std::strerror(errno) : std::strerror(ENOSPC);
    else at += static_cast<std::size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  if (failure.empty() && ::rename(part.c_str(), record.c_str()) != 0) failure = std::strerror(errno);
  if (failure.empty()) return true;
  ::unlink(part.c_str());
  log("LibreOffice's run record " + record.string() + " could not be written (" + failure +
      "); the earlier record is kept, and a later launch finds this LibreOffice by its profile");
  return false;
}

namespace {

// This user's processes that name the run's profile in their arguments, found without a record
// (one a full disk kept from being written, or whose group went to another program).
std::vector<pid_t> processesOfRun(const fs::path& runFolder) {
  std::vector<pid_t> found;
  const std::string profile = OfficeListener::profileArgument(runFolder);
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid() || !ownedByThisUser(pid)) continue;
    const auto argv = commandLineOf(pid);
    if (argv && std::find(argv->begin(), argv->end(), profile) != argv->end()) found.push_back(pid);
  }
  return found;
}

}  // namespace

std::size_t OfficeListener::reapOrphans(const std::optional<fs::path>& base) {
  fs::path folder;
  try {
    folder = base ? *base : officeBase();
  } catch (const Err&) {
    return 0;
  }
  return HeldFolder::sweep(
      folder, [](const std::string& name) { return name.starts_with(kRunPrefix); },
      [](const fs::path& run) {
        const GroupRecord record = readRecord(run);
        std::vector<std::string> sockets = record.sockets;
        std::vector<pid_t> groups;
        if (record.group > 0 && !runMembers(run, record.group).empty()) groups.push_back(record.group);
        // Whatever the record says, a LibreOffice of the run that is still there is found by its
        // profile; its group goes when all of it is the run's, else the process alone.
        for (pid_t pid : processesOfRun(run)) {
          const pid_t group = ::getpgid(pid);
          if (std::find(groups.begin(), groups.end(), group) != groups.end()) continue;
          if (group > 1 && runMembers(run, group).size() == groupMembers(group).size()) {
            groups.push_back(group);
          } else {
            ::kill(pid, SIGKILL);
            log("ended a LibreOffice left by an earlier run (process " + std::to_string(pid) + ")");
          }
        }
        for (pid_t group : groups) {
          for (std::string& path : boundSocketPaths(group)) sockets.push_back(std::move(path));
          endGroup(group, std::chrono::milliseconds(2000));
          log("ended the LibreOffice left by an earlier run (process group " + std::to_string(group) + ")");
        }
        removeSocketFiles(sockets);
      });
}

OfficeListener& OfficeListener::shared() {
  static OfficeListener* listener = [] {
    static OfficeListener instance;  // its destructor ends the listener when the process exits
    if (QCoreApplication::instance())
      QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { instance.shutdown(); });
    // And when it ends at once on a termination signal, where no destructor runs.
    addExitHook([] { instance.shutdown(); });
    return &instance;
  }();
  return *listener;
}

bool OfficeListener::available() {
  static const bool works = [] {
    if (::access(python, X_OK) != 0) return false;
    try {
      return Shell::run(python, {"-I", "-c", "import uno"}, 30.0).status == 0;
    } catch (const Shell::LaunchError&) {
      return false;
    }
  }();
  return works;
}

std::optional<std::string> OfficeListener::filterFor(const std::string& format) {
  if (format == "pdf") return "impress_pdf_Export";
  if (format == "pptx") return "Impress MS PowerPoint 2007 XML";
  return std::nullopt;
}

OfficeListener::~OfficeListener() { stop(); }

pid_t OfficeListener::processId() {
  std::lock_guard lock(state_);
  return aliveLocked() ? pid_ : 0;
}

void OfficeListener::stop() {
  Detached running;
  {
    std::lock_guard lock(state_);
    running = detachLocked();
  }
  end(std::move(running), Shell::killGraceMs);
}

void OfficeListener::shutdown() {
  Detached running;
  {
    std::lock_guard lock(state_);
    closed_ = true;
    running = detachLocked();
    // One another thread is stopping gets no more grace either.
    for (pid_t group : stopping_)
      if (groupStillOurs(group)) ::kill(-group, SIGKILL);
  }
  // Killed at once: quit is bounded, and its pipes and files are removed here all the same.
  end(std::move(running), 0);
}

bool OfficeListener::aliveLocked() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  // It ended (or was reaped): whatever is left of its group goes too, before its pipes are
  // looked at (one still bound by a dying member would be kept).
  endGroup(pid_, std::chrono::milliseconds(1000));
  pid_ = 0;
  removeLeftoversLocked();
  return false;
}

void OfficeListener::recordSocketsLocked() {
  bool added = false;
  for (const std::string& path : boundSocketPaths(pid_)) {
    if (std::find(sockets_.begin(), sockets_.end(), path) != sockets_.end()) continue;
    sockets_.push_back(path);
    added = true;
  }
  // Kept in the record too: a run killed with it leaves them to the next launch.
  if (scratch_ && added) recordGroup(scratch_->path(), pid_, sockets_);
}

// LibreOffice removes its pipes and its temporary files only when it quits by itself; killed
// (our SIGTERM included) or crashed, it leaves them.
void OfficeListener::removeLeftoversLocked() {
  removeSocketFiles(sockets_);
  removeStrayInstancePipes(started_);
  sockets_.clear();
  scratch_.reset();
  started_ = 0;
}

OfficeListener::Detached OfficeListener::detachLocked() {
  Detached running;
  if (pid_ <= 0) return running;
  recordSocketsLocked();
  running.group = pid_;
  running.sockets = std::move(sockets_);
  running.scratch = std::move(scratch_);
  running.started = started_;
  pid_ = 0;
  started_ = 0;
  sockets_.clear();
  stopping_.push_back(running.group);
  return running;
}

// Outside the lock: the grace a SIGTERM gets holds up nobody else, and quit (shutdown) cuts it
// short.
void OfficeListener::end(Detached running, int graceMs) {
  if (running.group <= 0) return;
  const pid_t group = running.group;
  if (graceMs > 0) ::kill(-group, SIGTERM);
  const auto start = Steady::now();
  int status = 0;
  pid_t done = 0;
  while (graceMs > 0 && !closed_ && (done = ::waitpid(group, &status, WNOHANG)) == 0 &&
         secondsSince(start) * 1000 < graceMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The rest of the group (soffice.bin under its launcher), or a stuck one; once its leader is
  // reaped, only while the id is still the group's.
  if (done == 0 || groupStillOurs(group)) ::kill(-group, SIGKILL);
  // Reaped as it goes; a process the kernel keeps (stuck in the disk) is not waited for past the
  // quit deadline.
  const auto until = quit::deadlineOr(std::chrono::seconds(5));
  while (done == 0 && (done = ::waitpid(group, &status, WNOHANG)) == 0 && quit::Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // And the rest of the group, whose pipes are free only once it has gone.
  while (groupRunning(group) && quit::Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Ended, or past the deadline with SIGKILL on its way: the keeper must not kill its id later,
  // once the system may have given it to another program.
  forgetGroup(group);
  removeSocketFiles(running.sockets);
  removeStrayInstancePipes(running.started);
  if (closed_ && running.scratch) {
    // Quitting: its profile and files go off this thread (what is left when the process ends is
    // the next launch's).
    std::thread([scratch = std::move(running.scratch)]() mutable { scratch.reset(); }).detach();
  }
  running.scratch.reset();
  std::lock_guard lock(state_);
  stopping_.erase(std::remove(stopping_.begin(), stopping_.end(), group), stopping_.end());
}

void OfficeListener::startLocked(const std::string& soffice) {
  if (closed_) throw Shell::LaunchError("Couldn't start LibreOffice: the application is quitting.");
  std::unique_ptr<HeldFolder> scratch = runFolder();
  const std::string tmp = (scratch->path() / "tmp").string();
  const std::string pipe = "quorvella-" + std::to_string(::getpid()) + "-" + crypto::toHex(crypto::randomBytes(8));
  const std::vector<std::string> args = {
      soffice,
      profileArgument(scratch->path()),
      "--headless", "--invisible", "--norestore", "--nolockcheck", "--nodefault", "--nologo",
      "--accept=pipe,name=" + pipe + ";urp;StarOffice.ComponentContext"};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Its temporary files go into the scratch folder, removed with it.
  std::vector<std::string> environment = {"TMPDIR=" + tmp};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("TMPDIR=")) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  prepareOwnGroup();
  // Its own process group (so it ends as a whole, with the application, not with this thread),
  // the null device for its streams, no descriptor of ours.
  ChildSetup setup;
  setup.parent = ::getpid();
  setup.outlivesThread = true;
  setup.streamsToNull = true;
  const pid_t pid = ::fork();
  if (pid < 0) throw Shell::LaunchError("Couldn't start LibreOffice: no process could be made.");
  if (pid == 0) execChild(setup, argv[0], argv.data(), envp.data());
  ::setpgid(pid, pid);  // either side may get there first
  keepGroup(pid);
  // Its own pipe's path is known before it binds it: a kill from here on leaves none.
  sockets_ = {pipePath(pipe)};
  recordGroup(scratch->path(), pid, sockets_);
  pid_ = pid;
  pipe_ = pipe;
  scratch_ = std::move(scratch);
  started_ = std::time(nullptr);
  log("LibreOffice started for deck import (process " + std::to_string(pid) + ")");
}

namespace {
constexpr double kListenWaitSeconds = 60;
}  // namespace

Shell::Result OfficeListener::convert(const std::string& soffice, const fs::path& document, const fs::path& target,
                                      const std::string& filter, double timeoutSeconds, const CancelToken& cancel) {
  const auto start = Steady::now();
  auto left = [&] { return timeoutSeconds - secondsSince(start); };
  std::unique_lock busy(busy_, std::defer_lock);
  while (!busy.try_lock_for(std::chrono::milliseconds(100))) {
    if (cancel.cancelled() || left() <= 0) return Shell::Result{-1, {}, {}};
  }
  for (int attempt = 0;; ++attempt) {
    std::string pipe;
    pid_t pid = 0;
    bool fresh = false;
    {
      std::lock_guard lock(state_);
      if (!aliveLocked()) {
        startLocked(soffice);
        fresh = true;
      }
      pipe = pipe_;
      pid = pid_;
    }
    const double budget = left();
    if (budget <= 0 || cancel.cancelled()) {
      stop();
      return Shell::Result{-1, {}, {}};
    }
    // How long the client waits for the listener to answer: a minute at most, not the whole
    // budget, so a listener that died just after the check above (its group still going down)
    // is found and started again instead of being waited for until the import times out.
    const double listenWait = std::min(budget, kListenWaitSeconds);
    Liveness liveness(pid);
    // Its pipes are known from the moment it binds them, so that one dying in its first
    // conversion leaves none behind.
    bool startedDead = false;
    bool hung = false;
    if (fresh) {
      const bool listening = awaitPipe(pid, pipe,
                                       Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                                           std::chrono::duration<double>(listenWait)),
                                       cancel, liveness);
      std::lock_guard lock(state_);
      startedDead = !aliveLocked() || pid_ != pid;
      // Running but not listening when its wait is over, or stopped as it started: it doesn't answer.
      hung = !startedDead && !listening && !cancel.cancelled() && !closed_ && left() > 0;
    }
    Shell::Result r{hung ? officeHung : officeStopped, {}, "Error: LibreOffice stopped answering"};
    if (!startedDead && !hung) {
      char wait[32];
      std::snprintf(wait, sizeof wait, "%.1f", listenWait);
      // A LibreOffice that dies while the client waits on it, or stops answering, ends the client
      // at once, rather than when the client gives up on its pipe or the import on its deadline.
      const CancelToken watched = CancelToken::child(cancel);
      std::atomic<bool> running{true}, gone{false}, stalled{false};
      std::thread watch([&] {
        while (running) {
          if (!groupRunning(pid)) {
            gone = true;
            watched.cancel();
            return;
          }
          if (liveness.hung()) {
            stalled = true;
            watched.cancel();
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
      });
      r = Shell::run(python,
                     {"-I", "-c", client, pipe, fs::absolute(document).lexically_normal().string(),
                      fs::absolute(target).lexically_normal().string(), filter, wait},
                     std::max(left(), 0.0), &watched, {}, [&](pid_t group) { liveness.alsoWatch(group); });
      running = false;
      watch.join();
      if (r.status == -1 && (gone || stalled) && !cancel.cancelled() && left() > 0)
        r = Shell::Result{gone ? officeStopped : officeHung, r.stdoutText, "Error: LibreOffice stopped answering"};
      // Running, but never answering its pipe.
      if (r.status == 3 && !cancel.cancelled() && left() > 0) r.status = officeHung;
    }
    if (r.status == -1) {
      // The document may still hold it (a dialog, a loop, a cancelled deck): a fresh one next time.
      stop();
      return r;
    }
    bool died = false;
    {
      std::lock_guard lock(state_);
      died = !aliveLocked() || pid_ != pid;
      // Once a client has run against it, its pipes exist (whatever the document did): noted now,
      // they can still be removed if it dies.
      if (!died) recordSocketsLocked();
    }
    const bool converted = r.status == 0 && r.stdoutText.find("ok") != std::string::npos;
    // LibreOffice died or stopped answering during the call, or the client was killed: what it
    // said is no answer about the document. Ended whole and started afresh, the conversion is
    // tried once more.
    const bool clientKilled = r.signal != 0;
    const bool unanswered = !died && r.status == officeHung;
    if (!converted && (died || r.status == officeStopped || unanswered || clientKilled)) {
      if (unanswered) {
        // Stopped or stuck, it would not use a grace to quit.
        Detached running;
        {
          std::lock_guard lock(state_);
          running = detachLocked();
        }
        end(std::move(running), 0);
      } else {
        stop();
      }
      // What it left of the target (a part written, the lock it took on it) would refuse the
      // next one's store.
      std::error_code ignored;
      fs::remove(target, ignored);
      fs::remove(target.parent_path() / (".~lock." + target.filename().string() + "#"), ignored);
      if (attempt == 0 && left() > 0 && !cancel.cancelled()) {
        log(clientKilled ? "the LibreOffice conversion client was ended during a deck conversion (signal " +
                               std::to_string(r.signal) + "); starting LibreOffice again and trying once more"
            : unanswered ? std::string("LibreOffice stopped answering during a deck conversion (") +
                               (fresh && hung ? "as it started" : "while converting") +
                               "); ending it, starting it again and trying once more"
                         : "LibreOffice stopped during a deck conversion; starting it again and trying once more");
        continue;
      }
      if (!clientKilled) r.status = unanswered ? officeHung : officeStopped;
      return r;
    }
    if (r.status == 3) stop();  // never answering, with no time left to try again
    return r;
  }
}

bool OfficeListener::awaitPipe(pid_t pid, const std::string& pipe, Steady::time_point until,
                               const CancelToken& cancel, Liveness& liveness) {
  while (Steady::now() < until && !cancel.cancelled() && !closed_) {
    const std::vector<std::string> bound = boundSocketPaths(pid);
    const bool listening = std::any_of(bound.begin(), bound.end(), [&](const std::string& path) {
      return fs::path(path).filename().string().ends_with("_" + pipe);
    });
    {
      std::lock_guard lock(state_);
      if (pid_ != pid || !aliveLocked()) return false;
      if (listening) {
        recordSocketsLocked();
        return true;
      }
    }
    if (liveness.hung()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace qv
