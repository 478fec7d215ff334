// The stage's keys with the talk live and the program up, on a real X server with a window
// manager (openbox, inside xvfb-run): keys typed on the X keyboard reach whichever window the
// window manager focused. A clicker steps the program from a panel the presenter clicked, the
// console's own letters and arrows stay in the console, typing into the composer stays there,
// and an open menu or a modal dialog keeps its keys.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>

#include "App/Workspace.h"
#include "Platform/Audio/MicAccess.h"
#include "Polls/PollComposerView.h"
#include "Polls/PollOptionsEditor.h"
#include "Shared/PollModel.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/StyleEnv.h"
#include "Polls/PollPanelContent.h"
#include "Polls/PollPanels.h"
#include "QA/QAPanelContent.h"
#include "QA/QAPanelSpecs.h"
#include "QA/QnaModel.h"
#include "Shared/Slides/SlideDeck.h"
#include "Slides/DeckModel.h"
#include "Slides/SlidesPanelView.h"
#include "Stage/StageCommands.h"
#include "Stage/StageModelFixture.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/PanelContents.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/PanelWiring.h"
#include "support/Openbox.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using panels::FloatingPanel;
using panels::FloatingPanelManager;

Openbox* wm = nullptr;

// One window manager for the whole run, started once the application object exists.
class WindowManager : public ::testing::Environment {
 public:
  void SetUp() override { wm = new Openbox; }
  void TearDown() override {
    delete wm;
    wm = nullptr;
  }
};
[[maybe_unused]] const auto* const windowManager = ::testing::AddGlobalTestEnvironment(new WindowManager);

// The window is on the screen; generous, as the suite runs beside others on a busy machine.
bool exposed(QWidget* w) {
  return runUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 60s);
}

