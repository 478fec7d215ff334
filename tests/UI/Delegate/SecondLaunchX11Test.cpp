// The real program on an X server of the test's own: a second launch with a talk plan hands the
// file to the running one and ends; the running one opens it for review.

#include <QDir>
#include <QFile>
#include <QProcess>

#include "Stage/support/XvfbDisplay.h"
#include "UI/Delegate/X11AppEnvironment.h"
#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv::test;

TEST(SecondLaunchX11, APlanFileGivenToASecondLaunchOpensInTheFirst) {
  XvfbDisplay xvfb;
  if (!xvfb.running()) GTEST_SKIP() << xvfb.reason();
  TempDir home;
  ASSERT_TRUE(QFile::copy(QStringLiteral(QV_PLAN_FIXTURES "/minimal.quorvella-plan"), home.file("talk.quorvella-plan")));
  const QProcessEnvironment env = x11AppEnvironment(home, xvfb);

  AppProcess first(env, {}, home.path());
  ASSERT_TRUE(first.says("capabilities: done", 120)) << first.err.toStdString();
  // The instance socket is listening once the first run is up.
  ASSERT_TRUE(runUntil([&] { return !QDir(home.file("runtime")).entryList({"quorvella-*.socket"}, QDir::System).isEmpty(); },
                       std::chrono::seconds(60)));

  AppProcess second(env, {"talk.quorvella-plan"}, home.path());
  ASSERT_TRUE(second.says("handed this launch over", 120)) << second.err.toStdString();
  ASSERT_TRUE(second.process.waitForFinished(60000));
  EXPECT_EQ(second.process.exitCode(), 0);
  EXPECT_TRUE(first.says("prep: opened " + home.file("talk.quorvella-plan").toUtf8() + " for review", 120))
      << first.err.toStdString();
  EXPECT_EQ(first.process.state(), QProcess::Running);
}
