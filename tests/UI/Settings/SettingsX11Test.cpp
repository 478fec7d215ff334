// The Settings window on a real X server (run under xvfb-run): the menu's Ctrl+, opens it, the
// AI agents pane's copy button puts the MCP address on the desktop's clipboard, and "Show
// welcome…" brings up the main window's onboarding sheet.

#include <QApplication>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "UI/App/AppScenes.h"
#include "UI/Main/Onboarding.h"
#include "UI/Settings/SettingsRootView.h"

namespace qv::test {
namespace {

class SettingsX11Test : public AppModelTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    model = makeModel();
    workspace = std::make_unique<Workspace>(true);
    scenes = std::make_unique<AppScenes>(*model, *workspace);
    scenes->presentAtLaunch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scenes->mainWindow()));
  }
  void TearDown() override {
    scenes.reset();
    workspace.reset();
    model.reset();
  }
  settings::SettingsRootView* root() {
    QWidget* w = scenes->window("settings");
    return w ? w->findChild<settings::SettingsRootView*>() : nullptr;
  }
  // What another client reads off the clipboard; the event loop keeps serving it meanwhile.
  static QString readClipboard() {
    QProcess p;
    p.start("xclip", {"-o", "-selection", "clipboard"});
    if (!runUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(20))) p.kill();
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  std::unique_ptr<AppModel> model;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<AppScenes> scenes;
};

TEST_F(SettingsX11Test, CtrlCommaOpensSettingsThenCopyAndWelcome) {
  QWidget* main = scenes->mainWindow();
  main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main));
  QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
  ASSERT_TRUE(runUntil([&] { return scenes->window("settings") && scenes->window("settings")->isVisible(); }));
  QWidget* window = scenes->window("settings");
  EXPECT_EQ(window->windowTitle(), "Settings");
  ASSERT_NE(root(), nullptr);
  EXPECT_EQ(root()->shownPaneId(), "general");
  EXPECT_GE(window->width(), 860);
  EXPECT_GE(window->height(), 560);

  root()->select(std::string("ai"));
  QWidget* copy = root()->pane()->findChild<QWidget*>("copyMCP");
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
  if (QStandardPaths::findExecutable("xclip").isEmpty()) {
    ADD_FAILURE() << "xclip not installed";
  } else {
    EXPECT_EQ(readClipboard(), QString::fromStdString("http://127.0.0.1:" + std::to_string(model->config().mcpPort) + "/mcp"));
  }

  root()->select(std::string("general"));
  QWidget* welcome = root()->pane()->findChild<QWidget*>("showWelcome");
  ASSERT_NE(welcome, nullptr);
  QTest::mouseClick(welcome, Qt::LeftButton, {}, welcome->rect().center());
  EXPECT_TRUE(workspace->showOnboarding());
  EXPECT_TRUE(runUntil([&] { return main->findChild<mainwin::OnboardingSheet*>() != nullptr; }));
}

}  // namespace
}  // namespace qv::test
