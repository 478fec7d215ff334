// Projector outputs on three offscreen screens (the presenter's "Built-in", then "Hall" and
// "Stage", from ThreeScreens.json): which screen each output fills and what its status says, rebuilds that
// keep or reopen windows, the presenter's screen following the stage control window, the desk
// keys as typed, and the rehearsal window placed beside the main window.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QGuiApplication>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "App/AppModelFixture.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageBridge.h"
#include "Stage/StageControlRules.h"
#include "Stage/StageController.h"
#include "UI/App/FocusedKeys.h"
#include "UI/Main/DeskRules.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/StyleEnv.h"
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

// The pixels two drawings of a control differ in, by more than a faint tint.
int differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60 ? 1 : 0;
    }
  return n;
}

// The focus moved as a screen reader's grab-focus moves it over AT-SPI.
void assistiveFocus(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  ASSERT_TRUE(a && a->actionInterface());
  ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
  a->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
}

// A control that acts on Space keeps it where the keyboard put the focus on it, and draws its
// focus mark exactly then, as a standard button does: the kit's buttons, chips and segments, Qt's
// buttons and check boxes, a combo box's list. The keyboard put it there by Tab, by a mnemonic,
// a screen reader through the accessibility interface (on the kit's controls), and it is back as it was from a popup or a modal dialog it opened and from a rebuild in its
// place; where the focus came otherwise (handed on from a focused widget hidden, given by the
// program, a click, the window activated) Space steps the program and no mark shows. The stepping
// keys and the stage letters reach the stage from each of them.
TEST(StageScreensTest, AFocusedControlKeepsTheKeysItActsOn) {
  Rig stage;
  stage.open({projector("Main", "@window")});
  StageController::focusKeeps = ui::focusedControlKeeps;
  QWidget desk;
  // The application's Qt style, which draws Qt's own focus edges from the same answer.
  style::applyStylePalette(&desk, style::AppStyle::forID(style::AppStyleID::native), style::ColorScheme::light);
  auto* layout = new QVBoxLayout(&desk);
  int presses = 0;
  const auto counted = [&](style::StyledButton* b) {
    QObject::connect(b, &style::StyledButton::clicked, [&] { ++presses; });
    return b;
  };
  auto* lead = new QLineEdit;
  auto* handedOn = new QPushButton("Hidden");
  auto* mnemonic = new QLabel("&Go to");
  auto* picker = new style::PillPicker({{"a", "One", std::nullopt}, {"b", "Two", std::nullopt}}, "a");
  auto* combo = new style::FittingCombo;
  combo->addItems({"English", "Español"});
  auto* push = new QPushButton("Open");
  QObject::connect(push, &QPushButton::clicked, [&] { ++presses; });
  auto* check = new QCheckBox("Ask first");
  QObject::connect(check, &QCheckBox::toggled, [&] { ++presses; });
  auto* plain = new QWidget;
  plain->setFocusPolicy(Qt::StrongFocus);
  plain->setMinimumSize(40, 20);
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
  layout->addWidget(mnemonic);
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
  const auto backToDesk = [&] {
    QApplication::processEvents();
    QApplication::setActiveWindow(&desk);
    QApplication::processEvents();
  };
  const auto byTab = [&](QWidget* control) {
    QWidget::setTabOrder(lead, control);
    lead->setFocus();
    QTest::keyClick(lead, Qt::Key_Tab);
  };

  enum class Came { byTab, mnemonic, assistive, backFromPopup, backFromDialog, rebuilt, handedOn, byProgram, byClick,
                    activated };
  const auto focusBy = [&](Came how, QWidget* control) {
    switch (how) {
      case Came::byTab: byTab(control); break;
      case Came::mnemonic:
        lead->setFocus();
        mnemonic->setBuddy(control);
        QTest::keyClick(&desk, Qt::Key_G, Qt::AltModifier);
        break;
      case Came::assistive: assistiveFocus(control); break;
      case Came::backFromPopup: {
        // A popover whose search takes the focus as it opens, as Add language's does.
        byTab(control);
        QWidget popover(&desk, Qt::Popup);
        auto* search = new QLineEdit(&popover);
        popover.show();
        search->setFocus(Qt::PopupFocusReason);
        QApplication::processEvents();
        popover.close();
        break;
      }
      case Came::backFromDialog: {
        byTab(control);
        QDialog dialog(&desk);
        auto* ok = new QPushButton("OK", &dialog);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        dialog.open();
        QApplication::setActiveWindow(&dialog);
        QApplication::processEvents();
        ok->setFocus();
        QTest::keyClick(ok, Qt::Key_Space);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        backToDesk();
        break;
      }
      case Came::rebuilt:
        // Focused in place of a control the keyboard had reached.
        byTab(handedOn);
        style::refocus(control, style::focusedByKeyboard(handedOn));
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
          backToDesk();
        }
        break;
      case Came::activated: {
        byTab(control);
        QWidget other;
        auto* field = new QLineEdit(&other);
        other.show();
        QApplication::setActiveWindow(&other);
        field->setFocus();
        QApplication::processEvents();
        backToDesk();
        break;
      }
    }
    handedOn->show();
    QApplication::processEvents();
  };
  struct Way {
    const char* what;
    Came how;
    bool keyboard;
  };
  for (const Way& way : {Way{"by Tab", Came::byTab, true}, Way{"by a mnemonic", Came::mnemonic, true},
                         Way{"through the accessibility interface", Came::assistive, true},
                         Way{"back from a popover", Came::backFromPopup, true},
                         Way{"back from a modal dialog", Came::backFromDialog, true},
                         Way{"rebuilt in place", Came::rebuilt, true}, Way{"handed on", Came::handedOn, false},
                         Way{"by the program", Came::byProgram, false}, Way{"by a click", Came::byClick, false},
                         Way{"the window activated", Came::activated, false}}) {
    for (const Case& c : cases) {
      // The kit's controls take no focus from a click; a mnemonic presses Qt's buttons.
      if (way.how == Came::byClick && !(c.control->focusPolicy() & Qt::ClickFocus)) continue;
      if (way.how == Came::mnemonic && qobject_cast<QAbstractButton*>(c.control)) continue;
      // Qt offers a combo box no focus action.
      if (way.how == Came::assistive && c.control == combo) continue;
      SCOPED_TRACE(std::string(c.what) + ", focused " + way.what);
      lead->setFocus();
      QApplication::processEvents();
      const QImage unfocused = c.control->grab().toImage();
      focusBy(way.how, c.control);
      ASSERT_EQ(QApplication::focusWidget(), c.control);
      // Qt's own controls take the accessibility interface's focus as the program's.
      const bool keyboard =
          way.keyboard && (way.how != Came::assistive || qobject_cast<style::StyledButton*>(c.control));
      const bool keeps = c.keepsSpace && keyboard;
      EXPECT_EQ(style::focusedByKeyboard(c.control), keyboard);
      if (c.keepsSpace) {
        const int changed = differingPixels(unfocused, c.control->grab().toImage());
        if (keeps) {
          EXPECT_GT(changed, c.control->width() + c.control->height()) << "no focus mark";
        } else {
          EXPECT_EQ(changed, 0) << "a focus mark";
        }
      }
      stage.steps.clear();
      stage.keys.clear();
      presses = 0;
      const QString selected = picker->selection();
      QTest::keyClick(c.control, Qt::Key_Space);
      QApplication::processEvents();
      if (c.control == combo) {
        EXPECT_EQ(combo->view()->isVisible(), keeps) << "its list";
        combo->hidePopup();
        backToDesk();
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

// Every kind of modal the application opens (a file dialog to open or to save, a message box, a
// confirmation with a destructive choice, a sheet on its window, a dialog modal to the
// application) keeps Space and Enter for the control it focused itself, its file list too; the
// clicker's Page Down still steps the program behind it from a button (a file dialog's list and
// name take typing, and keep it as a field does).
TEST(StageScreensTest, AModalKeepsSpaceAndEnterForItsFocusedControl) {
  Rig stage;
  stage.open({projector("Main", "@window")});
  StageController::focusKeeps = ui::focusedControlKeeps;
  QWidget desk;
  style::applyStylePalette(&desk, style::AppStyle::forID(style::AppStyleID::native), style::ColorScheme::light);
  auto* behind = new QPushButton("Import Talk Plan…", &desk);
  desk.show();
  QApplication::setActiveWindow(&desk);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&desk));
  stage.controller.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stage.programWindows > 0; }));
  QApplication::processEvents();
  QApplication::setActiveWindow(&desk);
  behind->setFocus();
  TempDir files;
  for (const char* name : {"a.json", "b.json"}) {
    QFile f(QString::fromStdString(files.pathStd()) + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  enum class Focus { asPlaced, fileList, cancel };
  struct Modal {
    const char* what;
    std::function<QDialog*()> make;
    Focus focus;
    int key;
    bool closes;  // by the focused button; else it stays up
  };
  const auto fileDialog = [&](QFileDialog::AcceptMode mode) {
    auto* d = new QFileDialog(&desk, "Import a talk plan", QString::fromStdString(files.pathStd()));
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setAcceptMode(mode);
    return d;
  };
  const auto box = [&](bool destructive) {
    auto* b = new QMessageBox(QMessageBox::Warning, "Quorvella", "End every chat now?", QMessageBox::Cancel, &desk);
    if (destructive) b->addButton("End all chats", QMessageBox::DestructiveRole);
    else b->setStandardButtons(QMessageBox::Ok);
    return b;
  };
  const auto sheet = [&](Qt::WindowModality modality) {
    auto* d = new QDialog(&desk);
    d->setWindowModality(modality);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    (new QVBoxLayout(d))->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    buttons->button(QDialogButtonBox::Cancel)->setFocus();
    return d;
  };
  const auto open = [&] { return fileDialog(QFileDialog::AcceptOpen); };
  const Modal modals[] = {
      {"file dialog to open, as placed", open, Focus::asPlaced, Qt::Key_Space, false},
      {"file dialog to open, Cancel", open, Focus::cancel, Qt::Key_Space, true},
      {"file dialog to open, its list", open, Focus::fileList, Qt::Key_Space, false},
      {"file dialog to save, its list", [&] { return fileDialog(QFileDialog::AcceptSave); }, Focus::fileList, Qt::Key_Space, false},
      {"message box", [&] { return box(false); }, Focus::asPlaced, Qt::Key_Space, true},
      {"confirmation", [&] { return box(true); }, Focus::asPlaced, Qt::Key_Space, true},
      {"sheet, Space", [&] { return sheet(Qt::WindowModal); }, Focus::asPlaced, Qt::Key_Space, true},
      {"sheet, Enter", [&] { return sheet(Qt::WindowModal); }, Focus::asPlaced, Qt::Key_Enter, true},
      {"application modal", [&] { return sheet(Qt::ApplicationModal); }, Focus::asPlaced, Qt::Key_Space, true},
  };
  for (const Modal& m : modals) {
    SCOPED_TRACE(m.what);
    std::unique_ptr<QDialog> dialog(m.make());
    int finished = -1;
    QObject::connect(dialog.get(), &QDialog::finished, [&](int r) { finished = r; });
    dialog->open();
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    if (m.focus == Focus::fileList) {
      auto* list = dialog->findChild<QAbstractItemView*>("listView");
      ASSERT_NE(list, nullptr);
      list->setFocus(Qt::OtherFocusReason);
      ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) > 0; }));
    } else if (m.focus == Focus::cancel) {
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      ASSERT_NE(buttons, nullptr);
      buttons->button(QDialogButtonBox::Cancel)->setFocus(Qt::OtherFocusReason);
    }
    QApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_EQ(focused->window(), dialog.get());
    // Its focus is the keyboard's, and shows.
    EXPECT_TRUE(style::focusedByKeyboard(focused)) << focused->metaObject()->className();
    stage.steps.clear();
    QTest::keyClick(focused, Qt::Key_PageDown);
    const bool typedInto = focused->testAttribute(Qt::WA_InputMethodEnabled);
    EXPECT_EQ(stage.steps, typedInto ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{1});
    stage.steps.clear();
    QTest::keyClick(focused, static_cast<Qt::Key>(m.key));
    QApplication::processEvents();
    EXPECT_EQ(stage.steps, std::vector<std::int64_t>{});
    if (m.closes) {
      EXPECT_NE(finished, -1);
      if (auto* b = qobject_cast<QMessageBox*>(dialog.get())) {
        EXPECT_EQ(b->clickedButton(), focused);
      }
    } else {
      EXPECT_EQ(finished, -1);
      EXPECT_TRUE(dialog->isVisible());
    }
    dialog->hide();
    QApplication::setActiveWindow(&desk);
    QApplication::processEvents();
  }
  StageController::focusKeeps = [](const QObject*, const QKeyEvent&) { return false; };
}

