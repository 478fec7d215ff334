#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QImage>
#include <QScreen>
#include <QPainter>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "PanelManagerFixture.h"
#include "Polls/PollPanelContent.h"
#include "Polls/PollPanels.h"
#include "QA/QAPanelContent.h"
#include "QA/QAPanelSpecs.h"
#include "Polls/PollWiring.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelContents.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/ToolButton.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Panels/PanelWiring.h"

using namespace qv;
using namespace qv::panels;

namespace {

// The chrome has no meta-object of its own, so it is found by its type.
PanelChrome* chromeIn(QWidget* panel) {
  for (QWidget* w : panel->findChildren<QWidget*>()) {
    if (auto* c = dynamic_cast<PanelChrome*>(w)) return c;
  }
  return nullptr;
}

}  // namespace

TEST(FloatingPanelPlacement, CornersOnAFullHDScreenAndSavedFramesOnAttachedScreens) {
  const QRect visible(0, 32, 1920, 1048);  // below a 32-point top bar
  const QSize size(340, 300);
  struct Row {
    PanelCorner corner;
    QPoint origin;
  };
  const std::vector<Row> rows = {
      {PanelCorner::topLeft, {24, 56}},          {PanelCorner::topRight, {1556, 56}},
      {PanelCorner::bottomRight, {1556, 756}},   {PanelCorner::bottomCenter, {790, 756}},
      {PanelCorner::bottomLeft, {24, 756}},      {PanelCorner::topCenter, {790, 56}},
      {PanelCorner::centered, {790, 406}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.corner));
    EXPECT_EQ(FloatingPanelManager::cornerOrigin(r.corner, size, visible), r.origin);
  }

  const std::vector<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  struct FrameRow {
    QRect frame;
    bool used;
  };
  const std::vector<FrameRow> frames = {
      {QRect(100, 100, 340, 300), true},     // on the first screen
      {QRect(2000, 500, 340, 300), true},    // on the second
      {QRect(1900, 1050, 340, 300), false},  // a sliver of 20 x 30 points only
      {QRect(5000, 200, 340, 300), false},   // on a screen that is gone
      {QRect(-330, 10, 340, 300), false},    // 10 points wide on screen
  };
  for (const FrameRow& f : frames) {
    SCOPED_TRACE(f.frame.x());
    EXPECT_EQ(FloatingPanelManager::frameOnScreens(f.frame, screens), f.used);
  }
}

TEST(FloatingPanelTable, StandardSpecsAndPresenterOnly) {
  EXPECT_EQ(FloatingPanelManager::standardSpec("timer"),
            (PanelSpec{"timer", QSizeF(340, 300), QSizeF(240, 200), PanelCorner::topLeft}));
  EXPECT_EQ(FloatingPanelManager::standardSpec("captions")->corner, PanelCorner::bottomCenter);
  EXPECT_EQ(FloatingPanelManager::standardSpec("pollComposer"), PollPanels::composer());
  EXPECT_FALSE(FloatingPanelManager::standardSpec("nonsense"));
  for (const char* id : {"timer", "poll", "pollComposer", "qa", "slides"}) {
    EXPECT_TRUE(FloatingPanelManager::presenterOnly(id)) << id;
  }
  for (const char* id : {"qr", "captions", "pollStage", "qaStage"}) {
    EXPECT_FALSE(FloatingPanelManager::presenterOnly(id)) << id;
  }
}

class FloatingPanelsTest : public test::PanelManagerTest {
 protected:
  void registerContents(FloatingPanelManager& panels) override {
    polls::registerPollPanels(panels);
    qa::registerQAPanels(panels);
    // A captions stand-in, to see where other identifiers lead.
    panels.registerContent("captions", [] {
      return new PanelChrome("Captions (paused)", nullptr, new PanelText("Waiting for speech", 20));
    });
  }
  QRect visible() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
  std::set<std::string> open() const { return model->panelWiring().openPanels(); }
};

