// Projector outputs on three offscreen screens (the presenter's "Built-in", then "Hall" and
// "Stage", from ThreeScreens.json): which screen each output fills and what its status says, rebuilds that
// keep or reopen windows, the presenter's screen following the stage control window, the desk
// keys as typed, and the rehearsal window placed beside the main window.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "App/AppModelFixture.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageBridge.h"
#include "Stage/StageControlRules.h"
#include "Stage/StageController.h"
#include "UI/App/FocusedKeys.h"
#include "UI/Main/DeskRules.h"
#include "UI/Style/Fields.h"
#include "UI/Style/PillPicker.h"
#include "Stage/StageModelFixture.h"
#include "Stage/StageWindows.h"
#include "Stage/StageWiring.h"

namespace qv::test {
namespace {

using Kind = StageOutputConfig::Kind;

QScreen* screenNamed(const char* name) {
  for (QScreen* s : QGuiApplication::screens()) {
    if (s->name() == QLatin1String(name)) return s;
  }
  return nullptr;
}

StageOutputConfig projector(const std::string& name, std::optional<std::string> screen) {
  StageOutputConfig o;
  o.kind = Kind::projector;
  o.name = name;
  o.width = 1920;
  o.height = 1080;
  o.fps = 30;
  o.screenName = std::move(screen);
  o.enabled = true;
  return o;
}

struct Rig {
  TempDir dir;
  ManualClock clock;
  StageController controller{ShowStore(dir.pathStd() + "/shows")};
  int programWindows = 0;
  std::vector<std::int64_t> steps;
  std::vector<std::string> keys;

  Rig() {
    StageController::headless = false;
    controller.hooks.now = clock.clock();
    controller.hooks.inputs = [] { return StageInputs{}; };
    controller.hooks.decksRoot = dir.pathStd() + "/decks";
    controller.hooks.onProgramWindows = [this] { ++programWindows; };
    controller.hooks.stepDeck = [this](std::int64_t n) { steps.push_back(n); };
    controller.hooks.deskKey = [this](const std::string& k) {
      keys.push_back(k);
      return k == "b";
    };
  }
  ~Rig() { controller.stop(); }