class StageKeysX11Test : public StageModelTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    if (!wm || !wm->ok) GTEST_SKIP() << "needs openbox, xprop and xdotool";
    style::setAnimationsEnabled(false);
    UserDefaults::standard().remove(StageBridge::lastShowKey);
    installStage(false);  // the real program: its key filter and its window
    model = makeModel();
    manager = std::make_unique<FloatingPanelManager>(*model, &defaults);
    panels::registerPanels(*manager);
    polls::registerPollPanels(*manager);
    qa::registerQAPanels(*manager);
    slides::registerSlidesPanel(*manager);
    model->panelWiring().setPanels(manager.get());
    workspace = std::make_unique<Workspace>(true);
    scenes = std::make_unique<AppScenes>(*model, *workspace);
    StageCommands::install(*scenes, *model);
    panels::installPanelCommands(*scenes);
    // The Control room stand-in, with the application's menus.
    controlRoom.setWindowTitle("Control room");
    scenes->commands().install(controlRoom.menuBar());
    controlRoom.setCentralWidget(new QWidget);
    controlRoom.resize(500, 300);
    controlRoom.show();
    ASSERT_TRUE(exposed(&controlRoom));

    SlideDeck deck;
    for (int i = 0; i < 5; ++i) deck.slides.push_back(Slide{});
    model->deck().set(deck, std::filesystem::path(dir.pathStd()) / "deck");
    localTalk(*model, "stage-keys");
    goLive(*model);
    ASSERT_TRUE(model->stageRunning());
    stage().setScene(StageScene::slides);
    model->deck().next();  // slide 2 of 5: room to step either way
    ASSERT_EQ(slide(), 1);
  }
  void TearDown() override {
    if (model && model->stage()) model->stage()->stop();
    if (model) model->panelWiring().setPanels(nullptr);
    manager.reset();
    scenes.reset();
    model.reset();
    StageModelTest::TearDown();
  }

  StageController& stage() { return bridgeOf->controller(); }
  int slide() { return int(model->deck().position().slide); }
  // Qt's focus window and the X server's focus both: a window activated just before may still be
  // given the X focus after Qt has moved to the next, and the keys typed then go there.
  bool focused(QWidget* w) {
    return runUntil([&] {
      return QGuiApplication::focusWindow() == w->windowHandle() && Openbox::focus() == QString::number(w->winId());
    }, 10s);
  }
  void focus(QWidget* w) {
    w->activateWindow();
    ASSERT_TRUE(focused(w));
  }
  // The Quick poll composer opened by its command, holding the keyboard, with `question` typed on
  // the X keyboard into its emptied question field; null, with the failure said, where it isn't.
  FloatingPanel* composeQuestion(const QString& question) {
    QAction* quickPoll = scenes->commands().action("quickPoll");
    if (!quickPoll) {
      ADD_FAILURE() << "no Quick poll command";
      return nullptr;
    }
    quickPoll->trigger();
    FloatingPanel* composer = manager->panel(PollPanels::composer().id);
    if (!composer || !focused(composer)) {
      ADD_FAILURE() << "the composer did not open with the keyboard";
      return nullptr;
    }
    QPlainTextEdit* field = composerView(composer)->questionField();
    field->clear();
    Openbox::type(question);
    if (!runUntil([&] { return field->toPlainText() == question; }, 5s)) {
      ADD_FAILURE() << "the question field reads \"" << field->toPlainText().toStdString() << "\"";
      return nullptr;
    }
    return composer;
  }
  static polls::PollComposerView* composerView(FloatingPanel* composer) {
    return static_cast<polls::PollComposerView*>(composer->content());
  }
  // A key on the X keyboard, then time for it to arrive and act.
  static void press(const char* keys) {
    Openbox::key(keys);
    runFor(300ms);
  }
  static panels::PanelText* textIn(QWidget* in, const QString& text) {
    for (QWidget* w : in->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<panels::PanelText*>(w); t && t->text() == text) return t;
    return nullptr;
  }
  static void clickOn(FloatingPanel* panel, QWidget* w) {
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, w->mapTo(panel, w->rect().center()));
    QCoreApplication::processEvents();
  }
  FloatingPanel* open(const std::string& id) {
    manager->show(*FloatingPanelManager::standardSpec(id));
    FloatingPanel* panel = manager->panel(id);
    EXPECT_NE(panel, nullptr);
    if (panel) {
      EXPECT_TRUE(exposed(panel));
    }
    runFor(200ms);
    return panel;
  }

  std::unique_ptr<AppModel> model;
  std::unique_ptr<FloatingPanelManager> manager;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<AppScenes> scenes;
  QMainWindow controlRoom;
};

