// The floating panels on a real X server (run under xvfb-run), where a window shown without
// activating keeps the keyboard where it was: which panels take the keyboard, on opening and on
// a press, and the console's keys acting on the question pressed.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "Platform/HotKeys/HotKeys.h"
#include "Polls/PollComposerView.h"
#include "Polls/PollPanelContent.h"
#include "Polls/PollPanels.h"
#include "Polls/PollWiring.h"
#include "QA/QAConsole.h"
#include "QA/QAPanelContent.h"
#include "QA/QAPanelSpecs.h"
#include "QA/QnaModel.h"
#include "Slides/SlidesPanelView.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/App/HotKeyWiring.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/PanelContents.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelSurface.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/PanelX11.h"
#include "UI/Panels/PanelWiring.h"
#include "UI/Style/StyleEnv.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using panels::FloatingPanel;
using panels::FloatingPanelManager;

class PanelsX11Test : public AppModelTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    style::setAnimationsEnabled(false);
    model = makeModel();
    manager = std::make_unique<FloatingPanelManager>(*model, &defaults);
    panels::registerPanels(*manager);
    polls::registerPollPanels(*manager);
    qa::registerQAPanels(*manager);
    slides::registerSlidesPanel(*manager);
    model->panelWiring().setPanels(manager.get());
    // The Control room stand-in, which holds the keyboard before each step.
    controlRoom.setWindowTitle("Control room");
    controlRoom.resize(300, 100);
    controlRoom.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controlRoom));
  }
  void TearDown() override {
    if (model) model->panelWiring().setPanels(nullptr);
    manager.reset();
    model.reset();
  }
  bool focused(QWidget* w) {
    return runUntil([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 5s);
  }
  void focusControlRoom() {
    controlRoom.activateWindow();
    ASSERT_TRUE(focused(&controlRoom));
  }
  // The panel text has no meta-object of its own, so it is found by its type.
  static panels::PanelText* textIn(QWidget* in, const QString& text) {
    for (QWidget* w : in->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<panels::PanelText*>(w); t && t->text() == text) return t;
    return nullptr;
  }
  // A press and release through the panel's window, where the window system delivers them.
  static void clickOn(FloatingPanel* panel, QWidget* w) {
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, w->mapTo(panel, w->rect().center()));
    QCoreApplication::processEvents();
  }

  std::unique_ptr<AppModel> model;
  std::unique_ptr<FloatingPanelManager> manager;
  QLineEdit controlRoom;
};

// The composer takes the keyboard from the window that had it, whichever way it opens: the menu's
// "Quick poll…", the hot key, the poll cards (through the poll wiring), or the manager itself; the
// first opening builds it, the others bring the same composer back.
TEST_F(PanelsX11Test, EveryWayOfOpeningTheComposerGivesItTheKeyboard) {
  Workspace workspace(true);
  AppScenes scenes(*model, workspace);
  panels::installPanelCommands(scenes);
  QAction* quickPoll = scenes.commands().action("quickPoll");
  ASSERT_NE(quickPoll, nullptr);
  std::function<void()> pollKey;  // P, key code 35
  for (const HotKeys::Binding& b : model->hotKeyWiring().bindings())
    if (b.key == 35) pollKey = b.action;
  ASSERT_TRUE(pollKey);
  struct Way {
    const char* name;
    std::function<void()> open;
  };
  const std::vector<Way> ways = {
      {"Presenter \u203A Quick poll\u2026", [&] { quickPoll->trigger(); }},
      {"the hot key", [&] { pollKey(); }},
      {"the poll cards", [&] { model->pollWiring().openPollComposer(); }},
      {"a toggle", [&] { manager->toggle(PollPanels::composer()); }},
      {"a show without sizes", [&] { manager->show(PanelSpec{"pollComposer", {}, {}, PanelCorner::centered}); }},
  };
  QWidget* content = nullptr;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    manager->close("pollComposer");
    focusControlRoom();
    way.open();
    FloatingPanel* composer = manager->panel("pollComposer");
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(manager->isOpen("pollComposer"));
    if (!content) content = composer->content();
    EXPECT_EQ(composer->content(), content);
    ASSERT_TRUE(focused(composer));
    auto* question = static_cast<polls::PollComposerView*>(composer->content())->questionField();
    EXPECT_EQ(QApplication::focusWidget(), question);
  }
}

