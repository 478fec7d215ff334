// The real program drawn offscreen (as in tests and on headless machines) never takes part in
// the one-instance rule: two runs side by side keep running, neither opens the user's socket, and
// each opens the talk plan named on its command line itself (here a missing one, which it reports).

#include <QDir>
#include <QProcess>

#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv::test;

namespace {

AppProcess program(const TempDir& home, const QStringList& arguments) {
  QProcessEnvironment env = appEnvironment(home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", home.file("runtime"));
  env.insert("QUORVELLA_NO_MIC", "1");
  return {env, arguments, home.path()};
}

}  // namespace

TEST(OffscreenLaunch, TwoOffscreenRunsNeverMeet) {
  TempDir home;
  ASSERT_TRUE(QDir(home.path()).mkpath("runtime"));
  QFile::setPermissions(home.file("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray cannotOpen = "prep: couldn't open " + home.file("first.quorvella-plan").toUtf8();
  AppProcess first = program(home, {"first.quorvella-plan"});
  ASSERT_TRUE(first.says(cannotOpen)) << first.err.toStdString();

  AppProcess second = program(home, {"first.quorvella-plan"});
  ASSERT_TRUE(second.says(cannotOpen)) << second.err.toStdString();
  EXPECT_FALSE(second.err.contains("already running"));
  EXPECT_EQ(first.process.state(), QProcess::Running);
  EXPECT_EQ(second.process.state(), QProcess::Running);
  // No instance socket; the sound system's client may keep its own folder there.
  QStringList left = QDir(home.file("runtime")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
  left.removeAll("pulse");
  EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
}