// After a click on a question in the console, a clicker's keys step the program and its B blacks
// it out, as from the Control room; the console's own keys (its letters, its arrows) act on the
// question and never reach the stage.
TEST_F(StageKeysX11Test, AClickerStepsTheProgramFromTheConsoleWhileItsOwnKeysStayThere) {
  // No cue rule pops the question up: only a key could.
  stage().update([](StageShow& show) { show.rules = SharedVector<StageRule>(); });
  TestAttendee a(*model->hostedPort(), "stage-keys", "kkk-000021", "en");
  a.send(R"({"type":"question.ask","text":"Which clicker do you use?"})");
  ASSERT_TRUE(runUntil([&] { return model->questions().size() == 1; }));
  focus(&controlRoom);
  FloatingPanel* console = open(QAPanelSpecs::consoleId);
  ASSERT_NE(console, nullptr);
  // The press is aimed once the question's text is what lies under its centre: a console just
  // opened may still lay its card out, and a press aimed before lands beside the question.
  QPointer<panels::PanelText> question;
  QPoint at;
  QWidget* under = nullptr;
  const bool reachable = runUntil([&] {
    auto* card = console->findChild<QWidget*>("qaNextCard");
    question = card ? textIn(card, "Which clicker do you use?") : nullptr;
    if (!question || !question->isVisible()) return false;
    at = question->mapTo(console, question->rect().center());
    under = console->childAt(at);
    return under == question || (under && question->isAncestorOf(under));
  });
  // What the press lands on, said if it does not select.
  const std::string landed = std::string(under ? under->metaObject()->className() : "the panel itself") + " '" +
                             (under ? under->objectName().toStdString() : std::string()) + "'" +
                             (console->mask().isEmpty() || console->mask().contains(at) ? "" : ", outside the panel's mask");
  ASSERT_TRUE(reachable) << "the question's centre is covered by " << landed;
  clickOn(console, question);
  ASSERT_TRUE(runUntil([&] { return model->qna().selectedId() == model->questions().front().id; }))
      << "the press at " << at.x() << "," << at.y() << " went to " << landed;
  ASSERT_TRUE(focused(console));
  ASSERT_EQ(Openbox::focus(), QString::number(console->winId()));

  struct Step {
    const char* key;
    int slide;
  };
  for (const Step& s : std::vector<Step>{{"Next", 2}, {"Prior", 1}, {"Right", 2}, {"Left", 1}, {"space", 2}}) {
    SCOPED_TRACE(s.key);
    press(s.key);
    EXPECT_TRUE(runUntil([&] { return slide() == s.slide; }, 5s)) << slide();
  }
  EXPECT_TRUE(focused(console));
  // The console's arrows move its selection; the program stays on its slide.
  press("Up");
  press("Down");
  EXPECT_EQ(slide(), 2);

  // "a": the question is answered, and no question pops up on the program.
  press("a");
  EXPECT_TRUE(runUntil([&] { return model->questions().front().answered; }));
  EXPECT_FALSE(stage().engine().runtime.blurb.has_value());
  EXPECT_FALSE(stage().runtime().blackout);
  // A clicker's black key reaches the stage.
  press("b");
  EXPECT_TRUE(runUntil([&] { return stage().engine().runtime.blackout; }, 5s));
  press("b");
  EXPECT_TRUE(runUntil([&] { return !stage().engine().runtime.blackout; }, 5s));
  EXPECT_EQ(stage().engine().runtime.scene, StageScene::slides);
}

// The navigator's keys step the program once each, through the stage: on the join scene Page
// Down brings the slides back instead of moving the deck behind the join screen.
TEST_F(StageKeysX11Test, TheNavigatorStepsTheProgramThroughTheStage) {
  focus(&controlRoom);
  FloatingPanel* navigator = open("slides");
  ASSERT_NE(navigator, nullptr);
  QTest::mouseClick(navigator->windowHandle(), Qt::LeftButton, {}, QPoint(navigator->width() / 2, 25));
  ASSERT_TRUE(focused(navigator));
  press("Next");
  EXPECT_TRUE(runUntil([&] { return slide() == 2; }, 5s));
  press("Right");
  EXPECT_TRUE(runUntil([&] { return slide() == 3; }, 5s));
  press("Left");
  EXPECT_TRUE(runUntil([&] { return slide() == 2; }, 5s));
  runFor(300ms);
  EXPECT_EQ(slide(), 2);  // one step per key

  stage().setScene(StageScene::join);
  press("Next");
  EXPECT_TRUE(runUntil([&] { return stage().engine().runtime.scene == StageScene::slides; }, 5s));
  EXPECT_EQ(slide(), 2);
}

// Letters typed into the composer are its question's; the program neither blacks out nor
// changes scene.
TEST_F(StageKeysX11Test, TypingIntoTheComposerStaysThere) {
  focus(&controlRoom);
  ASSERT_TRUE(composeQuestion("bc12 qa"));
  EXPECT_FALSE(stage().runtime().blackout);
  EXPECT_EQ(stage().engine().runtime.scene, StageScene::slides);
  EXPECT_EQ(slide(), 1);
}

