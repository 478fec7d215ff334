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
// A window's place in that order: the place of its frame, or its own; -1 when not there.
int placeOf(const std::vector<xcb_window_t>& order, const QWidget* w) {
  xcb_connection_t* c = xConnection();
  auto id = static_cast<xcb_window_t>(w->winId());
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
  return xTool("/usr/bin/xprop", {"-id", QString::number(w->winId()), "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE");
}

// With a window manager stacking the windows: while an application-modal dialog of ours is up (the
// Import Talk Plan file dialog, a message box), it stands above the panels, kept above full screen
// outside the window manager or managed by it in its layer above normal windows; however the
// dialog goes, the panels come back above the other windows.
class ModalOverPanelsX11Test : public PanelsX11Test, public ::testing::WithParamInterface<bool> {};

TEST_P(ModalOverPanelsX11Test, AnApplicationModalDialogStandsAboveThePanelsAndThePanelsComeBackAfter) {
  const bool aboveFullscreen = GetParam();
  Openbox wm;
  if (!wm.ok) GTEST_SKIP() << "needs openbox, xprop and xdotool";
  struct Row {
    const char* name;
    std::function<QDialog*()> make;
    std::function<void(QPointer<QDialog>&)> close;
  };
  auto fileDialog = [this]() -> QDialog* {
    auto* d = new QFileDialog(&controlRoom, "Import a talk plan");
    d->setOption(QFileDialog::DontUseNativeDialog);
    return d;
  };
  auto messageBox = [this]() -> QDialog* {
    return new QMessageBox(QMessageBox::Warning, "Quorvella", "The plan could not be read.",
                           QMessageBox::Ok | QMessageBox::Cancel, &controlRoom);
  };
  const std::vector<Row> rows = {
      {"the file dialog, Esc", fileDialog, [](QPointer<QDialog>& d) { QTest::keyClick(d, Qt::Key_Escape); }},
      {"the file dialog, Cancel",
       fileDialog,
       [](QPointer<QDialog>& d) { d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); }},
      {"a message box, accepted", messageBox, [](QPointer<QDialog>& d) { d->accept(); }},
      {"a message box, destroyed", messageBox, [](QPointer<QDialog>& d) { delete d.data(); }},
  };
  model->updateConfig([&](Config& c) { c.panelsAboveFullscreen = aboveFullscreen; });
  manager->show(PollPanels::composer());
  FloatingPanel* panel = manager->panel(PollPanels::composer().id);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  // Above the other windows; in the window manager's layer above them where it manages the panel.
  auto onTop = [&] {
    const std::vector<xcb_window_t> order = stackingOrder();
    return placeOf(order, panel) > placeOf(order, &controlRoom) && (aboveFullscreen || inAboveLayer(panel));
  };
  ASSERT_TRUE(runUntil(onTop, 10s));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QPointer<QDialog> dialog = row.make();
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_TRUE(runUntil([&] {
      const std::vector<xcb_window_t> order = stackingOrder();
      return placeOf(order, dialog) > placeOf(order, panel) && (aboveFullscreen || !inAboveLayer(panel));
    }, 10s)) << "the panel stays above the dialog";
    EXPECT_TRUE(panel->isVisible());
    row.close(dialog);
    EXPECT_TRUE(runUntil([&] { return (!dialog || !dialog->isVisible()) && onTop(); }, 10s))
        << "the panel is not back above the other windows";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(manager->isOpen(PollPanels::composer().id));
    delete dialog.data();
  }
}

INSTANTIATE_TEST_SUITE_P(PanelLevels, ModalOverPanelsX11Test, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AboveFullScreen" : "ManagedAboveWindows";
                         });

}  // namespace
}  // namespace qv::test
