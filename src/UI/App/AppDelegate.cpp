#include "UI/App/AppDelegate.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Shared/Foundation/Log.h"
#include "UI/App/WindowFit.h"

namespace qv {

AppModel* AppDelegate::model = nullptr;
Workspace* AppDelegate::workspace = nullptr;

namespace {

bool has(const std::vector<std::string>& arguments, std::string_view flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

QString mainID() { return QString::fromUtf8(AppDelegate::mainWindowID.data(), AppDelegate::mainWindowID.size()); }

// The application's windows in window-list order; menus and tool tips are top-level widgets in
// Qt but no windows of the application.
std::vector<QWidget*> applicationWindows() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) out.push_back(w);
  return out;
}

// The first visible window named exactly as the main window.
QWidget* visibleMainWindow() {
  for (QWidget* w : applicationWindows())
    if (w->objectName() == mainID() && w->isVisible()) return w;
  return nullptr;
}

bool isTalkPlan(const QUrl& url) {
  return url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String("quorvella-plan");
}

std::string unqualified(const char* className) {
  const std::string_view name(className);
  const auto colon = name.rfind("::");
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 2));
}

}  // namespace

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

void AppDelegate::schedule(std::chrono::milliseconds delay, std::function<void()> work) {
  if (after) {
    after(delay, std::move(work));
    return;
  }
  QTimer::singleShot(delay, &context_, std::move(work));
}

void AppDelegate::activate() {
  QWidget* target = visibleMainWindow();
  if (!target) {
    for (QWidget* w : applicationWindows()) {
      if (w->isVisible()) {
        target = w;
        break;
      }
    }
  }
  if (!target) return;
  target->raise();
  target->activateWindow();
}

void AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
  if (has(arguments, "--autolive") || has(arguments, "--org-e2e")) {
    // An unattended run. Elsewhere such a run also drops its Dock icon and application menu
    // bar; a Linux desktop has no per-application equivalent, so it comes down to not showing
    // the main window. The tray icon and floating panels keep working.
    accessory_ = true;
    schedule(std::chrono::milliseconds(0), [] {
      for (QWidget* w : applicationWindows())
        if (w->objectName() == mainID()) w->hide();
    });
    return;
  }
  accessory_ = false;
  activate();
  if (startUpdater) startUpdater();
  if (startCrashReporter) startCrashReporter();
  schedule(dumpDelay, [this] { dumpWindows(writeDump); });
}

void AppDelegate::openURLs(const QList<QUrl>& urls) {
  for (const QUrl& url : urls) {
    if (!isTalkPlan(url)) {
      log("not a talk plan, ignored: " + url.toDisplayString().toStdString());
      continue;
    }
    if (!model) continue;  // before the model exists: dropped
    if (!openPlan) {
      log("talk plans cannot be opened in this build yet: " + url.toLocalFile().toStdString());
      continue;
    }
    openPlan(url, *model, workspace);
    activate();
  }
}

bool AppDelegate::handleReopen() {
  for (QWidget* w : applicationWindows()) {
    if (!w->objectName().startsWith(mainID())) continue;
    if (!w->isVisible()) windows::keepInside(w);
    w->show();
    w->raise();
    w->activateWindow();
    return false;
  }
  return true;
}

std::vector<std::string> AppDelegate::windowLines() {
  std::vector<std::string> lines;
  for (QWidget* w : applicationWindows()) {
    // Qt's frame: top-left origin, whole logical pixels, window decorations included.
    const QRect f = w->frameGeometry();
    const QString id = w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName();
    lines.push_back("win id=" + id.toStdString() + " title=" + w->windowTitle().toStdString() + " frame=(" +
                    std::to_string(f.x()) + ", " + std::to_string(f.y()) + ", " + std::to_string(f.width()) + ", " +
                    std::to_string(f.height()) + ") visible=" + (w->isVisible() ? "true" : "false") +
                    " class=" + unqualified(w->metaObject()->className()) + "\n");
  }
  return lines;
}

void AppDelegate::dumpWindows(const std::function<void(std::string_view line)>& write) {
  if (!std::getenv("QUORVELLA_DEBUG_WINDOWS")) return;
  for (const std::string& line : windowLines()) {
    if (write) {
      write(line);
    } else {
      // Standard error is unbuffered; each line goes out whole at once.
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
  }
}

}  // namespace qv