// Live on the first slide, a question typed into the composer and Tab taken to its "Open poll":
// Space presses the button as it would a standard one. The poll opens, the composer closes and
// the program stays on its slide; the clicker's keys step it again once the composer is gone.
TEST_F(StageKeysX11Test, SpaceOnTheComposersOpenPollOpensThePoll) {
  model->deck().previous();
  ASSERT_EQ(slide(), 0);
  focus(&controlRoom);
  FloatingPanel* composer = composeQuestion("Which clicker do you use?");
  ASSERT_TRUE(composer);
  auto* view = composerView(composer);
  // Tab by Tab, as the presenter would, each press waited for.
  QWidget* open = view->openButton();
  for (int i = 0; i < 30 && QApplication::focusWidget() != open; ++i) {
    QWidget* was = QApplication::focusWidget();
    Openbox::key("Tab");
    runUntil([&] { return QApplication::focusWidget() != was; }, 5s);
  }
  ASSERT_EQ(QApplication::focusWidget(), open);
  EXPECT_EQ(slide(), 0);

  press("space");
  EXPECT_TRUE(runUntil([&] { return model->polls().isOpen(); }, 10s));
  EXPECT_TRUE(runUntil([&] { return !composer->isVisible(); }, 5s));
  EXPECT_EQ(slide(), 0);
  EXPECT_EQ(stage().engine().runtime.scene, StageScene::slides);

  focus(&controlRoom);
  press("Next");
  EXPECT_TRUE(runUntil([&] { return slide() == 1; }, 5s));
}

// The composer's Open poll moved to by a screen reader (its grab-focus, Qt's accessibility focus
// action) is the presenter's choice: it shows its mark and Space on the X keyboard opens the
// poll. Handed the focus by the program instead, it shows no mark and the Space steps the program.
TEST_F(StageKeysX11Test, SpaceOnOpenPollFocusedByAScreenReaderOpensThePollElseStepsTheProgram) {
  // (The program's focus first: the poll opened by the second ends the run.)
  for (const bool assistive : {false, true}) {
    SCOPED_TRACE(assistive ? "through the accessibility interface" : "by the program");
    model->deck().go(0);
    ASSERT_TRUE(runUntil([&] { return slide() == 0; }, 5s));
    focus(&controlRoom);
    FloatingPanel* composer = composeQuestion("Which clicker do you use?");
    ASSERT_TRUE(composer);
    auto* view = composerView(composer);
    QWidget* open = view->openButton();
    ASSERT_TRUE(open->isEnabled());
    if (assistive) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(open);
      ASSERT_TRUE(a && a->actionInterface());
      a->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    } else {
      open->setFocus();
    }
    runFor(200ms);
    ASSERT_EQ(QApplication::focusWidget(), open);
    EXPECT_EQ(style::focusedByKeyboard(open), assistive);
    press("space");
    if (assistive) {
      EXPECT_TRUE(runUntil([&] { return model->polls().isOpen(); }, 10s));
      EXPECT_EQ(slide(), 0);
    } else {
      EXPECT_TRUE(runUntil([&] { return slide() == 1; }, 5s)) << "the Space went nowhere";
      EXPECT_FALSE(model->polls().isOpen());
      composer->close();
    }
    runUntil([&] { return !composer->isVisible(); }, 5s);
  }
}

