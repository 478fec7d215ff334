#include "Platform/FolderReveal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <memory>
#include <optional>

#include "Platform/SignalWait.h"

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

QCoro::Task<bool> openWithXdg(QString folder, std::chrono::milliseconds settle) {
  const QString program = QStandardPaths::findExecutable("xdg-open");
  if (program.isEmpty()) co_return false;
  // Not one of the application's own helpers: what it starts is the presenter's file manager,
  // which outlives the application. Ended with the application only while it still runs itself.
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(program);
  process->setArguments({folder});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  auto outcome = std::make_shared<std::optional<bool>>();
  QObject::connect(process, &QProcess::finished, process, [process, outcome](int code, QProcess::ExitStatus status) {
    *outcome = status == QProcess::NormalExit && code == 0;
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, outcome](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    *outcome = false;
    process->deleteLater();
  });
  process->start();
  co_await firedWithin(process, &QProcess::finished, settle);
  // Still running: it runs the file manager it started.
  co_return outcome->value_or(true);
}

}  // namespace

QCoro::Task<bool> revealInFileManager(std::string path, RevealMode mode, std::chrono::milliseconds settle) {
  const QFileInfo info(QString::fromStdString(path));
  const QString absolute = info.absoluteFilePath();
  if (co_await askFileManager(QUrl::fromLocalFile(absolute).toString(), mode == RevealMode::open)) co_return true;
  co_return co_await openWithXdg(mode == RevealMode::open ? absolute : info.absolutePath(), settle);
}

}  // namespace qv