// A press anywhere in a panel that is typed into gives it the keyboard; the panels that are only
// looked at or clicked leave it where it was (the slide show keeps its keys).
TEST_F(PanelsX11Test, APressGivesTheKeyboardToThePanelsThatTakeKeysOnly) {
  struct Row {
    const char* id;
    bool takesKeyboard;
  };
  for (const Row& row : std::vector<Row>{{"qa", true},
                                         {"slides", true},
                                         {"timer", false},
                                         {"captions", false},
                                         {"poll", false},
                                         {"pollStage", false},
                                         {"qaStage", false}}) {
    SCOPED_TRACE(row.id);
    focusControlRoom();
    manager->show(*FloatingPanelManager::standardSpec(row.id));
    FloatingPanel* panel = manager->panel(row.id);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    runFor(100ms);
    EXPECT_EQ(QGuiApplication::focusWindow(), controlRoom.windowHandle());  // opening leaves the keyboard alone
    EXPECT_EQ(FloatingPanelManager::takesKeys(row.id), row.takesKeyboard);
    // Below the top edge, on no control (the title bar shows only under the pointer).
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(panel->width() / 2, 25));
    if (row.takesKeyboard) {
      EXPECT_TRUE(focused(panel));
      EXPECT_TRUE(panel->isVisible());
    } else {
      runFor(200ms);
      EXPECT_EQ(QGuiApplication::focusWindow(), controlRoom.windowHandle());
    }
    manager->close(row.id);
  }
}

// In the console, a press on the next-question card's question selects it and gives the console
// the keyboard, so "A" marks it answered through the room; a press elsewhere gives the console the
// keyboard without selecting anything.
TEST_F(PanelsX11Test, APressOnTheCardSelectsItsQuestionAndAMarksItAnswered) {
  localTalk(*model, "qa-card", std::vector<std::string>{});
  goLive(*model);
  TestAttendee a(*model->hostedPort(), "qa-card", "kkk-000011", "en");
  a.send(R"({"type":"question.ask","text":"How do you cache the captions?"})");
  ASSERT_TRUE(runUntil([&] { return model->questions().size() == 1; }));
  focusControlRoom();
  model->panelWiring().showQASpeakerView();
  FloatingPanel* panel = manager->panel(QAPanelSpecs::consoleId);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  runFor(100ms);

  panels::PanelText* legend = textIn(panel, qa::kShortcutHint);
  ASSERT_NE(legend, nullptr);
  clickOn(panel, legend);
  EXPECT_TRUE(focused(panel));
  EXPECT_FALSE(model->qna().selectedId());

  focusControlRoom();
  runFor(300ms);  // the console redrawn for its window's new state
  ASSERT_NE(panel->findChild<QWidget*>("qaNextCard"), nullptr);
  panels::PanelText* question = textIn(panel->findChild<QWidget*>("qaNextCard"), "How do you cache the captions?");
  ASSERT_NE(question, nullptr);
  clickOn(panel, question);
  EXPECT_TRUE(runUntil([&] { return model->qna().selectedId() == model->questions().front().id; }));
  ASSERT_TRUE(focused(panel));
  QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_A);
  EXPECT_TRUE(runUntil([&] { return model->questions().front().answered; }));
  EXPECT_TRUE(controlRoom.text().isEmpty());
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// Under Xvfb no compositing manager runs: a panel window is cut to its surface's rounded outline,
// so neither its corners nor its shadow band show black, and its surface is drawn on its own
// opaque backdrop, as light as it is meant to be in a light scheme.
TEST_F(PanelsX11Test, WithoutACompositingManagerAPanelIsCutToItsSurfaceAndDrawnOnItsOwnBackdrop) {
  ASSERT_FALSE(panels::x11::compositing());
  model->updateConfig([](Config& c) { c.panelStyle = PanelStyle::glass; });
  manager->show(*FloatingPanelManager::standardSpec("qa"));
  FloatingPanel* panel = manager->panel("qa");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  ASSERT_TRUE(runUntil([&] { return !panel->mask().isEmpty(); }, 5s));
  const QRegion mask = panel->mask();
  const int m = panels::PanelChrome::kMargin;
  EXPECT_TRUE(mask.contains(panel->rect().center()));
  EXPECT_FALSE(mask.contains(QPoint(m / 2, panel->height() / 2)));  // the shadow band
  EXPECT_FALSE(mask.contains(QPoint(m + 1, m + 1)));                // outside the rounded corner
  EXPECT_TRUE(mask.contains(QPoint(m + 30, m + 1)));                // along the top edge
  int surfaces = 0;
  for (QWidget* w : panel->findChildren<QWidget*>()) {
    if (auto* surface = dynamic_cast<panels::PanelSurface*>(w)) {
      ++surfaces;
      EXPECT_TRUE(surface->opaqueBackdrop());
    }
  }
  EXPECT_EQ(surfaces, 1);
  // On the screen, inside the top edge where nothing is drawn over the surface: the light frost
  // as it is, not darkened as if over black.
  runFor(200ms);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const QPoint at = panel->mapToGlobal(QPoint(panel->width() / 2, m + 4));
  EXPECT_GT(screen.pixelColor(at).lightnessF(), 0.9) << screen.pixelColor(at).name().toStdString();
}

}  // namespace
}  // namespace qv::test

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <xcb/xcb.h>