// The language picker on a real X screen, a laptop's at 1366 x 768 when run as the laptop suite:
// Tab on the X keyboard to Add language, Space opens the picker inside the screen wherever the
// button stands in a window as tall as the screen, and Escape gives the focus back to Add
// language, held as the keyboard had it.
TEST(LanguagePickerX11, OpensInsideTheScreenAndEscapeGivesTheFocusBack) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
  if (!wm || !wm->ok) GTEST_SKIP() << "needs openbox, xprop and xdotool";
  style::MemoryLanguageModel languages;
  languages.locale = "en-US";
  languages.targets = {"de"};
  for (const char* code : {"de", "en", "es", "fr", "ja", "pt", "pt-PT", "sw", "it", "nl", "pl", "sv", "tr", "uk"}) {
    languages.translation.push_back(code);
    languages.apple.insert(code);
  }
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const double at : {0.05, 0.35, 0.55, 0.8, 0.97}) {
    SCOPED_TRACE(at);
    QWidget window;
    window.setWindowTitle("Talk & languages");
    style::setAppStyle(&window, style::AppStyle::forID(style::AppStyleID::native));
    auto* col = new QVBoxLayout(&window);
    auto* lead = new QLineEdit;
    auto* add = new style::AddLanguageButton(&languages);
    col->addSpacing(int(at * (screen.height() - 90)));
    col->addWidget(lead);
    col->addWidget(add, 0, Qt::AlignLeft);
    col->addStretch(1);
    window.setGeometry(screen);
    window.show();
    ASSERT_TRUE(exposed(&window));
    window.activateWindow();
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }, 10s));
    lead->setFocus();
    Openbox::key("Tab");
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == add; }, 5s));
    ASSERT_TRUE(style::focusedByKeyboard(add));
    Openbox::key("space");
    ASSERT_TRUE(runUntil([&] { return add->isOpen(); }, 5s));
    runFor(300ms);
    const QRect picker = add->popover()->frameGeometry();
    EXPECT_TRUE(screen.contains(picker)) << picker.x() << "," << picker.y() << " " << picker.width() << "x"
                                         << picker.height() << " on " << screen.width() << "x" << screen.height();
    Openbox::key("Escape");
    ASSERT_TRUE(runUntil([&] { return !add->isOpen(); }, 5s));
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == add && style::focusedByKeyboard(add); }, 5s))
        << "the focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                               : "nothing");
    // Opened by a click with nothing focused, Escape leaves the focus on Add language, and Space
    // there opens the list again.
    add->clearFocus();
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return add->isOpen(); }, 5s));
    runFor(300ms);
    Openbox::key("Escape");
    ASSERT_TRUE(runUntil([&] { return !add->isOpen(); }, 5s));
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == add; }, 5s));
    Openbox::key("space");
    EXPECT_TRUE(runUntil([&] { return add->isOpen(); }, 5s)) << "Space on Add language did nothing";
    Openbox::key("Escape");
    runUntil([&] { return !add->isOpen(); }, 5s);
  }
}

// The pixels a control draws differently: those whose colour moved by more than a faint tint.
int changedPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int changed = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60) ++changed;
    }
  return changed;
}

