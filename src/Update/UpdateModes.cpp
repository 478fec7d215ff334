#include "Update/UpdateModes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <qcoro/qcorotimer.h>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include "Update/RunningCopies.h"

namespace qv::update {

namespace {

void printLine(const ModeOptions& options, const std::string& line) {
  if (options.print) return options.print(line);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The options with a print that falls silent once `over` is set: a body that a time-out ended
// writes no further line.
ModeOptions guarded(ModeOptions options, std::shared_ptr<bool> over) {
  ModeOptions copy = options;
  copy.print = [options, over](const std::string& line) {
    if (!*over) printLine(options, line);
  };
  return copy;
}

std::string versionLine(const Updater& updater) {
  const std::string feed = updater.feed().isEmpty() ? "-" : updater.feed().toStdString();
  return "current " + currentVersion() + " (" + currentBuild() + ") feed " + feed;
}

std::string itemText(const UpdateItem& item) { return item.displayVersion + " (" + item.build + ")"; }

// Runs the task's body on an event loop of its own until it sets an exit status or the deadline
// passes.
template <class Body>
std::optional<int> runLoop(std::chrono::milliseconds deadline, Body body) {
  QEventLoop loop;
  std::optional<int> status;
  auto done = std::make_shared<bool>(false);
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(deadline);
  body([&status, &loop, done](int code) {
    if (*done) return;
    *done = true;
    status = code;
    loop.quit();
  });
  if (!*done) loop.exec();
  *done = true;
  return status;
}

QCoro::Task<> checkBody(Updater& updater, const ModeOptions& options, std::function<void(int)> finish) {
  const CheckResult result = co_await updater.check();
  switch (result.kind) {
    case CheckResult::Kind::available:
      printLine(options, "UPDATE AVAILABLE " + result.item.displayVersion + " (" + result.item.build + ") " + result.item.url);
      finish(0);
      break;
    case CheckResult::Kind::upToDate:
      printLine(options, "UP TO DATE");
      finish(0);
      break;
    case CheckResult::Kind::failed:
      printLine(options, "UPDATE CHECK FAILED " + result.error);
      finish(1);
      break;
  }
}

// Waits while another instance runs from the prefix: its program, libraries and web files would
// be swapped under it. `waiting` holds the instances while this waits; false once the updater
// went away (the mode's time-out).
QCoro::Task<bool> othersEnded(Updater& updater, const ModeOptions& options, std::shared_ptr<std::vector<long>> waiting) {
  QPointer<Updater> self(&updater);
  std::vector<long> others = updater.otherInstances();
  if (others.empty()) co_return true;
  printLine(options, "waiting for Quorvella to quit: " + processList(others) + " still " +
                         (others.size() == 1 ? "runs" : "run") + " from " + updater.installation().prefix().string());
  while (!others.empty()) {
    *waiting = others;
    co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    if (!self) co_return false;
    others = updater.otherInstances();
  }
  waiting->clear();
  co_return true;
}

QCoro::Task<> installBody(Updater& updater, const ModeOptions& options, std::function<void(int)> finish,
                          std::function<void(const std::filesystem::path&)> staged,
                          std::shared_ptr<std::vector<long>> waiting) {
  QPointer<Updater> self(&updater);
  const bool tracing = qEnvironmentVariableIsSet("QV_UPDATE_TRACE");
  auto trace = [&](const std::string& message) {
    if (tracing) printLine(options, "\u00b7 " + message);
  };
  trace("checking");
  const CheckResult result = co_await updater.check();
  if (result.kind == CheckResult::Kind::upToDate) {
    printLine(options, "UP TO DATE");
    co_return finish(0);
  }
  if (result.kind == CheckResult::Kind::failed) {
    printLine(options, "UPDATE INSTALL FAILED " + result.error);
    co_return finish(1);
  }
  printLine(options, "found " + itemText(result.item));
  trace("downloading");
  Updater::Progress progress;
  progress.expecting = [&](std::int64_t bytes) { trace("expecting " + std::to_string(bytes) + " bytes"); };
  progress.extracting = [&] { trace("extracting"); };
  std::filesystem::path staging;
  try {
    staging = co_await updater.prepare(result.item, progress);
    staged(staging);
    if (!co_await othersEnded(updater, options, waiting) || !self) co_return;
    trace("ready to install");
    printLine(options, "INSTALLING " + itemText(result.item));
    trace("installing");
    updater.handOver(staging, options.waitFor ? options.waitFor : static_cast<qint64>(getpid()));
    staged({});  // the installer's now
  } catch (const UpdateError& e) {
    if (!staging.empty()) updater.discard(staging);
    printLine(options, std::string("UPDATE INSTALL FAILED ") + e.what());
    co_return finish(1);
  }
  printLine(options, std::string("INSTALLING (handing over to ") + installerName + ")");
  // The installer waits for this process to end before it swaps the prefix.
  QTimer::singleShot(500, &updater, [finish] { finish(0); });
}

// What both modes do around their body: refuse without a bundled app, print the version line,
// run the body with a print that falls silent at the deadline, and at the deadline cancel the
// updater and let `timedOut` write the last line.
template <class Body, class TimedOut>
int runUpdateMode(const ModeOptions& options, const std::string& failed, std::chrono::milliseconds fallback,
                  Body body, TimedOut timedOut) {
  Updater updater(options.updater);
  if (!updater.isAvailable()) {
    printLine(options, failed + " not a bundled app with " + keyEntryName);
    return 1;
  }
  auto over = std::make_shared<bool>(false);
  const ModeOptions quiet = guarded(options, over);
  printLine(options, versionLine(updater));
  const auto deadline = options.deadline.count() ? options.deadline : fallback;
  const std::optional<int> status =
      runLoop(deadline, [&](std::function<void(int)> finish) { body(updater, quiet, std::move(finish)); });
  *over = true;
  if (status) return *status;
  updater.cancel();
  return timedOut(updater);
}

}  // namespace

int runUpdateCheck(ModeOptions options) {
  return runUpdateMode(
      options, "UPDATE CHECK FAILED", std::chrono::milliseconds(30000),
      [](Updater& updater, const ModeOptions& quiet, std::function<void(int)> finish) {
        checkBody(updater, quiet, std::move(finish));
      },
      [&options](Updater&) {
        printLine(options, "UPDATE CHECK FAILED timeout");
        return 1;
      });
}

int runUpdateInstall(ModeOptions options) {
  auto staging = std::make_shared<std::filesystem::path>();
  auto handedOver = std::make_shared<bool>(false);
  auto waiting = std::make_shared<std::vector<long>>();
  return runUpdateMode(
      options, "UPDATE INSTALL FAILED", std::chrono::milliseconds(120000),
      [&](Updater& updater, const ModeOptions& quiet, std::function<void(int)> finish) {
        installBody(
            updater, quiet,
            [handedOver, finish](int code) {
              *handedOver = code == 0;
              finish(code);
            },
            [staging](const std::filesystem::path& s) { *staging = s; }, waiting);
      },
      [&](Updater& updater) {
        // An update staged but never handed over is not left behind.
        if (!staging->empty() && !*handedOver) updater.discard(*staging);
        if (!waiting->empty()) {
          printLine(options, "UPDATE INSTALL FAILED Quorvella is still running from " +
                                 updater.installation().prefix().string() + " (" + processList(*waiting) +
                                 "); quit it and try again");
          return 1;
        }
        printLine(options, "UPDATE INSTALL FAILED timeout");
        return 1;
      });
}

}  // namespace qv::update

namespace {

// The switch's position and, when a feed address follows, the feed for this run.
std::optional<int> runMode(const std::vector<std::string>& arguments, std::string_view flag,
                           int (*body)(qv::update::ModeOptions)) {
  const auto it = std::find(arguments.begin(), arguments.end(), flag);
  if (it == arguments.end()) return std::nullopt;
  if (it + 1 != arguments.end() && !(it + 1)->starts_with("--"))
    qputenv("QUORVELLA_APPCAST_URL", QByteArray::fromStdString(*(it + 1)));
  std::optional<QCoreApplication> own;
  static int argc = 1;
  static char name[] = "quorvella";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) own.emplace(argc, argv);
  return body(qv::update::ModeOptions{});
}

}  // namespace

namespace qv::UpdateCheck {
std::optional<int> runIfRequested(const std::vector<std::string>& arguments) {
  return runMode(arguments, "--update-check", &update::runUpdateCheck);
}
}  // namespace qv::UpdateCheck

namespace qv::UpdateInstall {
std::optional<int> runIfRequested(const std::vector<std::string>& arguments) {
  return runMode(arguments, "--update-install", &update::runUpdateInstall);
}
}  // namespace qv::UpdateInstall
