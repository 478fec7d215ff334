#pragma once

// What needs the running application rather than the windows themselves: an unattended run or a
// regular start when launching finishes, talk-plan files handed to the application, bringing the
// main window back on reopen, and the optional window dump on standard error.
//
// Windows are found among QApplication::topLevelWidgets() by their objectName, which is the
// window identifier ("setup" is the main window).

#include <QList>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class AppModel;
class Workspace;

class AppDelegate {
 public:
  // The one application model, set once by the entry after creating it; never cleared. Plans
  // that arrive while it is empty are dropped.
  static AppModel* model;
  // The main window's navigation, set with the model.
  static Workspace* workspace;

  // The identifier of the main window.
  static constexpr std::string_view mainWindowID = "setup";

  // The subsystems the delegate starts or hands work to; an empty one does nothing.
  std::function<void()> startUpdater;
  std::function<void()> startCrashReporter;
  // Opens a talk-plan file as a draft and shows it, or reports why it could not.
  std::function<void(const QUrl& file, AppModel& model, Workspace* workspace)> openPlan;

  // Runs work on the event loop after a delay (zero: queued at once). Empty: a single-shot timer
  // that is cancelled when the delegate goes away.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> after;
  // Where the delegate's own window dump writes its lines; empty: standard error.
  std::function<void(std::string_view line)> writeDump;

  AppDelegate();
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // "--autolive" or "--org-e2e" anywhere in the arguments: an unattended run whose main window is
  // hidden and which starts nothing else. Otherwise a regular start.
  void applicationDidFinishLaunching(const std::vector<std::string>& arguments);
  bool accessory() const { return accessory_; }

  // Talk-plan files (file URLs ending in ".quorvella-plan", any case), in order; others ignored.
  void openURLs(const QList<QUrl>& urls);

  // Brings the first window whose identifier begins with "setup" forward and answers false; true
  // (leave it to the default handling) when there is none.
  bool handleReopen();

  // The process outlives its windows (the menu-bar extra, floating panels and a live session stay).
  static bool shouldTerminateAfterLastWindowClosed() { return false; }

  // With QUORVELLA_DEBUG_WINDOWS in the environment (an empty value counts), one line per
  // top-level window; `write` empty: standard error, unbuffered.
  static void dumpWindows(const std::function<void(std::string_view line)>& write = {});
  // The dump's line for every top-level window, in topLevelWidgets() order.
  static std::vector<std::string> windowLines();

  // The delay between a regular start and the window dump.
  static constexpr std::chrono::milliseconds dumpDelay{1500};

 private:
  void schedule(std::chrono::milliseconds delay, std::function<void()> work);
  static void activate();

  bool accessory_ = false;
  QObject context_;  // cancels the delegate's pending timers when it goes away
};

}  // namespace qv