// Live on the first slide of five, in each design, with the real main window: Space steps the
// program where the presenter tabbed to nothing (the window activated after Go live, a click on a
// sidebar row, the composer closed with Escape). A kit button reached by Tab draws its focus mark
// and Space presses it. In the composer, Tab from the question reaches the first option, and
// letters typed there never act on the stage.
TEST_F(StageKeysX11Test, SpaceStepsWhereNothingWasTabbedToInEveryDesign) {
  MicAccess::setReaderForTesting([] { return MicAccess::Status::authorized; });
  auto& appearance = style::AppearanceSettings::shared();
  const style::AppearanceStored before = appearance.stored();
  auto record = before;
  record.onboarded = true;
  appearance.setStored(record);
  scenes->presentAtLaunch();
  QWidget* main = scenes->mainWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(exposed(main));
  stage().update([](StageShow& show) { show.rules = SharedVector<StageRule>(); });
  model->deck().previous();
  ASSERT_EQ(slide(), 0);
  const auto spaceSteps = [&](const char* after) {
    SCOPED_TRACE(after);
    while (slide() > 2) model->deck().previous();
    const int was = slide();
    press("space");
    EXPECT_TRUE(runUntil([&] { return slide() == was + 1; }, 5s))
        << "focused " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")
        << " " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
  };
  // Tab or Backtab, waited for until the focus moved.
  const auto tab = [](const char* key) {
    QWidget* was = QApplication::focusWidget();
    Openbox::key(key);
    runUntil([&] { return QApplication::focusWidget() != was; }, 5s);
  };
  for (style::AppStyleID id : {style::AppStyleID::signal, style::AppStyleID::native, style::AppStyleID::studio,
                               style::AppStyleID::aurora}) {
    SCOPED_TRACE("design " + std::to_string(int(id)));
    record.style = id;
    appearance.setStored(record);
    runFor(300ms);
    focus(main);
    spaceSteps("the main window activated, live");

    QWidget* row = main->findChild<QWidget*>("row.live");
    ASSERT_NE(row, nullptr);
    Openbox::click(row->mapToGlobal(row->rect().center()));
    runFor(300ms);
    ASSERT_TRUE(focused(main));
    spaceSteps("a click on a sidebar row");

    // The composer: a question, Tab, then letters for the first option.
    FloatingPanel* composer = composeQuestion("Which clicker?");
    ASSERT_TRUE(composer);
    auto* view = composerView(composer);
    polls::PollOptionsEditor* editor = view->optionsEditor();
    ASSERT_NE(editor, nullptr);
    tab("Tab");
    ASSERT_EQ(QApplication::focusWidget(), editor->field(0));
    Openbox::type("bt");
    EXPECT_TRUE(runUntil([&] { return editor->field(0)->text() == "bt"; }, 5s)) << editor->field(0)->text().toStdString();
    EXPECT_FALSE(stage().engine().runtime.blackout);
    // The same letters from a kit control of the composer, reached by Backtab, stay there.
    tab("shift+Tab");
    tab("shift+Tab");
    ASSERT_NE(qobject_cast<style::StyledButton*>(QApplication::focusWidget()), nullptr);
    ASSERT_TRUE(style::focusedByKeyboard(QApplication::focusWidget()));
    Openbox::type("bq");
    runFor(300ms);
    EXPECT_FALSE(stage().engine().runtime.blackout);
    if (id == style::AppStyleID::signal) {
      // "Add option" puts the focus in the new option.
      const int rows = editor->rowCount();
      QWidget* add = editor->addButton();
      for (int i = 0; i < 12 && QApplication::focusWidget() != add; ++i) tab("Tab");
      ASSERT_EQ(QApplication::focusWidget(), add);
      press("space");
      ASSERT_TRUE(runUntil([&] { return editor->rowCount() == rows + 1; }, 5s));
      EXPECT_EQ(QApplication::focusWidget(), editor->field(rows));
      Openbox::type("c");
      EXPECT_TRUE(runUntil([&] { return editor->field(rows)->text() == "c"; }, 5s));
    }
    EXPECT_FALSE(stage().engine().runtime.blackout);
    press("Escape");
    ASSERT_TRUE(runUntil([&] { return !composer->isVisible(); }, 5s));
    ASSERT_TRUE(focused(main));
    spaceSteps("the composer closed with Escape");

    // Backtab to the link's copy button: it draws its mark, and Space presses it.
    auto* copy = main->findChild<style::StyledButton*>("copyLink");
    ASSERT_NE(copy, nullptr);
    const QImage plain = copy->grab().toImage();
    for (int i = 0; i < 10 && QApplication::focusWidget() != copy; ++i) tab("shift+Tab");
    ASSERT_EQ(QApplication::focusWidget(), copy);
    const QImage marked = copy->grab().toImage();
    // A ring around the button: most of its outline changes.
    EXPECT_GT(changedPixels(plain, marked), copy->width() + copy->height()) << "no focus mark";
    int copies = 0;
    const auto counted = QObject::connect(copy, &style::StyledButton::clicked, [&] { ++copies; });
    const int at = slide();
    press("space");
    EXPECT_TRUE(runUntil([&] { return copies == 1; }, 5s));
    EXPECT_EQ(slide(), at);
    QObject::disconnect(counted);
    // The next design starts from a window activated again, as after Go live.
    focus(&controlRoom);
  }
  appearance.setStored(before);
  MicAccess::setReaderForTesting({});
}

