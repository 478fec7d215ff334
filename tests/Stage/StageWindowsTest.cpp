// The stage windows: made once and reused after closing, a default show made first, frames kept
// under their autosave names, and the rehearsal window's place beside the main window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>

#include "App/AppModelFixture.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Stage/ShowDesigner/ShowDesignerView.h"
#include "Stage/StageBridge.h"
#include "Stage/StageControlView.h"
#include "Stage/StageModelFixture.h"
#include "Stage/StageWindows.h"
#include "Stage/StageWiring.h"

namespace qv::test {
namespace {

class StageWindowsTest : public StageModelTest {
 protected:
  void TearDown() override {
    StageWindows& w = StageWindows::shared();
    delete w.control.data();
    delete w.designer.data();
    StageModelTest::TearDown();
  }
};

TEST_F(StageWindowsTest, ControlWindowIsMadeOnceAndComesBackAfterClosing) {
  auto model = makeModel();
  model->updateConfig([](Config& c) { c.title = ""; });
  StageWindows& windows = StageWindows::shared();
  windows.showControl(*model);
  ASSERT_TRUE(windows.control);
  QWidget* first = windows.control;
  ASSERT_TRUE(bridgeOf->controller().show());
  EXPECT_EQ(bridgeOf->controller().show()->name, "My talk");
  EXPECT_EQ(first->windowTitle(), "Stage control");
  EXPECT_EQ(first->size(), QSize(1240, 780));
  EXPECT_TRUE(first->isVisible());
  EXPECT_NE(first->findChild<StageControlView*>("stageControlView"), nullptr);
  const Uuid showID = bridgeOf->controller().show()->id;

  windows.showControl(*model);
  EXPECT_EQ(windows.control.data(), first);
  first->close();
  EXPECT_TRUE(windows.control);  // closing hides it
  EXPECT_FALSE(first->isVisible());
  // The hidden window left its frame under the autosave name.
  EXPECT_TRUE(UserDefaults::standard().string(StageWindows::controlAutosave).has_value());

  windows.showControl(*model);
  EXPECT_EQ(windows.control.data(), first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(bridgeOf->controller().show()->id, showID);  // the open show stays
}

TEST_F(StageWindowsTest, DesignerOpensTheDefaultShowNamedAfterTheTalk) {
  auto model = makeModel();
  model->updateConfig([](Config& c) { c.title = "Field notes"; });
  StageWindows& windows = StageWindows::shared();
  windows.showDesigner(*model);
  ASSERT_TRUE(windows.designer);
  EXPECT_EQ(windows.designer->windowTitle(), "Show designer");
  EXPECT_EQ(windows.designer->size(), QSize(1400, 880));
  ASSERT_TRUE(bridgeOf->controller().show());
  EXPECT_EQ(bridgeOf->controller().show()->name, "Field notes");
  QWidget* first = windows.designer;
  // One editing model per window, on the application's stage, outside live mode.
  ShowDesigner* editing = windows.designerModel;
  ASSERT_TRUE(editing);
  EXPECT_EQ(&editing->stage(), &bridgeOf->controller());
  EXPECT_FALSE(editing->liveMode());
  // The window shows the designer's own view for that model.
  auto* view = windows.designer->findChild<ShowDesignerView*>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->designer(), editing);
  EXPECT_EQ(windows.designer->minimumSize(), QSize(960, 600));
  EXPECT_EQ(editing->parent(), first);
  EXPECT_EQ(editing->selectedLayout(), bridgeOf->controller().show()->defaultLayoutID);
  windows.showDesigner(*model);
  EXPECT_EQ(windows.designer.data(), first);
  EXPECT_EQ(windows.designerModel.data(), editing);
}

TEST(StageWindowsArrangeTest, RehearsalWindowAtTheTopRightAndTheMainWindowAside) {
  const QRect visible(0, 25, 1440, 875);
  struct Case {
    std::optional<QRect> main;
    int minimum;
    std::optional<int> mainWidth;
    QRect program = QRect(835, 25, 605, 368);
  } cases[] = {
      {QRect(100, 100, 1320, 760), 0, 823},
      // A main window that cannot give the room: the program takes what is beside it.
      {QRect(100, 100, 1320, 760), 900, 900, QRect(912, 25, 528, 325)},
      // Not below a usable preview: the two then overlap.
      {QRect(100, 100, 1320, 760), 1200, 1200, QRect(1120, 25, 320, 208)},
      {QRect(0, 400, 500, 300), 900, std::nullopt},  // clear of it: stays
      {std::nullopt, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto a = StageWindows::arrange(visible, 16.0 / 9.0, 28, c.main, c.minimum);
    EXPECT_EQ(a.program, c.program);
    if (a.main) {
      EXPECT_TRUE(c.minimum + 12 + 320 > visible.width() || !a.main->intersects(a.program)) << c.minimum;
    }
    EXPECT_EQ(a.main.has_value(), c.mainWidth.has_value());
    if (a.main && c.mainWidth) {
      EXPECT_EQ(*a.main, QRect(0, 25, *c.mainWidth, 875));
    }
  }
  // No content width: 16:9.
  EXPECT_EQ(StageWindows::arrange(visible, 0, 28, std::nullopt, 0).program.size(), QSize(605, 368));
  // A laptop's screen: the main window at its least width, the program beside it.
  const QRect laptop(0, 0, 1366, 768);
  const auto a = StageWindows::arrange(laptop, 16.0 / 9.0, 28, QRect(23, 0, 1320, 768), 980);
  EXPECT_EQ(a.program, QRect(992, 0, 374, 238));
  EXPECT_EQ(a.main, QRect(0, 0, 980, 768));
}

TEST(StageWindowsArrangeTest, MainWindowIsTheVisibleSetupWindow) {
  QMainWindow hidden;
  hidden.setObjectName("setup");
  EXPECT_EQ(StageWindows::mainWindow(), nullptr);
  QMainWindow shown;
  shown.setObjectName("setup-2");
  shown.show();
  EXPECT_EQ(StageWindows::mainWindow(), &shown);
}

}  // namespace
}  // namespace qv::test