#include "support/Openbox.h"

namespace qv::test {
namespace {

xcb_connection_t* xConnection() {
  auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x ? x->connection() : nullptr;
}
// The root window's children bottom to top, as the X server stacks them: a managed window's
// frame, or a window no window manager manages.
std::vector<xcb_window_t> stackingOrder() {
  std::vector<xcb_window_t> out;
  xcb_connection_t* c = xConnection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    out.assign(kids, kids + xcb_query_tree_children_length(tree));
    std::free(tree);
  }
  return out;
}
// A window's X id as the platform has it now (a window shown again after its stays-on-top hint
// changed is a new X window; the widget's own winId() keeps the old one).
xcb_window_t xId(const QWidget* w) { return w->windowHandle() ? xcb_window_t(w->windowHandle()->winId()) : 0; }
// A window's place in that order: the place of its frame, or its own; -1 when not there.
int placeOf(const std::vector<xcb_window_t>& order, const QWidget* w) {
  xcb_connection_t* c = xConnection();
  auto id = xId(w);
  for (int depth = 0; depth < 8; ++depth) {
    if (const auto it = std::find(order.begin(), order.end(), id); it != order.end()) return int(it - order.begin());
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
    if (!tree) return -1;
    id = tree->parent;
    std::free(tree);
  }
  return -1;
}
bool inAboveLayer(const QWidget* w) {
  return xTool("/usr/bin/xprop", {"-id", QString::number(xId(w)), "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE");
}

// With a window manager stacking the windows, at both levels: above full screen (outside the
// window manager, the presenter's program full screen) or managed by it in its layer above
// normal windows.
class StackedPanelsX11Test : public PanelsX11Test, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    PanelsX11Test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    wm = std::make_unique<Openbox>();
    if (!wm->ok) GTEST_SKIP() << "needs openbox, xprop and xdotool";
    aboveFullscreen = GetParam();
    model->updateConfig([&](Config& c) { c.panelsAboveFullscreen = aboveFullscreen; });
    if (!aboveFullscreen) return;
    program.setWindowTitle("Program");
    program.resize(800, 600);
    program.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program));
    program.showFullScreen();
    ASSERT_TRUE(runUntil([&] { return program.windowHandle()->visibility() == QWindow::FullScreen; }, 5s));
    program.activateWindow();
    ASSERT_TRUE(focused(&program));
  }
  void TearDown() override {
    PanelsX11Test::TearDown();
    program.hide();
    wm.reset();
  }
  std::unique_ptr<Openbox> wm;
  bool aboveFullscreen = false;
  QWidget program;  // the presenter's program, full screen where the panels stand above it
};

// While any modal dialog of ours is up, it stands above the panels, and the panels keep their
// level: above the main window, the program full screen and, where the window manager manages
// them, in its layer above normal windows. Application-modal ones (the Import Talk Plan file
// dialog, a message box) block the panels themselves; window-modal ones (the branding page's
// colour picker, opened on its window) only the window they are modal to, a panel's own window
// too, or none: a panel none of them blocks still takes a press and what is typed. A panel
// opened meanwhile opens below them; two stacked go in either order.
class ModalOverPanelsX11Test : public StackedPanelsX11Test {};