// An open menu keeps every key, and a modal dialog's button tabbed to its Space; a window in front
// with no text field focused (Settings) still passes a clicker's keys to the stage.
TEST_F(StageKeysX11Test, MenusAndDialogsKeepTheirKeysAndOtherWindowsPassTheClicker) {
  focus(&controlRoom);
  QMenu* presenter = scenes->commands().menu("Presenter");
  ASSERT_NE(presenter, nullptr);
  controlRoom.menuBar()->setActiveAction(presenter->menuAction());
  ASSERT_TRUE(runUntil([&] { return presenter->isVisible(); }, 5s));
  press("b");
  press("Next");
  runFor(300ms);
  EXPECT_FALSE(stage().engine().runtime.blackout);
  EXPECT_EQ(slide(), 1);
  EXPECT_TRUE(presenter->isVisible());
  press("Escape");
  press("Escape");
  ASSERT_TRUE(runUntil([&] { return !presenter->isVisible(); }, 5s));

  // Cancel focused by the dialog itself, then tabbed to: either way Space is the dialog's.
  for (bool tabbed : {false, true}) {
    SCOPED_TRACE(tabbed ? "Cancel tabbed to" : "Cancel focused by the dialog");
    QDialog dialog(&controlRoom);
    dialog.setWindowTitle("Import Talk Plan");
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, &dialog);
    (new QVBoxLayout(&dialog))->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QWidget* cancel = buttons->button(QDialogButtonBox::Cancel);
    if (!tabbed) cancel->setFocus();
    dialog.show();
    focus(&dialog);
    for (int i = 0; tabbed && i < 4 && QApplication::focusWidget() != cancel; ++i) press("Tab");
    ASSERT_EQ(QApplication::focusWidget(), cancel);
    press("space");
    EXPECT_TRUE(runUntil([&] { return !dialog.isVisible(); }, 5s));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(slide(), 1);
  }
  // A file dialog with its list focused: Space stays in the list (its files are typed into, as a
  // field is, so the clicker's keys stay there too).
  {
    QFileDialog files(&controlRoom, "Import a talk plan", QString::fromStdString(dir.pathStd()));
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setWindowModality(Qt::ApplicationModal);
    files.show();
    focus(&files);
    // The list or the detailed view, whichever the dialog shows.
    QAbstractItemView* list = nullptr;
    for (auto* view : files.findChildren<QAbstractItemView*>())
      if (view->isVisible() && (view->objectName() == "listView" || view->objectName() == "treeView")) list = view;
    ASSERT_NE(list, nullptr);
    list->setFocus();
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == list; }, 5s));
    press("space");
    EXPECT_TRUE(files.isVisible());
    EXPECT_EQ(slide(), 1);
    files.reject();
  }

  // Settings in front, its pane list focused: Page Down steps the program.
  QWidget settings;
  settings.setWindowTitle("Settings");
  auto* panes = new QListWidget(&settings);
  panes->addItems({"General", "Captions", "Link & Network"});
  (new QVBoxLayout(&settings))->addWidget(panes);
  settings.show();
  focus(&settings);
  panes->setFocus();
  press("Next");
  EXPECT_TRUE(runUntil([&] { return slide() == 2; }, 5s));
}

// The panels with "panels above full screen" on, under openbox: a console made key still floats
// above the program gone full screen when the program has the keyboard again, and stays so
// through the setting switched off and on and the program leaving and re-entering full screen;
// with the setting off every panel is a window the window manager manages.
class PanelsAboveFullScreenX11 : public AppModelTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    if (!wm || !wm->ok) GTEST_SKIP() << "needs openbox, xprop and xdotool";
    style::setAnimationsEnabled(false);
    model = makeModel();
    model->updateConfig([](Config& c) { c.panelsAboveFullscreen = true; });
    manager = std::make_unique<FloatingPanelManager>(*model, &defaults);
    panels::registerPanels(*manager);
    qa::registerQAPanels(*manager);
    model->panelWiring().setPanels(manager.get());
  }
  void TearDown() override {
    if (model) model->panelWiring().setPanels(nullptr);
    manager.reset();
    model.reset();
  }
  static xcb_connection_t* x() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }
  static xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(x())).data->root; }
  static std::vector<xcb_window_t> children(xcb_window_t w, xcb_window_t* parent = nullptr) {
    std::vector<xcb_window_t> out;
    if (auto* r = xcb_query_tree_reply(x(), xcb_query_tree(x(), w), nullptr)) {
      const xcb_window_t* c = xcb_query_tree_children(r);
      out.assign(c, c + xcb_query_tree_children_length(r));
      if (parent) *parent = r->parent;
      std::free(r);
    }
    return out;
  }
  // The root's child that holds a window (the window manager's frame around a managed one).
  static xcb_window_t topOf(xcb_window_t w) {
    for (int depth = 0; depth < 8; ++depth) {
      xcb_window_t parent = 0;
      children(w, &parent);
      if (!parent || parent == root()) return w;
      w = parent;
    }
    return w;
  }
  // True when `upper` lies above `lower` in the root's stacking order (bottom first).
  static bool above(QWidget* upper, QWidget* lower) {
    const std::vector<xcb_window_t> order = children(root());
    const auto at = [&](QWidget* w) {
      return std::find(order.begin(), order.end(), topOf(xcb_window_t(w->winId()))) - order.begin();
    };
    return at(upper) > at(lower);
  }
  static bool managed(QWidget* w) {
    auto* a = xcb_get_window_attributes_reply(x(), xcb_get_window_attributes(x(), xcb_window_t(w->winId())), nullptr);
    const bool redirect = a && a->override_redirect;
    std::free(a);
    return !redirect;
  }
  bool focused(QWidget* w) {
    return runUntil([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 10s);
  }
  void setAbove(bool on) {
    model->updateConfig([on](Config& c) { c.panelsAboveFullscreen = on; });
    runFor(300ms);
  }

  std::unique_ptr<AppModel> model;
  std::unique_ptr<FloatingPanelManager> manager;
};