  // A show whose only outputs are these projectors.
  void open(std::vector<StageOutputConfig> projectors) {
    StageShow show = StageTemplates::newShow("Screens", 16.0 / 9.0, clock.now());
    const StageOutputConfig* main = StageProgram::mainProjector(show);
    ASSERT_NE(main, nullptr);
    const std::optional<Uuid> layout = main->layoutID;
    show.outputs.clear();
    for (auto& p : projectors) {
      p.layoutID = layout;
      show.outputs.push_back(p);
    }
    controller.open(show);
  }
  std::string status(const StageOutputConfig& o) const { return controller.outputStatus().at(o.id).state; }
};

TEST(StageScreensTest, TheOffscreenPlatformHasThreeScreens) {
  ASSERT_EQ(QGuiApplication::screens().size(), 3);
  EXPECT_EQ(QGuiApplication::primaryScreen()->name(), "Built-in");
  EXPECT_EQ(screenDisplayName(screenNamed("Hall")), "Hall");
}

TEST(StageScreensTest, EachProjectorOutputFillsItsScreenOrOpensARehearsalWindow) {
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> names;
    std::vector<const char*> states;
  };
  const Case cases[] = {
      {"three automatic outputs", {std::nullopt, std::nullopt, std::nullopt},
       {"Fullscreen on Hall", "Fullscreen on Stage", "Window (no second display)"}},
      {"two named after one screen", {"Hall", "Hall"}, {"Fullscreen on Hall", "Fullscreen on Hall"}},
      {"a window output takes no screen", {"@window", std::nullopt, std::nullopt},
       {"Window on this screen", "Fullscreen on Hall", "Fullscreen on Stage"}},
      {"a disconnected screen's name", {"Gone"}, {"Fullscreen on Hall"}},
      {"named after the presenter's own screen", {"Built-in", std::nullopt},
       {"Window (no second display)", "Fullscreen on Hall"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig stage;
    std::vector<StageOutputConfig> outputs;
    for (std::size_t i = 0; i < c.names.size(); ++i) outputs.push_back(projector("P" + std::to_string(i), c.names[i]));
    stage.open(outputs);
    stage.controller.start();
    ASSERT_EQ(stage.controller.projectorCount(), outputs.size());
    EXPECT_EQ(stage.programWindows, 1);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const std::string state = stage.status(outputs[i]);
      EXPECT_EQ(state, c.states[i]) << i;
      StageProjectorWindow* window = stage.controller.projectorWindow(outputs[i].id);
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(window->isVisible());
      const bool full = state.rfind("Fullscreen on ", 0) == 0;
      EXPECT_EQ(stage.controller.projectorDisplays().at(outputs[i].id).has_value(), full);
      if (full) {
        QScreen* screen = screenNamed(state.substr(14).c_str());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(window->screen(), screen);
        EXPECT_EQ(window->geometry(), screen->geometry());
        EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
      } else {
        EXPECT_EQ(window->size(), QSize(960, 540));
        EXPECT_EQ(window->screen(), QGuiApplication::primaryScreen());
      }
    }
  }
}

TEST(StageScreensTest, RebuildsKeepWindowsUntilTheirScreenChanges) {
  Rig stage;
  const StageOutputConfig a = projector("Main", std::nullopt);
  const StageOutputConfig rehearsal = projector("Notes", "@window");
  stage.open({a, rehearsal});
  stage.controller.start();
  StageProjectorWindow* onA = stage.controller.projectorWindow(a.id);
  StageProjectorWindow* window = stage.controller.projectorWindow(rehearsal.id);
  ASSERT_TRUE(onA && window);
  EXPECT_TRUE(stage.controller.programFullscreen());

  stage.controller.rebuildOutputs();  // nothing changed: nothing opens
  EXPECT_EQ(stage.programWindows, 1);
  EXPECT_EQ(stage.controller.projectorWindow(a.id), onA);
  EXPECT_EQ(stage.controller.projectorWindow(rehearsal.id), window);

  stage.controller.sendProgram("Stage");  // the main projector moves: its window reopens on Stage
  EXPECT_EQ(stage.programWindows, 2);
  EXPECT_EQ(stage.status(a), "Fullscreen on Stage");
  ASSERT_NE(stage.controller.projectorWindow(a.id), nullptr);
  EXPECT_EQ(stage.controller.projectorWindow(a.id)->screen(), screenNamed("Stage"));
  EXPECT_EQ(stage.controller.projectorWindow(rehearsal.id), window);

  stage.controller.update([&](StageShow& show) { show.outputs[0].enabled = false; });
  EXPECT_EQ(stage.controller.projectorWindow(a.id), nullptr);
  EXPECT_EQ(stage.controller.projectorCount(), 1u);
  stage.controller.stop();
  EXPECT_EQ(stage.controller.projectorCount(), 0u);
  EXPECT_TRUE(stage.controller.outputStatus().empty());
}

TEST(StageScreensTest, ThePresenterIsOnTheStageControlWindowsScreen) {
  Rig stage;
  QScreen* control = nullptr;
  stage.controller.hooks.controlScreen = [&] { return control; };
  const StageOutputConfig out = projector("Main", std::nullopt);
  stage.open({out});
  stage.controller.start();
  EXPECT_EQ(stage.status(out), "Fullscreen on Hall");  // no control window: the primary screen is the presenter's

  control = screenNamed("Hall");  // the control window moved to Hall: the program leaves it
  stage.controller.rebuildOutputs();
  EXPECT_EQ(stage.status(out), "Fullscreen on Built-in");

  stage.controller.sendProgram("Hall");  // asked for the presenter's own screen: a window there
  EXPECT_EQ(stage.status(out), "Window (no second display)");
  // The program's only window is on the presenter's screen: its lines say how it fills it.
  EXPECT_TRUE(stage.controller.programWindowed());
  EXPECT_EQ(StageControlRules::outputState(out, stage.status(out), stage.controller.outputStatus().at(out.id).ownFullScreen),
            "Window (no second display): F11 or a double-click on it makes it full screen");
  EXPECT_EQ(desk::outputLine(false, false, stage.controller.programWindowed()),
            "Window on this screen: F11 or a double-click on it makes it full screen");
  StageProjectorWindow* window = stage.controller.projectorWindow(out.id);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->screen(), screenNamed("Hall"));
  const QRect visible = screenNamed("Hall")->availableGeometry();
  EXPECT_EQ(window->geometry().topRight(), QPoint(visible.right() - 30, visible.top() + 30));
  EXPECT_FALSE(stage.controller.programFullscreen());
}

// With no free display the program is a window on the presenter's screen: F11 and a double-click
// switch its own full-screen mode there, Esc leaves it, and its line says which it is. A window
// already covering a display keeps it.
TEST(StageScreensTest, TheRehearsalWindowFillsItsScreenOnF11OrADoubleClick) {
  Rig stage;
  const StageOutputConfig own = projector("Main", "Built-in");
  const StageOutputConfig hall = projector("Hall", "Hall");
  stage.open({own, hall});
  stage.controller.start();
  StageProjectorWindow* window = stage.controller.projectorWindow(own.id);
  StageProjectorWindow* onHall = stage.controller.projectorWindow(hall.id);
  ASSERT_TRUE(window && onHall);
  QScreen* builtIn = QGuiApplication::primaryScreen();
  auto fullScreen = [&](bool on) {
    return runUntil([&] {
      return window->isFullScreen() == on && (window->geometry() == builtIn->geometry()) == on &&
             (stage.status(own) == "Fullscreen on Built-in") == on;
    });
  };
  EXPECT_EQ(stage.status(own), "Window (no second display)");
  QTest::keyClick(window, Qt::Key_Escape);  // not full screen: Esc changes nothing
  EXPECT_FALSE(window->isFullScreen());

  struct Step {
    const char* what;
    std::function<void()> act;
    bool full;
  };
  const Step steps[] = {
      {"F11", [&] { QTest::keyClick(window, Qt::Key_F11); }, true},
      {"Esc", [&] { QTest::keyClick(window, Qt::Key_Escape); }, false},
      {"a double-click", [&] { QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(100, 100)); }, true},
      {"F11 again", [&] { QTest::keyClick(window, Qt::Key_F11); }, false},
      {"a second double-click", [&] { QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(100, 100)); }, true},
      {"a double-click to leave", [&] { QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(100, 100)); }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    ASSERT_TRUE(fullScreen(step.full)) << stage.status(own);
    EXPECT_EQ(stage.controller.outputStatus().at(own.id).ownFullScreen, !step.full);
    // The desk, the go-live bar and the outputs card read this for their lines.
    EXPECT_EQ(stage.controller.programFullscreen(), true);  // Hall is full screen throughout
  }
  EXPECT_EQ(window->size(), QSize(960, 540));

  // The projector on Hall already fills it: F11 and Esc leave it as it is.
  const QRect covered = onHall->geometry();
  QTest::keyClick(onHall, Qt::Key_F11);
  QTest::keyClick(onHall, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(onHall->isFullScreen());
  EXPECT_EQ(onHall->geometry(), covered);
  EXPECT_EQ(stage.status(hall), "Fullscreen on Hall");
}