TEST_P(ModalOverPanelsX11Test, AModalDialogOfEitherKindStandsAboveThePanelsThatKeepTheirLevel) {
  manager->show(PollPanels::composer());
  FloatingPanel* composer = manager->panel(PollPanels::composer().id);
  ASSERT_NE(composer, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(composer));
  // Clear of the dialogs, which open over the main window or in the middle of the screen.
  composer->move(40, 700);
  auto* question = static_cast<polls::PollComposerView*>(composer->content())->questionField();

  struct Modal {
    std::function<QDialog*()> make;
    Qt::WindowModality modality;
    std::function<void(QPointer<QDialog>&)> close;
  };
  auto fileDialog = [this]() -> QDialog* {
    auto* d = new QFileDialog(&controlRoom, "Import a talk plan");
    d->setOption(QFileDialog::DontUseNativeDialog);
    return d;
  };
  auto messageBox = [](QWidget* parent) {
    return [parent]() -> QDialog* {
      return new QMessageBox(QMessageBox::Warning, "Quorvella", "The plan could not be read.",
                             QMessageBox::Ok | QMessageBox::Cancel, parent);
    };
  };
  auto picker = [this]() -> QDialog* {
    auto* d = new QColorDialog(Qt::red, &controlRoom);
    d->setOption(QColorDialog::DontUseNativeDialog);
    d->setOption(QColorDialog::ShowAlphaChannel);
    return d;
  };
  const auto esc = [](QPointer<QDialog>& d) { QTest::keyClick(d, Qt::Key_Escape); };
  const auto accepted = [](QPointer<QDialog>& d) { d->accept(); };
  const auto rejected = [](QPointer<QDialog>& d) { d->reject(); };
  const auto hidden = [](QPointer<QDialog>& d) { d->hide(); };
  const auto destroyed = [](QPointer<QDialog>& d) { delete d.data(); };
  const auto cancel = [](QPointer<QDialog>& d) {
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  };
  constexpr auto app = Qt::ApplicationModal;
  constexpr auto window = Qt::WindowModal;
  struct Row {
    const char* name;
    std::vector<Modal> modals;  // opened in this order, each over the one before
    bool firstClosedFirst = false;
    bool timerOpenedUnder = false;
    bool levelChangedUnder = false;  // the other level and back while the modals are up
    bool composerOpenedUnder = false;  // closed before, opened while the modals are up
    bool typedInto = false;  // the composer, which no dialog blocks, pressed and typed into
  };
  const std::vector<Row> rows = {
      {"the file dialog, Esc", {{fileDialog, app, esc}}},
      {"the file dialog, Cancel", {{fileDialog, app, cancel}}},
      {"a message box, accepted", {{messageBox(&controlRoom), app, accepted}}},
      {"a message box, destroyed", {{messageBox(&controlRoom), app, destroyed}}},
      {"the colour picker on its window, rejected", {{picker, window, rejected}}, false, false, false, false, true},
      {"a message box modal to its window, hidden", {{messageBox(&controlRoom), window, hidden}}},
      {"a message box modal to a panel, rejected", {{messageBox(composer), window, rejected}}},
      {"a window-modal message box of no window, destroyed",
       {{messageBox(nullptr), window, destroyed}}, false, false, false, false, true},
      {"a panel opened under the colour picker", {{picker, window, rejected}}, false, true},
      {"the level changed under the colour picker", {{picker, window, esc}}, false, false, true},
      {"the composer opened under the colour picker", {{picker, window, rejected}}, false, false, false, true},
      {"the composer opened under the file dialog", {{fileDialog, app, esc}}, false, false, false, true},
      {"the picker, a message box over it, the picker closed first",
       {{picker, window, rejected}, {messageBox(&controlRoom), app, accepted}},
       true},
      {"a message box, the picker over it, the picker closed first",
       {{messageBox(&controlRoom), app, destroyed}, {picker, window, esc}}},
  };

  // Above the other windows, the program full screen included; in the window manager's layer
  // above them where it manages the panel.
  auto onTop = [&](const FloatingPanel* panel) {
    const std::vector<xcb_window_t> order = stackingOrder();
    const int at = placeOf(order, panel);
    return at > placeOf(order, &controlRoom) && (!aboveFullscreen || at > placeOf(order, &program)) &&
           (aboveFullscreen || inAboveLayer(panel));
  };
  // At that level, and below each of the dialogs.
  auto under = [&](const FloatingPanel* panel, const std::vector<QPointer<QDialog>>& dialogs) {
    const std::vector<xcb_window_t> order = stackingOrder();
    for (const QPointer<QDialog>& d : dialogs)
      if (d && d->isVisible() && placeOf(order, d) <= placeOf(order, panel)) return false;
    return onTop(panel);
  };
  ASSERT_TRUE(runUntil([&] { return onTop(composer); }, 10s));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.composerOpenedUnder) {
      manager->close(composer->id());
      focusControlRoom();
    }
    std::vector<QPointer<QDialog>> dialogs;
    for (const Modal& m : row.modals) {
      QPointer<QDialog> d = m.make();
      if (m.modality == Qt::WindowModal) {
        d->open();
      } else {
        d->setWindowModality(m.modality);
        d->show();
      }
      ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
      dialogs.push_back(d);
      if (row.composerOpenedUnder) continue;  // closed until the modals are up
      EXPECT_TRUE(runUntil([&] { return under(composer, dialogs); }, 10s))
          << "the panel is not below the dialog, or not at its level";
    }
    const bool composerBlocked = std::any_of(dialogs.begin(), dialogs.end(), [&](const QPointer<QDialog>& d) {
      return d->windowModality() == Qt::ApplicationModal || d->parentWidget() == composer;
    });
    if (row.typedInto) {
      question->clear();
      Openbox::click(question->mapToGlobal(question->rect().center()));
      EXPECT_TRUE(focused(composer)) << "the press did not reach the composer";
      EXPECT_EQ(QApplication::focusWidget(), question);
      Openbox::type("Coffee");
      EXPECT_TRUE(runUntil([&] { return question->toPlainText() == "Coffee"; }, 5s))
          << "typed: \"" << question->toPlainText().toStdString() << "\"";
      EXPECT_TRUE(runUntil([&] { return under(composer, dialogs); }, 10s)) << "the press put the panel above the dialog";
    }
    std::vector<FloatingPanel*> panels = {composer};
    if (row.timerOpenedUnder) {
      manager->show(*FloatingPanelManager::standardSpec("timer"));
      panels.push_back(manager->panel("timer"));
      ASSERT_TRUE(QTest::qWaitForWindowExposed(panels.back()));
      EXPECT_TRUE(runUntil([&] { return under(panels.back(), dialogs); }, 10s)) << "the new panel opens above";
    }
    if (row.composerOpenedUnder) {
      manager->show(PollPanels::composer());
      ASSERT_TRUE(QTest::qWaitForWindowExposed(composer));
      EXPECT_TRUE(runUntil([&] { return under(composer, dialogs); }, 10s)) << "the composer opens above";
      if (composerBlocked) {
        runFor(300ms);
        EXPECT_NE(QGuiApplication::focusWindow(), composer->windowHandle()) << "the composer took the dialog's keys";
      } else {
        EXPECT_TRUE(focused(composer)) << "a dialog that does not block the composer kept its keys";
      }
    }
    if (row.levelChangedUnder) {
      for (const bool level : {!aboveFullscreen, aboveFullscreen}) {
        model->updateConfig([&](Config& c) { c.panelsAboveFullscreen = level; });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(composer));
      }
      EXPECT_TRUE(runUntil([&] { return under(composer, dialogs); }, 10s)) << "the new level put the panel above";
    }
    std::vector<std::size_t> closing(row.modals.size());
    for (std::size_t i = 0; i < closing.size(); ++i) closing[i] = row.firstClosedFirst ? i : closing.size() - 1 - i;
    for (std::size_t n = 0; n < closing.size(); ++n) {
      const std::size_t i = closing[n];
      row.modals[i].close(dialogs[i]);
      if (n + 1 == closing.size()) break;
      ASSERT_TRUE(runUntil([&] { return !dialogs[i] || !dialogs[i]->isVisible(); }, 10s));
      runFor(200ms);  // a wrong restack would be seen by now
      for (FloatingPanel* panel : panels)
        EXPECT_TRUE(runUntil([&] { return under(panel, dialogs); }, 10s)) << "a panel is back above the other modal";
    }
    for (FloatingPanel* panel : panels) {
      EXPECT_TRUE(runUntil([&] {
        return std::all_of(dialogs.begin(), dialogs.end(), [](const QPointer<QDialog>& d) { return !d || !d->isVisible(); }) &&
               onTop(panel);
      }, 10s)) << "the panel " << panel->id() << " is not above the other windows";
      EXPECT_TRUE(panel->isVisible());
      EXPECT_TRUE(manager->isOpen(panel->id()));
    }
    // The composer asked for the keyboard as it opened: it has it once the modal is gone.
    if (row.composerOpenedUnder) {
      EXPECT_TRUE(focused(composer));
    }
    for (QPointer<QDialog>& d : dialogs) delete d.data();
    manager->close("timer");
  }
  // Hidden and shown again after the modals, a managed panel is a new X window: it keeps its
  // states (out of the task bar, on every desktop) as well as its layer.
  if (aboveFullscreen) return;
  for (FloatingPanel* panel : {composer, manager->panel("timer")}) {
    SCOPED_TRACE(panel->id());
    manager->close(panel->id());
    manager->show(*FloatingPanelManager::standardSpec(panel->id()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_TRUE(runUntil([&] {
      const QString states = xTool("/usr/bin/xprop", {"-id", QString::number(xId(panel)), "_NET_WM_STATE", "_NET_WM_DESKTOP"});
      return onTop(panel) && states.contains("_NET_WM_STATE_SKIP_TASKBAR") && states.contains("4294967295");
    }, 10s)) << "the panel lost its states";
  }
}

// A panel's ask for the keyboard that comes due as a second modal comes up, the first gone, waits
// for the second to go.
TEST_P(ModalOverPanelsX11Test, AnAskThatMeetsASecondModalWaitsForThatOneToGo) {
  // Up, as the platform lists it; where the window manager maps it is not this case's business.
  const auto appModal = [](QDialog* d) {
    d->setWindowModality(Qt::ApplicationModal);
    d->show();
    runFor(300ms);
    return d->isVisible() && QGuiApplication::modalWindow() == d->windowHandle();
  };
  auto* plan = new QFileDialog(&controlRoom, "Import a talk plan");
  plan->setOption(QFileDialog::DontUseNativeDialog);
  QPointer<QDialog> first = plan;
  ASSERT_TRUE(appModal(first));
  manager->show(PollPanels::composer());
  FloatingPanel* composer = manager->panel(PollPanels::composer().id);
  ASSERT_NE(composer, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(composer));
  // The first goes and the second comes in one turn, before the keyboard has come back.
  first->reject();
  QPointer<QDialog> second = new QMessageBox(QMessageBox::Warning, "Quorvella", "The plan could not be read.",
                                             QMessageBox::Ok, &controlRoom);
  ASSERT_TRUE(appModal(second));
  runFor(1s);
  EXPECT_NE(QGuiApplication::focusWindow(), composer->windowHandle()) << "the composer took the second dialog's keys";
  second->accept();
  EXPECT_TRUE(focused(composer)) << "the composer's ask was lost";
  delete first.data();
  delete second.data();
}

// A panel brought to the front stands in front of the other panels, and stays there as the
// others are raised again: on a restack of the other windows, the level changed and back, each
// of two panels shown again in turn.
class PanelOrderX11Test : public StackedPanelsX11Test {};

TEST_P(PanelOrderX11Test, APanelShownLastStaysInFrontOfTheOthers) {
  manager->show(*FloatingPanelManager::standardSpec(QAPanelSpecs::consoleId));
  FloatingPanel* console = manager->panel(QAPanelSpecs::consoleId);
  ASSERT_NE(console, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(console));
  manager->show(PollPanels::composer());
  FloatingPanel* composer = manager->panel(PollPanels::composer().id);
  ASSERT_NE(composer, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(composer));
  const auto inFront = [](FloatingPanel* upper, FloatingPanel* lower) {
    const std::vector<xcb_window_t> order = stackingOrder();
    return placeOf(order, upper) > placeOf(order, lower) && placeOf(order, lower) >= 0;
  };
  const auto stays = [&](FloatingPanel* upper, FloatingPanel* lower, const char* step) {
    SCOPED_TRACE(step);
    EXPECT_TRUE(runUntil([&] { return inFront(upper, lower); }, 10s));
    runFor(300ms);  // the restacks that follow
    EXPECT_TRUE(inFront(upper, lower)) << upper->id() << " fell behind " << lower->id();
  };
  stays(composer, console, "shown");
  controlRoom.activateWindow();
  controlRoom.raise();
  ASSERT_TRUE(focused(&controlRoom));
  stays(composer, console, "the main window raised");
  for (const bool level : {!aboveFullscreen, aboveFullscreen}) {
    model->updateConfig([&](Config& c) { c.panelsAboveFullscreen = level; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(composer));
  }
  stays(composer, console, "the level changed and back");
  manager->show(*FloatingPanelManager::standardSpec(QAPanelSpecs::consoleId));
  stays(console, composer, "the console shown again");
  manager->show(PollPanels::composer());
  stays(composer, console, "the composer shown again");
}

const auto levelName = [](const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "AboveFullScreen" : "ManagedAboveWindows";
};
INSTANTIATE_TEST_SUITE_P(PanelLevels, ModalOverPanelsX11Test, ::testing::Bool(), levelName);
INSTANTIATE_TEST_SUITE_P(PanelLevels, PanelOrderX11Test, ::testing::Bool(), levelName);

}  // namespace
}  // namespace qv::test
