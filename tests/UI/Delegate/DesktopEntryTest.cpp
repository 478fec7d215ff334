// The installed copy as a desktop sees it: `cmake --install` into a prefix of the test's own
// brings a valid desktop entry, the plan file type and the icon; a plan handed to the entry's
// command line opens as a draft in the running application.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include "Stage/support/XvfbDisplay.h"
#include "UI/Delegate/X11AppEnvironment.h"
#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv::test;

namespace {

struct Ran {
  int status = -1;
  QString out;
};

Ran run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, arguments);
  if (!p.waitForFinished(300000)) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll()).trimmed()};
}

// The entry's command line for one file: its Exec key split at spaces, %F replaced.
QStringList commandFor(const QString& entry, const QString& file) {
  QFile f(entry);
  if (!f.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (!line.startsWith("Exec=")) continue;
    QStringList words = QString::fromUtf8(line.mid(5)).split(' ', Qt::SkipEmptyParts);
    for (QString& w : words)
      if (w == "%F") w = file;
    return words;
  }
  return {};
}

}  // namespace

TEST(DesktopEntry, AnInstalledCopyOpensPlanFilesFromTheDesktop) {
  for (const char* tool : {"desktop-file-validate", "xdg-mime"})
    ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << ": run scripts/install-deps";
  TempDir home;
  const QString prefix = home.file("prefix");
  const Ran installed = run(QStringLiteral(QV_CMAKE_COMMAND), {"--install", QStringLiteral(QV_BUILD_DIR), "--prefix", prefix});
  ASSERT_EQ(installed.status, 0) << installed.out.toStdString();

  const QString entry = prefix + "/share/applications/quorvella.desktop";
  const Ran valid = run("desktop-file-validate", {entry});
  EXPECT_EQ(valid.status, 0) << valid.out.toStdString();
  for (const int size : {16, 48, 256}) {
    const QImage icon(prefix + QStringLiteral("/share/icons/hicolor/%1x%1/apps/quorvella.png").arg(size));
    EXPECT_EQ(icon.size(), QSize(size, size));
  }

  ASSERT_TRUE(QFile::copy(QStringLiteral(QV_PLAN_FIXTURES "/minimal.quorvella-plan"), home.file("talk.quorvella-plan")));
  QProcessEnvironment desktop = appEnvironment(home);
  desktop.insert("XDG_DATA_DIRS", prefix + "/share:/usr/share");
  desktop.remove("XDG_CURRENT_DESKTOP");
  EXPECT_EQ(run("xdg-mime", {"query", "filetype", home.file("talk.quorvella-plan")}, desktop).out, "application/x-quorvella-plan");
  EXPECT_EQ(run("xdg-mime", {"query", "default", "application/x-quorvella-plan"}, desktop).out, "quorvella.desktop");
  // A bundle is a folder, which desktops always type as one; the database still names its type.
  EXPECT_TRUE(QFile::exists(prefix + "/share/mime/application/x-quorvella-bundle.xml"));

  // The installed program, started as the entry starts it, hands the plan to the running one.
  XvfbDisplay xvfb;
  if (!xvfb.running()) GTEST_SKIP() << xvfb.reason();
  QProcessEnvironment env = x11AppEnvironment(home, xvfb, desktop);
  env.insert("PATH", prefix + "/bin:" + env.value("PATH"));
  AppProcess first(env, {}, home.path());
  ASSERT_TRUE(first.says("capabilities: done", 120)) << first.err.toStdString();
  ASSERT_TRUE(runUntil([&] { return !QDir(home.file("runtime")).entryList({"quorvella-*.socket"}, QDir::System).isEmpty(); },
                       std::chrono::seconds(60)));

  QStringList command = commandFor(entry, home.file("talk.quorvella-plan"));
  ASSERT_EQ(command.size(), 2) << command.join(' ').toStdString();
  const QString program = QStandardPaths::findExecutable(command.takeFirst(), {prefix + "/bin"});
  ASSERT_EQ(program, prefix + "/bin/quorvella");
  const Ran second = run(program, command, env);
  EXPECT_EQ(second.status, 0) << second.out.toStdString();
  EXPECT_TRUE(first.says("prep: opened " + home.file("talk.quorvella-plan").toUtf8() + " for review", 120))
      << first.err.toStdString();
}