// The program alone in a window: while it is in its own full-screen mode the stage says the
// program is full screen.
TEST(StageScreensTest, TheProgramIsFullScreenWhileItsWindowIs) {
  Rig stage;
  const StageOutputConfig own = projector("Main", "@window");
  stage.open({own});
  stage.controller.start();
  StageProjectorWindow* window = stage.controller.projectorWindow(own.id);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(stage.controller.programFullscreen());
  QTest::keyClick(window, Qt::Key_F11);
  ASSERT_TRUE(runUntil([&] { return stage.status(own) == "Fullscreen on Built-in"; })) << stage.status(own);
  EXPECT_TRUE(stage.controller.programFullscreen());
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(runUntil([&] { return stage.status(own) == "Window on this screen"; })) << stage.status(own);
  EXPECT_FALSE(stage.controller.programFullscreen());
}

TEST(StageScreensTest, DeskKeysAsTyped) {
  Rig stage;
  stage.open({projector("Main", "@window")});
  QWidget desk;
  auto* field = new QLineEdit(&desk);
  auto* plain = new QWidget(&desk);
  plain->setFocusPolicy(Qt::StrongFocus);
  desk.show();
  QApplication::setActiveWindow(&desk);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&desk));

  plain->setFocus();
  QTest::keyClick(plain, Qt::Key_Right);  // stopped: the stage takes nothing
  EXPECT_TRUE(stage.steps.empty());

  stage.controller.start();
  QApplication::setActiveWindow(&desk);
  plain->setFocus();
  QTest::keyClick(plain, Qt::Key_Right);
  QTest::keyClick(plain, Qt::Key_Space);
  QTest::keyClick(plain, Qt::Key_Left);
  EXPECT_EQ(stage.steps, (std::vector<std::int64_t>{1, 1, -1}));
  QTest::keyClick(plain, Qt::Key_B, Qt::ControlModifier);  // a menu shortcut stays the menu's
  QTest::keyClick(plain, Qt::Key_B, Qt::ShiftModifier);    // reaches the desk in lower case
  QTest::keyClick(plain, Qt::Key_5);
  EXPECT_EQ(stage.keys, (std::vector<std::string>{"b", "5"}));

  field->setText("abc");
  field->setFocus();
  field->setCursorPosition(0);
  QTest::keyClick(field, Qt::Key_Right);  // typing keeps its keys
  QTest::keyClick(field, Qt::Key_B);
  EXPECT_EQ(field->cursorPosition(), 2);
  EXPECT_EQ(field->text(), "abbc");
  EXPECT_EQ(stage.steps.size(), 3u);
  EXPECT_EQ(stage.keys.size(), 2u);

  stage.controller.stop();  // the monitor goes with the program
  plain->setFocus();
  QTest::keyClick(plain, Qt::Key_Right);
  EXPECT_EQ(stage.steps.size(), 3u);
}

