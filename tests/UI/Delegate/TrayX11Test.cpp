// The real program on an X server of the test's own, first with no system tray: the model finds
// its status icon hidden (the Talk page's hint shows); a tray started afterwards gets the icon,
// and when the tray goes the icon is hidden again.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "Stage/support/XvfbDisplay.h"
#include "UI/Delegate/X11AppEnvironment.h"
#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv::test;

TEST(TrayX11, TheStatusIconFollowsTheSystemTray) {
  const QString trayer = QStandardPaths::findExecutable("trayer");
  ASSERT_FALSE(trayer.isEmpty()) << "trayer: run scripts/install-deps";
  XvfbDisplay xvfb;
  if (!xvfb.running()) GTEST_SKIP() << xvfb.reason();
  TempDir home;
  const QProcessEnvironment env = x11AppEnvironment(home, xvfb);

  AppProcess app(env, {}, home.path());
  ASSERT_TRUE(app.says("menu bar icon hidden=true", 120)) << app.err.toStdString();

  QProcess tray;
  tray.setProcessEnvironment(env);
  tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tray.start(trayer, {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200"});
  ASSERT_TRUE(tray.waitForStarted(30000));
  EXPECT_TRUE(app.says("menu bar icon hidden=false", 60)) << app.err.toStdString();

  tray.kill();
  tray.waitForFinished(10000);
  const qsizetype shown = app.err.lastIndexOf("menu bar icon hidden=false");
  EXPECT_TRUE(runUntil([&] { return app.err.indexOf("menu bar icon hidden=true", shown) > shown; }, std::chrono::seconds(60)))
      << app.err.toStdString();
  EXPECT_EQ(app.process.state(), QProcess::Running);
}
