/*
 * Leads the user through an update with a chain of dialogs: check, offer, download, confirm, hand
 * over to the installer, quit. The steps are coroutines on the GUI thread, so each wait returns to
 * the event loop and the windows may change or go away meanwhile. The Updater does the work, and
 * the dialogs only pass on cancelling and show progress. Once a staging folder is ready, each way
 * out other than a successful handover discards it. The last part ties this flow to the menu
 * commands and the organisation banner, and reports at a later launch when an install failed.
 */
#include "Update/UpdateDialogs.h"

#include <QCoreApplication>
#include <QAction>
#include <QCoroSignal>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "Platform/OffMain.h"
#include "Platform/QuitSequence.h"
#include "Shared/Foundation/QtText.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/PlainText.h"
#include "UI/Style/OrgBanner.h"
#include "Update/RunningCopies.h"
#include "Update/UpdateOutcome.h"
#include "Update/Updater.h"

namespace qv::update {

namespace {

constexpr const char* kTitle = "Software Update";

// "the server answered 404" → "The server answered 404."
QString sentence(const std::string& text) {
  QString s = qs(text);
  // An empty text has no first character to raise, so it goes back as it is.
  if (s.isEmpty()) return s;
  s[0] = s[0].toUpper();
  if (!s.endsWith('.')) s += '.';
  return s;
}

// Deletion is put off to the event loop because a coroutine resumes from the dialog's own finished
// signal, while the dialog is still running code.
struct BoxDeleter {
  void operator()(QWidget* w) const {
    if (w) w->deleteLater();
  }
};
template <class T>
using Owned = std::unique_ptr<T, BoxDeleter>;

Owned<QMessageBox> makeBox(QWidget* parent, QMessageBox::Icon icon, const char* name, const QString& text,
                           const QString& detail) {
  Owned<QMessageBox> box(new QMessageBox(icon, kTitle, QString(), QMessageBox::NoButton, parent));
  box->setObjectName(name);
  setPlainTexts(box.get(), text, detail);
  // Without a parent there is no single window to block, so the box blocks the whole application.
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  return box;
}

// Shows the box and waits for it to close; the button pressed (null when it was closed).
QCoro::Task<QAbstractButton*> ask(QMessageBox* box) {
  // open() returns at once and the coroutine sleeps until the box finishes. Should the box be gone
  // by then, the pointer is null and the answer is the same as for a closed box.
  QPointer<QMessageBox> guard(box);
  box->open();
  co_await qCoro(box, &QDialog::finished);
  co_return guard ? guard->clickedButton() : nullptr;
}

QCoro::Task<> tell(QWidget* parent, QMessageBox::Icon icon, const char* name, const QString& text,
                   const QString& detail) {
  // The box lives in the coroutine's frame until it is answered. The texts are put into it before
  // the first wait, so callers may pass temporaries.
  Owned<QMessageBox> box = makeBox(parent, icon, name, text, detail);
  box->addButton(QMessageBox::Ok);
  co_await ask(box.get());
}

Owned<QProgressDialog> makeProgress(QWidget* parent, const char* name, const QString& label) {
  // A range from 0 to 0 shows a busy bar until a size is known.
  Owned<QProgressDialog> dialog(new QProgressDialog(QString(), "Cancel", 0, 0, parent));
  dialog->setObjectName(name);
  setPlainLabel(dialog.get(), label);
  dialog->setWindowTitle(kTitle);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  // By default a progress dialog holds itself back for short tasks; zero shows it right away.
  dialog->setMinimumDuration(0);
  // With auto close or auto reset the dialog would disappear when the bar reaches its maximum,
  // although unpacking still follows the download.
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  dialog->setMinimumWidth(380);
  return dialog;
}

}  // namespace

QCoro::Task<> interactiveCheck(Updater& updater, QWidget* parent, std::function<void()> quit) {
  // Tells a window that was closed during a wait from one that was never given: `parent` set with
  // `owner` null means it is gone and the flow ends, while a null `parent` from the start goes on
  // without a window.
  QPointer<QWidget> owner(parent);
  CheckResult result;
  {
    // The inner block takes the progress dialog away before the next box appears.
    Owned<QProgressDialog> checking = makeProgress(parent, "updateChecking", "Checking for updates…");
    QObject::connect(checking.get(), &QProgressDialog::canceled, &updater, [&updater] { updater.cancel(); });
    checking->show();
    result = co_await updater.check();
    // Cancel only asks the updater to stop, and the await above still returns. What it returned is
    // dropped without a message.
    if (checking->wasCanceled()) co_return;
  }
  if (parent && !owner) co_return;
  if (result.kind == CheckResult::Kind::failed) {
    co_await tell(parent, QMessageBox::Warning, "updateFailed", "Quorvella couldn't check for updates.",
                  sentence(result.error));
    co_return;
  }
  if (result.kind == CheckResult::Kind::upToDate) {
    co_await tell(parent, QMessageBox::Information, "updateUpToDate", "You're up to date.",
                  "Quorvella " + qs(currentVersion()) + " is the newest version.");
    co_return;
  }
  const UpdateItem item = result.item;
  const QString name = "Quorvella " + qs(item.displayVersion) + " (" + qs(item.build) + ")";
  {
    Owned<QMessageBox> found = makeBox(parent, QMessageBox::Information, "updateFound",
                                       "A new version of Quorvella is available.",
                                       name + " is available; you have " + qs(currentVersion()) + ". Install it now?");
    QPushButton* install = found->addButton("Install Update", QMessageBox::AcceptRole);
    found->addButton("Later", QMessageBox::RejectRole);
    found->setDefaultButton(install);
    // Later and closing the box both end here, since only the install button goes on.
    if (co_await ask(found.get()) != install) co_return;
  }
  if (parent && !owner) co_return;

  std::filesystem::path staging;
  std::string failure;
  bool cancelled = false;
  {
    Owned<QProgressDialog> progress = makeProgress(parent, "updateProgress", "Downloading " + name + "…");
    // The callbacks hold this guarded pointer, so one that arrives after the dialog is deleted
    // does nothing.
    QPointer<QProgressDialog> bar(progress.get());
    QObject::connect(progress.get(), &QProgressDialog::canceled, &updater, [&updater] { updater.cancel(); });
    progress->show();
    Updater::Progress report;
    // Kilobytes keep the bar's range inside an int.
    report.expecting = [bar](std::int64_t bytes) {
      // At least 1, because a maximum of 0 would turn the bar into a busy one: 500 bytes give 0
      // kilobytes and so a range of 1, while 314572800 bytes give 307200.
      if (bar) bar->setRange(0, static_cast<int>(std::max<std::int64_t>(1, bytes / 1024)));
    };
    report.received = [bar](std::int64_t received, std::int64_t) {
      if (bar) bar->setValue(static_cast<int>(received / 1024));
    };
    report.extracting = [bar] {
      if (!bar) return;
      // Unpacking reports no amounts, so the bar goes back to busy, and the Cancel button is
      // removed for this stage.
      bar->setRange(0, 0);
      bar->setLabelText("Verifying and unpacking the update…");
      bar->setCancelButton(nullptr);
    };
    // A catch block can't contain co_await, so the message is kept and shown after the block.
    try {
      staging = co_await updater.prepare(item, report);
    } catch (const UpdateError& e) {
      failure = e.what();
    }
    // Read while the dialog still exists; it is released at the end of this block.
    cancelled = progress->wasCanceled();
  }
  // Tested before the failure, so a cancelled download ends without an error box even when prepare
  // threw.
  if (cancelled) co_return;
  if (!failure.empty()) {
    co_await tell(parent, QMessageBox::Warning, "updateFailed", "The update couldn't be installed.", sentence(failure));
    co_return;
  }
  // Another Quorvella running from the same folder would have its files swapped under it: the
  // update waits until only this one runs.
  while (true) {
    Owned<QMessageBox> ready = makeBox(parent, QMessageBox::Information, "updateReady", "The update is ready to install.",
                                       "Quorvella quits now and " + name +
                                           " takes its place. Open Quorvella again once it has quit.");
    QPushButton* now = ready->addButton("Install and Quit", QMessageBox::AcceptRole);
    ready->addButton("Later", QMessageBox::RejectRole);
    ready->setDefaultButton(now);
    // The window is tested after the answer, so even a press of Install and Quit counts as Later
    // once the window is gone.
    if (co_await ask(ready.get()) != now || (parent && !owner)) {
      updater.discard(staging);
      co_return;
    }
    // Asked anew after each press, since another copy may have started while the box was open. If
    // one is found, the loop returns to the same question with the staging folder kept.
    const std::vector<long> others = updater.otherInstances();
    if (others.empty()) break;
    co_await tell(parent, QMessageBox::Warning, "updateOthersRunning",
                  "Quorvella is also running elsewhere from this folder.",
                  "Quit it (" + qs(processList(others)) + ", from " + qs(updater.installation().prefix().string()) +
                      "), then choose Install and Quit again.");
    if (parent && !owner) {
      updater.discard(staging);
      co_return;
    }
  }
  try {
    // The installer waits for this process id to end and gives up after two minutes, so quitting
    // has to follow a successful handover.
    updater.handOver(staging, static_cast<qint64>(getpid()));
  } catch (const UpdateError& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    updater.discard(staging);
    co_await tell(parent, QMessageBox::Warning, "updateFailed", "The update couldn't be installed.", sentence(failure));
    co_return;
  }
  // Reached only when the handover worked. The caller's way of quitting comes first, and a plain
  // application quit is the fallback.
  if (quit) quit();
  else QCoreApplication::quit();
}

QCoro::Task<> tellLastInstall(QWidget* parent) {
  QPointer<QWidget> owner(parent);
  // Static, so later calls in this process use the same file thread.
  static ServiceThread& files = ServiceThread::forProcess("quorvella.update.files");
  // The file's path is worked out here on the calling thread; only the reading runs on the file
  // thread.
  auto read = [file = installOutcomeFile()] { return takeOutcome(file); };
  const std::optional<InstallOutcome> outcome = co_await offMain(files, std::move(read));
  // Only a failed install is told. No recorded outcome, a successful one or a window closed during
  // the read all end silently.
  if (!outcome || outcome->installed || (parent && !owner)) co_return;
  // Made before the await: GCC 12 frees a temporary of a conditional inside one twice.
  const QString why = sentence(outcome->reason.empty() ? std::string("the installer gave no reason") : outcome->reason);
  co_await tell(parent, QMessageBox::Warning, "updateNotInstalled", "The last update didn't install.", why);
}

void checkFromBanner(QWidget* parent) {
  AppUpdater& updater = AppUpdater::shared();
  if (const std::optional<std::string> why = updater.unavailableReason()) {
    // Nobody waits for this box: it deletes itself once closed.
    Owned<QMessageBox> box = makeBox(parent, QMessageBox::Information, "updateUnavailable",
                                     "Quorvella can't check for updates.", sentence(*why));
    box->addButton(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // release() gives up ownership; otherwise the box would be deleted at the end of this block,
    // just after opening.
    box.release()->open();
    return;
  }
  updater.checkForUpdates();
}

void installUpdateCommands(AppScenes& scenes) {
  AppUpdater& updater = AppUpdater::shared();
  // The callbacks below are kept by process-wide objects that can outlive the scenes, so they hold
  // a guarded pointer and test it on each use.
  QPointer<AppScenes> owner(&scenes);
  // Installing quits as File › Quit does: the live session ends within its bound (its kept link
  // and meetup with it) before the installer takes the program's place.
  auto quitApp = [owner] {
    // The menu action is looked up when the quit happens. With the scenes gone or no such action,
    // the lambda starts the quit sequence itself.
    QAction* quit = owner ? owner->commands().action("quit") : nullptr;
    if (quit) {
      quit->trigger();
      return;
    }
    // A name before :: is looked up among namespaces and types only, so the local pointer `quit`
    // doesn't hide the namespace.
    quit::begin();
    QCoreApplication::quit();
  };
  // The main window is asked for when a check starts, not when this is registered, so the dialogs
  // attach to the window of that moment.
  updater.setUserCheck([owner, quitApp](Updater& u) {
    return interactiveCheck(u, owner ? owner->mainWindow() : nullptr, quitApp);
  });
  // The present hooks are copied, changed and set back, so those set elsewhere are kept.
  AppCommandsHooks hooks = scenes.commands().hooks();
  hooks.checkForUpdates = [] { AppUpdater::shared().checkForUpdates(); };
  hooks.canCheckForUpdates = [] { return AppUpdater::shared().canCheckForUpdates(); };
  hooks.updatesUnavailable = [] {
    const std::optional<std::string> why = AppUpdater::shared().unavailableReason();
    // An empty text means that updates are available to check.
    return why ? sentence(*why) : QString();
  };
  scenes.commands().setHooks(std::move(hooks));
  // The organisation banner's "Check for updates…" (a policy asking for a newer release).
  style::OrgBanner::updateCheck() = [owner] { checkFromBanner(owner ? owner->mainWindow() : nullptr); };
  // With the scenes as context object the connection ends when they are destroyed.
  QObject::connect(&updater, &AppUpdater::canCheckForUpdatesChanged, &scenes,
                   [owner] { if (owner) owner->commands().refresh(); });
}

}  // namespace qv::update