// A control that acts on Space keeps it where the keyboard put the focus on it (Tab), as a
// standard button does: the kit's buttons, chips and segments, Qt's buttons and check boxes, a
// combo box's list. Where the focus came otherwise (handed on from a focused widget hidden, given
// by the program, a click) Space steps the program. The stepping keys and the stage letters
// reach the stage from each of them.
TEST(StageScreensTest, AFocusedControlKeepsTheKeysItActsOn) {
  Rig stage;
  stage.open({projector("Main", "@window")});
  StageController::focusKeeps = ui::focusedControlKeeps;
  QWidget desk;
  auto* layout = new QVBoxLayout(&desk);
  int presses = 0;
  const auto counted = [&](style::StyledButton* b) {
    QObject::connect(b, &style::StyledButton::clicked, [&] { ++presses; });
    return b;
  };
  auto* lead = new QLineEdit;
  auto* handedOn = new QPushButton("Hidden");
  auto* picker = new style::PillPicker({{"a", "One", std::nullopt}, {"b", "Two", std::nullopt}}, "a");
  auto* combo = new style::FittingCombo;
  combo->addItems({"English", "Español"});
  auto* push = new QPushButton("Open");
  QObject::connect(push, &QPushButton::clicked, [&] { ++presses; });
  auto* check = new QCheckBox("Ask first");
  QObject::connect(check, &QCheckBox::toggled, [&] { ++presses; });
  auto* plain = new QWidget;
  plain->setFocusPolicy(Qt::StrongFocus);
  struct Case {
    const char* what;
    QWidget* control;
    bool keepsSpace;
  };
  const Case cases[] = {
      {"pill button", counted(new style::PillButton("Open poll", style::PillButton::Kind::primary)), true},
      {"chip", counted(new style::Chip("Captions")), true},
      {"picker segment", picker->segment(1), true},
      {"standard button", push, true},
      {"check box", check, true},
      {"combo box", combo, true},
      {"a focusable view", plain, false},
  };
  layout->addWidget(lead);
  layout->addWidget(handedOn);
  for (const Case& c : cases) layout->addWidget(c.control == picker->segment(1) ? picker : c.control);
  desk.show();
  QApplication::setActiveWindow(&desk);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&desk));
  stage.controller.start();
  // The program's window is up before the desk takes the keyboard back.
  ASSERT_TRUE(QTest::qWaitFor([&] { return stage.programWindows > 0; }));
  QApplication::processEvents();
  QApplication::setActiveWindow(&desk);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&desk));

  enum class Came { byTab, handedOn, byProgram, byClick };
  const auto focusBy = [&](Came how, QWidget* control) {
    switch (how) {
      case Came::byTab:
        QWidget::setTabOrder(lead, control);
        lead->setFocus();
        QTest::keyClick(lead, Qt::Key_Tab);
        break;
      case Came::handedOn:
        // Qt hands the focus of a hidden widget to the next in the chain, as by a Tab.
        QWidget::setTabOrder(handedOn, control);
        handedOn->show();
        handedOn->setFocus();
        handedOn->hide();
        break;
      case Came::byProgram: control->setFocus(); break;
      case Came::byClick:
        QTest::mouseClick(control, Qt::LeftButton);
        if (control == combo) {
          // Picked from its list: the list closes and the desk has the keyboard again.
          combo->hidePopup();
          QApplication::processEvents();
          QApplication::setActiveWindow(&desk);
        }
        break;
    }
    QApplication::processEvents();
  };
  struct Way {
    const char* what;
    Came how;
  };
  for (const Way& way : {Way{"by Tab", Came::byTab}, Way{"handed on", Came::handedOn},
                         Way{"by the program", Came::byProgram}, Way{"by a click", Came::byClick}}) {
    for (const Case& c : cases) {
      // The kit's controls take no focus from a click.
      if (way.how == Came::byClick && !(c.control->focusPolicy() & Qt::ClickFocus)) continue;
      SCOPED_TRACE(std::string(c.what) + ", focused " + way.what);
      focusBy(way.how, c.control);
      ASSERT_EQ(QApplication::focusWidget(), c.control);
      const bool keeps = c.keepsSpace && way.how == Came::byTab;
      stage.steps.clear();
      stage.keys.clear();
      presses = 0;
      const QString selected = picker->selection();
      QTest::keyClick(c.control, Qt::Key_Space);
      QApplication::processEvents();
      if (c.control == combo) {
        EXPECT_EQ(combo->view()->isVisible(), keeps) << "its list";
        combo->hidePopup();
        QApplication::processEvents();
        QApplication::setActiveWindow(&desk);
        QApplication::processEvents();
      } else if (c.control == picker->segment(1)) {
        EXPECT_EQ(picker->selection() == "b" && selected != "b", keeps);
        picker->setSelection("a");
      } else if (c.keepsSpace) {
        EXPECT_EQ(presses, keeps ? 1 : 0);
      }
      EXPECT_EQ(stage.steps, keeps ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{1});
      ASSERT_EQ(QApplication::focusWidget(), c.control);
      stage.steps.clear();
      QTest::keyClick(c.control, Qt::Key_PageDown);
      QTest::keyClick(c.control, Qt::Key_Left);
      QTest::keyClick(c.control, Qt::Key_B);
      EXPECT_EQ(stage.steps, (std::vector<std::int64_t>{1, -1}));
      EXPECT_EQ(stage.keys, std::vector<std::string>{"b"});
      if (c.control == check) check->setChecked(false);
    }
  }
  StageController::focusKeeps = [](const QObject*, const QKeyEvent&) { return false; };
}

