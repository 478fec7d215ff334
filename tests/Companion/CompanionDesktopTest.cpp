// The real program live on an X server of the test's own (Xvfb): its companion panel comes up at
// the start, a reader takes the invitation from the panel's QR code as drawn on the screen, and
// the scripted phone pairs with it and steps the sample deck.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "CompanionHostEnvironment.h"
#include "PhoneTool.h"
#include "Shared/Companion/CompanionCodec.h"
#include "Shared/Companion/CompanionMessages.h"
#include "Stage/support/XvfbDisplay.h"
#include "support/AppEnvironment.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

namespace qv::test {
namespace {

using namespace companion;

QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForFinished(30'000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(CompanionDesktop, APhonePairsByThePanelsQRCodeAndStepsTheDeck) {
  for (const char* tool : {"xdotool", "import", "zbarimg"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
  XvfbDisplay display;
  if (!display.running()) GTEST_SKIP() << display.reason();
  TempDir home;
  QDir().mkpath(home.file("runtime"));
  QProcessEnvironment env = companionHostEnvironment(home);
  env.insert("DISPLAY", QString::fromStdString(display.name()));
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("XDG_RUNTIME_DIR", home.file("runtime"));
  env.insert("QUORVELLA_COMPANION_RELAY", "0");
  env.insert("QUORVELLA_E2E_SAMPLE_DECK", home.file("sample"));
  AppProcess app(env, {"--autolive"}, home.path());
  ASSERT_TRUE(app.says("companion: listening on port", 180)) << app.err.toStdString();

  // The panel, shown at the start, found by its title.
  QProcessEnvironment x = QProcessEnvironment::systemEnvironment();
  x.insert("DISPLAY", QString::fromStdString(display.name()));
  QString window;
  ASSERT_TRUE(runUntil(
      [&] {
        window = run("xdotool", {"search", "--onlyvisible", "--name", "^Companion phones$"}, x).section('\n', 0, 0);
        return !window.isEmpty();
      },
      std::chrono::seconds(60)));
  const QString png = home.file("panel.png");
  QString url;
  ASSERT_TRUE(runUntil(
      [&] {
        run("import", {"-window", window, png}, x);
        url = run("zbarimg", {"--raw", "-q", png}, x);
        return url.startsWith("quorvella-companion://pair?");
      },
      std::chrono::seconds(60)))
      << url.toStdString();

  const PhoneToolRun phone = runPhoneTool({"--invite", url}, nextSlideScript("slides"), 30);
  const std::string& out = phone.out;
  EXPECT_EQ(phone.exitCode, 0) << phone.err << out;
  EXPECT_NE(out.find(R"("ok":true)"), std::string::npos) << out;
  // Paired at the invitation's address: this computer's address on the local network.
  EXPECT_TRUE(app.says("(Bars phone, roles remote,display)", 30)) << app.err.toStdString();
  EXPECT_TRUE(app.err.contains("companion: Ana paired via "));
  EXPECT_TRUE(app.says("companion: command from Ana: Next slide \u2192 Slide 2/", 30)) << app.err.toStdString();
}

}  // namespace
}  // namespace qv::test