TEST_F(FloatingPanelsTest, TogglesKeepOneWindowItsFrameAndOpenPanelsInStep) {
  model->pollWiring().togglePollStage();
  FloatingPanel* stage = manager->panel("pollStage");
  ASSERT_NE(stage, nullptr);
  EXPECT_TRUE(stage->isVisible());
  EXPECT_EQ(stage->windowTitle(), "Poll on stage");
  EXPECT_EQ(open(), (std::set<std::string>{"pollStage"}));
  // A tool window without a frame that never takes the keyboard.
  EXPECT_TRUE(stage->windowFlags().testFlag(Qt::Tool));
  EXPECT_TRUE(stage->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(stage->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(stage->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(stage->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(stage->geometry(), QRect(FloatingPanelManager::cornerOrigin(PanelCorner::topCenter, {640, 420}, visible()),
                                     QSize(640, 420)));
  EXPECT_EQ(stage->minimumSize(), QSize(320, 220));

  stage->setGeometry(40, 50, 500, 300);
  model->pollWiring().togglePollStage();
  EXPECT_FALSE(stage->isVisible());
  EXPECT_TRUE(open().empty());
  model->pollWiring().togglePollStage();
  EXPECT_EQ(manager->panel("pollStage"), stage);
  EXPECT_EQ(stage->geometry(), QRect(40, 50, 500, 300));
  EXPECT_EQ(open(), (std::set<std::string>{"pollStage"}));

  // Showing an open panel again leaves its frame alone.
  manager->show(PollPanels::stage());
  EXPECT_EQ(stage->geometry(), QRect(40, 50, 500, 300));

  // Another identifier opens the captions panel and never closes it.
  manager->toggle(PanelSpec{"nonsense", {}, {}, PanelCorner::centered});
  manager->toggle(PanelSpec{"nonsense", {}, {}, PanelCorner::centered});
  ASSERT_NE(manager->panel("captions"), nullptr);
  EXPECT_TRUE(manager->isOpen("captions"));
  EXPECT_FALSE(manager->panel("nonsense"));
  EXPECT_EQ(open(), (std::set<std::string>{"captions", "pollStage"}));

  // A panel whose content is not in this build is not listed as open.
  manager->toggle(PanelSpec{"timer", {}, {}, PanelCorner::topLeft});
  EXPECT_FALSE(manager->panel("timer"));
  EXPECT_EQ(open().count("timer"), 0u);

  // The chrome's hide button hides its own panel only.
  auto* chrome = chromeIn(manager->panel("captions"));
  ASSERT_NE(chrome, nullptr);
  emit chrome->hideButton()->clicked();
  EXPECT_FALSE(manager->isOpen("captions"));
  EXPECT_TRUE(manager->isOpen("pollStage"));
  EXPECT_EQ(open(), (std::set<std::string>{"pollStage"}));

  // Ending the session hides every panel; the windows are reused afterwards.
  manager->toggle(PollPanels::control());
  manager->closeAll();
  EXPECT_TRUE(open().empty());
  EXPECT_FALSE(stage->isVisible());
  EXPECT_FALSE(manager->panel("poll")->isVisible());
  model->pollWiring().togglePollStage();
  EXPECT_EQ(manager->panel("pollStage"), stage);
  EXPECT_TRUE(stage->isVisible());
}

TEST_F(FloatingPanelsTest, TheComposerAndTheConsoleTakeTheKeyboard) {
  EXPECT_FALSE(manager->makeKey("pollComposer"));  // nothing to make key yet
  model->pollWiring().openPollComposer();
  FloatingPanel* composer = manager->panel("pollComposer");
  ASSERT_NE(composer, nullptr);
  EXPECT_FALSE(composer->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(test::runUntil([&] { return QGuiApplication::focusWindow() == composer->windowHandle(); }, std::chrono::seconds(3)));
  // Hidden and shown again: the same composer, with its draft.
  const QWidget* content = composer->content();
  manager->toggle(PollPanels::composer());
  manager->toggle(PollPanels::composer());
  EXPECT_EQ(manager->panel("pollComposer")->content(), content);

  manager->show(PanelSpec{QAPanelSpecs::consoleId, {}, {}, PanelCorner::centered});
  FloatingPanel* console = manager->panel("qa");
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->size(), QSize(520, 640));
  EXPECT_TRUE(console->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  const QRect frame = console->geometry();
  EXPECT_TRUE(manager->makeKey("qa"));
  EXPECT_FALSE(console->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(console->isVisible());
  EXPECT_EQ(console->geometry(), frame);
  EXPECT_TRUE(test::runUntil([&] { return QGuiApplication::focusWindow() == console->windowHandle(); }, std::chrono::seconds(3)));
}

TEST_F(FloatingPanelsTest, FramesAreSavedAndRestoredOrPlacedByCornerWhenOffScreen) {
  manager->show(QAPanelSpecs::stage());
  FloatingPanel* stage = manager->panel("qaStage");
  ASSERT_NE(stage, nullptr);
  stage->setGeometry(60, 70, 400, 250);
  manager->close("qaStage");  // hiding writes the settled frame
  EXPECT_EQ(savedPanelFrame(defaults, "quorvella.panel.qaStage"), QRect(60, 70, 400, 250));

  // A real grip drag: 100 right and 50 down, top-left kept, the frame saved at the end.
  manager->show(QAPanelSpecs::stage());
  auto* chrome = chromeIn(stage);
  ASSERT_NE(chrome, nullptr);
  chrome->grip()->setDefaults(&defaults);
  chrome->grip()->pressAt({300, 300});
  chrome->grip()->dragTo({400, 350});
  chrome->grip()->release();
  EXPECT_EQ(stage->geometry(), QRect(60, 70, 500, 300));
  EXPECT_EQ(savedPanelFrame(defaults, "quorvella.panel.qaStage"), QRect(60, 70, 500, 300));

  // The next run opens it where it was left; a frame on a detached screen goes to its corner.
  savePanelFrame(defaults, "quorvella.panel.pollStage", QRect(9000, 9000, 500, 300));
  manager = std::make_unique<FloatingPanelManager>(*model, &defaults);
  polls::registerPollPanels(*manager);
  qa::registerQAPanels(*manager);
  model->panelWiring().setPanels(manager.get());
  manager->show(QAPanelSpecs::stage());
  EXPECT_EQ(manager->panel("qaStage")->geometry(), QRect(60, 70, 500, 300));
  manager->show(PollPanels::stage());
  EXPECT_EQ(manager->panel("pollStage")->geometry(),
            QRect(FloatingPanelManager::cornerOrigin(PanelCorner::topCenter, {640, 420}, visible()), QSize(640, 420)));
}

TEST_F(FloatingPanelsTest, TheLevelFollowsTheSettingWithoutShowingHiddenPanels) {
  manager->show(PollPanels::stage());
  manager->show(PollPanels::control());
  manager->close("poll");
  const QRect frame = manager->panel("pollStage")->geometry();
  for (bool above : {false, true}) {
    SCOPED_TRACE(above);
    model->updateConfig([&](Config& c) { c.panelsAboveFullscreen = above; });
    EXPECT_TRUE(manager->isOpen("pollStage"));
    EXPECT_FALSE(manager->isOpen("poll"));
    EXPECT_EQ(manager->panel("pollStage")->geometry(), frame);
    EXPECT_EQ(open(), (std::set<std::string>{"pollStage"}));
  }
}

TEST_F(FloatingPanelsTest, TheQuickPollCommandTogglesTheComposer) {
  Workspace workspace(true);
  AppScenes scenes(*model, workspace);
  QAction* quickPoll = scenes.commands().action("quickPoll");
  ASSERT_NE(quickPoll, nullptr);
  installPanelCommands(scenes);
  // Enabled before going live too, and it opens and closes the composer.
  emit scenes.commands().menu("Presenter")->aboutToShow();
  EXPECT_TRUE(quickPoll->isEnabled());
  quickPoll->trigger();
  EXPECT_TRUE(manager->isOpen("pollComposer"));
  // Window lists show the panel's own name, not its identifier.
  EXPECT_EQ(manager->panel("pollComposer")->windowTitle(), "Quick poll");
  quickPoll->trigger();
  EXPECT_FALSE(manager->isOpen("pollComposer"));
}

// The speaker view, where held questions are approved, opens from the Presenter menu whatever
// the stage does; choosing it again keeps it open.
TEST_F(FloatingPanelsTest, TheSpeakerViewCommandOpensTheConsole) {
  Workspace workspace(true);
  AppScenes scenes(*model, workspace);
  QAction* speaker = scenes.commands().action("qaSpeakerView");
  ASSERT_NE(speaker, nullptr);
  emit scenes.commands().menu("Presenter")->aboutToShow();
  ASSERT_TRUE(speaker->isEnabled());
  speaker->trigger();
  ASSERT_TRUE(manager->isOpen("qa"));
  EXPECT_EQ(manager->panel("qa")->windowTitle(), "Q&A");
  speaker->trigger();
  EXPECT_TRUE(manager->isOpen("qa"));
  EXPECT_EQ(open(), (std::set<std::string>{"qa"}));
}

TEST_F(FloatingPanelsTest, TheComposerControlsTakeTheMouse) {
  model->pollWiring().openPollComposer();
  FloatingPanel* composer = manager->panel("pollComposer");
  ASSERT_NE(composer, nullptr);
  // What a click at each control's centre lands on is the control itself (or a part of it).
  QWidget* close = nullptr;
  for (QWidget* w : composer->findChildren<QWidget*>())
    if (w->toolTip() == "Close (Esc)") close = w;
  ASSERT_NE(close, nullptr);
  std::vector<QWidget*> controls = {close};
  for (QLineEdit* field : composer->findChildren<QLineEdit*>()) controls.push_back(field);
  ASSERT_GT(controls.size(), 1u);
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->metaObject()->className());
    QWidget* hit = composer->childAt(control->mapTo(composer, control->rect().center()));
    EXPECT_TRUE(hit == control || control->isAncestorOf(hit));
  }
  // A click on the close button closes the panel.
  const QPointF local = QRectF(close->rect()).center();
  QMouseEvent press(QEvent::MouseButtonPress, local, close->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton, {});
  QMouseEvent release(QEvent::MouseButtonRelease, local, close->mapToGlobal(local), Qt::LeftButton, {}, {});
  QApplication::sendEvent(close, &press);
  QApplication::sendEvent(close, &release);
  EXPECT_FALSE(manager->isOpen("pollComposer"));
}

TEST_F(FloatingPanelsTest, PanelsRender) {
  model->updateConfig([](Config& c) { c.panelStyle = PanelStyle::solid; });
  manager->show(PollPanels::control());
  manager->show(QAPanelSpecs::stage());
  manager->show(PanelSpec{QAPanelSpecs::consoleId, {}, {}, PanelCorner::centered});
  for (const char* id : {"poll", "qaStage", "qa"}) {
    FloatingPanel* p = manager->panel(id);
    ASSERT_NE(p, nullptr) << id;
    if (auto* chrome = chromeIn(p)) chrome->setHover(true);
    QImage shot(p->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(QColor(70, 90, 120));
    {
      QPainter painter(&shot);
      p->render(&painter, QPoint(), {}, QWidget::DrawChildren);
    }
    // Something is drawn besides the backdrop.
    EXPECT_NE(shot.pixelColor(shot.width() / 2, 30), QColor(70, 90, 120)) << id;
    if (const char* dir = std::getenv("QV_PANEL_PNG_DIR")) shot.save(QString("%1/floating-%2.png").arg(dir, id));
  }
}