// A panel typed into as it opens keeps every letter and Space from each of its controls, focused
// by Tab or not; the clicker's arrows and pages still step the program.
TEST(StageScreensTest, APanelTypedIntoKeepsWhatIsTyped) {
  Rig stage;
  stage.open({projector("Main", "@window")});
  StageController::focusKeeps = ui::focusedControlKeeps;
  QWidget panel;
  ui::setTypedInto(&panel);
  auto* layout = new QVBoxLayout(&panel);
  auto* question = new QLineEdit;
  auto* picker = new style::PillPicker({{"a", "Options", std::nullopt}, {"b", "Word cloud", std::nullopt}}, "a");
  auto* plain = new QWidget;
  plain->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(question);
  layout->addWidget(picker);
  layout->addWidget(plain);
  panel.show();
  stage.controller.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stage.programWindows > 0; }));
  QApplication::processEvents();
  QApplication::setActiveWindow(&panel);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));

  question->setFocus();
  QTest::keyClick(question, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), picker->segment(0));
  for (QWidget* control : {static_cast<QWidget*>(picker->segment(0)), plain}) {
    SCOPED_TRACE(control == plain ? "a focusable view, focused by the program" : "a segment, focused by Tab");
    if (control == plain) plain->setFocus();
    stage.steps.clear();
    stage.keys.clear();
    QTest::keyClicks(control, "bt1 q");
    QTest::keyClick(control, Qt::Key_B, Qt::ShiftModifier);
    EXPECT_TRUE(stage.keys.empty());
    EXPECT_TRUE(stage.steps.empty());
    QTest::keyClick(control, Qt::Key_PageDown);
    QTest::keyClick(control, Qt::Key_Right);
    QTest::keyClick(control, Qt::Key_PageUp);
    EXPECT_EQ(stage.steps, (std::vector<std::int64_t>{1, 1, -1}));
    EXPECT_TRUE(stage.keys.empty());
  }
  StageController::focusKeeps = [](const QObject*, const QKeyEvent&) { return false; };
}

