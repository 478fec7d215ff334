// The file manager reveal where no file manager answers on the bus: `xdg-open` (a script of the
// test's own, first on the search path) opens the folder, and its outcome is the reveal's.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>

#include <chrono>
#include <filesystem>

#include "Platform/FolderReveal.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using qv::RevealMode;
using qv::revealInFileManager;
using qv::test::runTask;

TEST(FolderReveal, FallsBackOnXdgOpenAndSaysWhetherItTookThePath) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered("org.freedesktop.FileManager1"))
    GTEST_SKIP() << "a real file manager answers on this session bus";
  qv::test::TempDir dir;
  const std::filesystem::path bin = dir.pathStd() + "/bin";
  const std::filesystem::path seen = dir.pathStd() + "/seen";
  const std::string folder = dir.pathStd() + "/Exports";
  std::filesystem::create_directories(folder);
  dir.write("Exports/talk.pdf", "%PDF");
  struct Case {
    const char* what;
    std::string script;  // none: no xdg-open on the search path
    RevealMode mode;
    bool shown;
    std::string opened;  // the folder xdg-open was given
  } cases[] = {
      {"opens the folder", "echo \"$1\" > '" + seen.string() + "'", RevealMode::open, true, folder},
      {"opens the file's folder", "echo \"$1\" > '" + seen.string() + "'", RevealMode::select, true, folder},
      {"fails", "echo \"$1\" > '" + seen.string() + "'; exit 3", RevealMode::open, false, folder},
      {"runs on, as a file manager it started", "/bin/sleep 1", RevealMode::open, true, ""},
      {"is not there", "", RevealMode::open, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(bin);
    std::filesystem::remove(seen);
    std::filesystem::create_directories(bin);
    if (!c.script.empty()) {
      const auto script = dir.write("bin/xdg-open", "#!/bin/sh\n" + c.script + "\n");
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    const std::string target = c.mode == RevealMode::select ? folder + "/talk.pdf" : folder;
    bool shown = false;
    {
      // The session bus's thread and the application's own read the environment meanwhile.
      const qv::test::ScopedEnv onlyHere("PATH", QByteArray::fromStdString(bin.string()));
      shown = runTask(revealInFileManager(target, c.mode, 300ms));
    }
    EXPECT_EQ(shown, c.shown);
    QFile file(QString::fromStdString(seen.string()));
    const std::string opened = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : std::string();
    EXPECT_EQ(opened, c.opened);
  }
}