TEST_F(PanelsAboveFullScreenX11, AConsoleMadeKeyStaysAboveTheFullScreenProgram) {
  QWidget program;
  program.setWindowTitle("Program");
  program.resize(800, 600);
  program.show();
  ASSERT_TRUE(exposed(&program));
  program.showFullScreen();
  ASSERT_TRUE(runUntil([&] { return program.windowHandle()->visibility() == QWindow::FullScreen; }, 5s));
  program.activateWindow();
  ASSERT_TRUE(focused(&program));

  manager->show(*FloatingPanelManager::standardSpec(QAPanelSpecs::consoleId));
  FloatingPanel* console = manager->panel(QAPanelSpecs::consoleId);
  ASSERT_NE(console, nullptr);
  ASSERT_TRUE(exposed(console));
  EXPECT_TRUE(runUntil([&] { return above(console, &program); }, 5s));
  // A press makes it key: it takes the keyboard and stays above.
  const auto press = [&] { Openbox::click(console->mapToGlobal(QPoint(console->width() / 2, 25))); };
  press();
  ASSERT_TRUE(focused(console));
  EXPECT_TRUE(runUntil([&] { return Openbox::focus() == QString::number(console->winId()); }, 5s));

  // The program takes the keyboard back (the presenter clicks the slide show).
  const auto programInFront = [&](const char* step) {
    SCOPED_TRACE(step);
    program.activateWindow();
    ASSERT_TRUE(focused(&program));
    EXPECT_TRUE(console->isVisible());
    EXPECT_TRUE(runUntil([&] { return above(console, &program); }, 5s)) << "the console is behind the program";
  };
  programInFront("made key");

  setAbove(false);
  EXPECT_TRUE(runUntil([&] { return console->isVisible() && managed(console); }, 5s)) << "left unmanaged";
  setAbove(true);
  EXPECT_TRUE(console->isVisible());
  programInFront("the setting off and on");

  // Each state as the window manager has made it, so no press lands in the middle of a change.
  program.showNormal();
  ASSERT_TRUE(runUntil([&] { return program.windowHandle()->visibility() == QWindow::Windowed; }, 5s));
  runFor(300ms);
  program.showFullScreen();
  ASSERT_TRUE(runUntil([&] { return program.windowHandle()->visibility() == QWindow::FullScreen; }, 5s));
  runFor(300ms);
  programInFront("the program out of full screen and back");

  // Key again after all that: a press still gives it the keyboard.
  press();
  EXPECT_TRUE(focused(console));
  EXPECT_TRUE(runUntil([&] { return above(console, &program); }, 5s));
  // Hidden while it has the keyboard: the keyboard goes back to a window, not nowhere.
  manager->close(QAPanelSpecs::consoleId);
  EXPECT_TRUE(focused(&program)) << Openbox::focus().toStdString();
}

}  // namespace
}  // namespace qv::test