class StageScreensModelTest : public StageModelTest {
 protected:
  void SetUp() override {
    installStage(false);
    StageBridge::programWindows = [](AppModel& m) { StageWindows::arrangeProgram(m); };
  }
  void TearDown() override {
    StageWindows& w = StageWindows::shared();
    delete w.control.data();
    StageBridge::programWindows = {};
    StageBridge::controlScreen = {};
    StageModelTest::TearDown();
  }
};

// The presenter's screen is 1440 x 875: the rehearsal window takes 0.42 of its width at the
// top right and the overlapped main window moves to the left edge, 823 wide.
TEST_F(StageScreensModelTest, RehearsalWindowBesideTheMainWindow) {
  auto model = makeModel();
  QMainWindow main;
  main.setObjectName("setup");
  main.setGeometry(100, 100, 1200, 700);
  main.show();
  ASSERT_NE(model->stage(), nullptr);
  StageController& stage = bridgeOf->controller();
  StageShow show = StageTemplates::newShow("Beside", 16.0 / 9.0, systemNow());
  for (auto& o : show.outputs) {
    o.enabled = o.kind == Kind::projector;
    if (o.kind == Kind::projector) o.screenName = "@window";
  }
  stage.open(show);
  model->stage()->startProgram();
  ASSERT_TRUE(stage.running());
  const Uuid out = StageProgram::mainProjector(*stage.show())->id;
  StageProjectorWindow* window = stage.projectorWindow(out);
  ASSERT_NE(window, nullptr);
  const int chrome = window->frameGeometry().height() - window->geometry().height();
  EXPECT_EQ(window->frameGeometry(), QRect(1440 - 605, 0, 605, chrome + 340));
  EXPECT_EQ(main.frameGeometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(main.frameGeometry().width(), 823);
  EXPECT_EQ(main.frameGeometry().height(), 875);

  // With the control window shown on Hall, a fresh program fills Built-in: no rehearsal to place.
  stage.stop();
  StageWindows::shared().showControl(*model);
  ASSERT_TRUE(StageWindows::shared().control);
  StageWindows::shared().control->windowHandle()->setScreen(screenNamed("Hall"));
  StageWindows::shared().control->move(screenNamed("Hall")->geometry().topLeft() + QPoint(50, 50));
  ASSERT_EQ(StageWindows::shared().control->screen(), screenNamed("Hall"));
  stage.sendProgram(std::nullopt);
  model->stage()->startProgram();
  EXPECT_EQ(stage.outputStatus().at(out).state, "Fullscreen on Built-in");
  EXPECT_TRUE(stage.programFullscreen());
  StageWindows::shared().control->hide();  // hidden: the primary screen is the presenter's again
  stage.rebuildOutputs();
  EXPECT_EQ(stage.outputStatus().at(out).state, "Fullscreen on Hall");
}

}  // namespace
}  // namespace qv::test
