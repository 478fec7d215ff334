#include "Slides/OfficeListener.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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
#include "Shared/Foundation/ExitHooks.h"
#include "Shared/Foundation/Log.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace qv {

namespace {

// Debian's own interpreter: the uno module is installed for it, not for others on the PATH.
constexpr const char* python = "/usr/bin/python3";

// argv: pipe name, document path, target path, filter, seconds to wait for the listener.
// Exit 3 when the listener never answered, 4 when it went away; LibreOffice's refusals are "Error:" lines with
// status 0, as its own --convert-to reports them. It leaves with os._exit: tearing the bridge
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
try:
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(src), "_blank", 0,
        (prop("Hidden", True), prop("ReadOnly", True), prop("MacroExecutionMode", 0), prop("UpdateDocMode", 0)))
except Exception as e:
    if type(e).__name__ == "DisposedException":
        print("Error: LibreOffice stopped answering", file=sys.stderr); sys.stderr.flush(); os._exit(4)
    doc = None
if doc is None:
    print("Error: source file could not be loaded", file=sys.stderr); sys.stderr.flush(); os._exit(0)
try:
    doc.storeToURL(uno.systemPathToFileUrl(dst), (prop("FilterName", filt), prop("Overwrite", True)))
except Exception as e:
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

}  // namespace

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

void OfficeListener::recordGroup(const fs::path& runFolder, pid_t group, const std::vector<std::string>& sockets) {
  std::string text = std::to_string(group) + "\n";
  for (const std::string& path : sockets) text += path + "\n";
  // Renamed into place: a kill while it is written leaves the last whole record.
  const fs::path part = runFolder / (std::string(kRecordName) + ".part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::error_code ec;
  fs::rename(part, runFolder / kRecordName, ec);
}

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
        if (record.group > 0 && !runMembers(run, record.group).empty()) {
          for (std::string& path : boundSocketPaths(record.group)) sockets.push_back(std::move(path));
          endGroup(record.group, std::chrono::milliseconds(2000));
          log("ended the LibreOffice left by an earlier run (process group " + std::to_string(record.group) + ")");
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
  std::lock_guard lock(state_);
  stopLocked();
}

void OfficeListener::shutdown() {
  std::lock_guard lock(state_);
  closed_ = true;
  // Killed at once: quit is bounded, and its pipes and files are removed here all the same.
  stopLocked(0);
}

bool OfficeListener::aliveLocked() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  // It ended (or was reaped): whatever is left of its group goes too.
  ::kill(-pid_, SIGKILL);
  pid_ = 0;
  removeLeftoversLocked();
  return false;
}

void OfficeListener::recordSocketsLocked() {
  for (const std::string& path : boundSocketPaths(pid_))
    if (std::find(sockets_.begin(), sockets_.end(), path) == sockets_.end()) sockets_.push_back(path);
  // Kept in the record too: a run killed with it leaves them to the next launch.
  if (scratch_ && !sockets_.empty()) recordGroup(scratch_->path(), pid_, sockets_);
}

// LibreOffice removes its pipes and its temporary files only when it quits by itself; killed
// (our SIGTERM included) or crashed, it leaves them.
void OfficeListener::removeLeftoversLocked() {
  removeSocketFiles(sockets_);
  sockets_.clear();
  scratch_.reset();
}

void OfficeListener::stopLocked(int graceMs) {
  if (pid_ <= 0) return;
  if (sockets_.empty()) recordSocketsLocked();
  const pid_t group = pid_;
  if (graceMs > 0) ::kill(-group, SIGTERM);
  const auto start = Steady::now();
  int status = 0;
  pid_t done = 0;
  while (graceMs > 0 && (done = ::waitpid(group, &status, WNOHANG)) == 0 && secondsSince(start) * 1000 < graceMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(-group, SIGKILL);  // the rest of the group (soffice.bin under its launcher), or a stuck one
  if (done == 0) ::waitpid(group, &status, 0);
  pid_ = 0;
  removeLeftoversLocked();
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
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw Shell::LaunchError("Couldn't start LibreOffice: no process could be made.");
  if (pid == 0) {
    // Only async-signal-safe calls from here: its own process group (so it ends as a whole),
    // the null device for its streams, no descriptor of ours.
    if (!enterOwnGroup(parent, true)) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    markInheritedClosedOnExec();
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // either side may get there first
  recordGroup(scratch->path(), pid);
  pid_ = pid;
  pipe_ = pipe;
  scratch_ = std::move(scratch);
  sockets_.clear();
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
    {
      std::lock_guard lock(state_);
      if (!aliveLocked()) startLocked(soffice);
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
    char wait[32];
    std::snprintf(wait, sizeof wait, "%.1f", std::min(budget, kListenWaitSeconds));
    Shell::Result r = Shell::run(python,
                                 {"-I", "-c", client, pipe, fs::absolute(document).lexically_normal().string(),
                                  fs::absolute(target).lexically_normal().string(), filter, wait},
                                 budget, &cancel);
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
      if (!died && sockets_.empty()) recordSocketsLocked();
    }
    if (r.status != 0 && died && attempt == 0) {
      log("LibreOffice stopped during a deck conversion; starting it again");
      continue;
    }
    if (r.status == 3) stop();  // running but never answering: not worth keeping
    return r;
  }
}

}  // namespace qv
