#include "Platform/FolderReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include "Platform/ChildProcess.h"
#include "Platform/SignalWait.h"
#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

// The bus's own bound on the file manager's answer; the wait gives it a little more.
constexpr int kBusBoundMs = 3000;

QCoro::Task<bool> askFileManager(QString url, bool folder) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) co_return false;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", folder ? "ShowFolders" : "ShowItems");
  call << QStringList{url} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kBusBoundMs));
  const bool answered =
      watcher->isFinished() ||
      co_await firedWithin(watcher, &QDBusPendingCallWatcher::finished, std::chrono::milliseconds(kBusBoundMs + 1000));
  const bool shown = answered && !watcher->isError();
  watcher->deleteLater();
  co_return shown;
}

// Not one of the application's own helpers: what it starts is the presenter's file manager or
// browser, which outlives the application, so it is started detached and never ended or waited for.
DetachedChild* startXdgOpen(const std::string& target, const char* what) {
  const QString program = QStandardPaths::findExecutable("xdg-open");
  if (program.isEmpty()) return nullptr;
  std::string error;
  DetachedChild* child = DetachedChild::start(program.toStdString(), {target}, DetachedChild::Output::discarded, &error);
  if (!child) log(std::string(what) + ": " + error);
  return child;
}

QCoro::Task<bool> openWithXdg(QString folder, std::chrono::milliseconds settle) {
  const QPointer<DetachedChild> child = startXdgOpen(folder.toStdString(), "show in folder");
  if (!child) co_return false;
  if (!child->hasEnded()) co_await firedWithin(child.data(), &DetachedChild::ended, settle);
  // Still running: it runs the file manager it started.
  if (!child || !child->hasEnded()) co_return true;
  co_return child->exitCode() == 0;
}

}  // namespace

bool openWithDesktop(const std::string& address) { return startXdgOpen(address, "open") != nullptr; }

QCoro::Task<bool> revealInFileManager(std::string path, RevealMode mode, std::chrono::milliseconds settle) {
  const QFileInfo info(QString::fromStdString(path));
  const QString absolute = info.absoluteFilePath();
  if (co_await askFileManager(QUrl::fromLocalFile(absolute).toString(), mode == RevealMode::open)) co_return true;
  co_return co_await openWithXdg(mode == RevealMode::open ? absolute : info.absolutePath(), settle);
}

}  // namespace qv