// A panel typed into as it opens (the poll composer) keeps every letter from each of its controls,
// focused by Tab or not; the clicker's arrows and pages still step the program, and so does a
// Space that no control there keeps: a Space is never lost. With the stage stopped, a focused kit
// button presses on Space however its focus came.
TEST(StageScreensTest, APanelTypedIntoKeepsWhatIsTypedAndLosesNoSpace) {
  Rig stage;
  stage.open({projector("Main", "@window")});
  StageController::focusKeeps = ui::focusedControlKeeps;
  QWidget panel;
  ui::setTypedInto(&panel);
  auto* layout = new QVBoxLayout(&panel);
  auto* question = new QPlainTextEdit;
  auto* picker = new style::PillPicker({{"a", "Options", std::nullopt}, {"b", "Word cloud", std::nullopt}}, "a");
  auto* openPoll = new style::PillButton("Open poll", style::PillButton::Kind::primary);
  int opened = 0;
  QObject::connect(openPoll, &style::StyledButton::clicked, [&] { ++opened; });
  auto* plain = new QWidget;
  plain->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(question);
  layout->addWidget(picker);
  layout->addWidget(openPoll);
  layout->addWidget(plain);
  panel.show();
  stage.controller.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stage.programWindows > 0; }));
  QApplication::processEvents();
  QApplication::setActiveWindow(&panel);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));

  question->setFocus();
  QTest::keyClicks(question, "b q");
  EXPECT_EQ(question->toPlainText(), "b q");
  EXPECT_TRUE(stage.steps.empty());
  EXPECT_TRUE(stage.keys.empty());

  enum class Came { byKeyboard, assistive, byProgram };
  struct Case {
    const char* what;
    QWidget* control;
    Came how;
    bool keepsSpace;
  };
  const Case cases[] = {
      {"a segment, held by the keyboard", picker->segment(0), Came::byKeyboard, true},
      {"Open poll, focused through the accessibility interface", openPoll, Came::assistive, true},
      {"Open poll, focused by the program", openPoll, Came::byProgram, false},
      {"a focusable view, focused by the program", plain, Came::byProgram, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    question->setFocus();
    QApplication::processEvents();
    switch (c.how) {
      case Came::byKeyboard: style::refocus(c.control, true); break;
      case Came::assistive: assistiveFocus(c.control); break;
      case Came::byProgram: c.control->setFocus(); break;
    }
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), c.control);
    stage.steps.clear();
    stage.keys.clear();
    opened = 0;
    QTest::keyClicks(c.control, "bt1q");
    QTest::keyClick(c.control, Qt::Key_B, Qt::ShiftModifier);
    EXPECT_TRUE(stage.keys.empty());
    EXPECT_TRUE(stage.steps.empty());
    QTest::keyClick(c.control, Qt::Key_Space);
    EXPECT_EQ(stage.steps, c.keepsSpace ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{1});
    if (c.control == openPoll) {
      EXPECT_EQ(opened, c.keepsSpace ? 1 : 0);
    }
    stage.steps.clear();
    QTest::keyClick(c.control, Qt::Key_PageDown);
    QTest::keyClick(c.control, Qt::Key_Right);
    QTest::keyClick(c.control, Qt::Key_PageUp);
    EXPECT_EQ(stage.steps, (std::vector<std::int64_t>{1, 1, -1}));
    EXPECT_TRUE(stage.keys.empty());
  }

  stage.controller.stop();
  for (Came how : {Came::byProgram, Came::assistive}) {
    SCOPED_TRACE(how == Came::byProgram ? "stopped, focused by the program" : "stopped, focused by assistive technology");
    question->setFocus();
    if (how == Came::byProgram) openPoll->setFocus();
    else assistiveFocus(openPoll);
    ASSERT_EQ(QApplication::focusWidget(), openPoll);
    opened = 0;
    QTest::keyClick(openPoll, Qt::Key_Space);
    EXPECT_EQ(opened, 1);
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
