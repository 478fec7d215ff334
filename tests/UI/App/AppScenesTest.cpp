// The application's windows, its menu commands and the menu-bar extra, on the offscreen
// platform, against a real model (the in-process relay on loopback when a test goes live).

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>
#include <QSystemTrayIcon>
#include <QTest>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/App/MenuBarExtra.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"
#include "App/TimerWiring.h"

namespace qv::test {
namespace {

// A title as the menu shows it ("&&" is a literal ampersand).
// The title a menu shows, without the chord drawn after its tab.
QString shown(const QAction* a) { return a->text().section('\t', 0, 0).replace("&&", "&"); }

// Counts hidden windows too, and closed ones that are not deleted yet, so a caller must wait for a
// deletion before it counts.
int topLevelsNamed(const QString& name) {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name) ++n;
  return n;
}

// An engine that starts and stops at once.
class QuickEngine : public SpeechEngine {
 public:
  // Both coroutines finish without suspending and the class reports no words, so a test can have a
  // running mic without a recogniser.
  QCoro::Task<void> start(SpeechLocale, std::vector<std::string>) override { co_return; }
  QCoro::Task<void> stop() override { co_return; }
};

// Every hook of the commands, recording its calls.
struct HookCalls {
  // In the order the commands fired, across all hooks, so one comparison checks the order as well
  // as the calls.
  std::vector<std::string> calls;
  // Borrowed from the test that sets it; null means that no companion panel exists yet.
  QWidget* companionPanel = nullptr;

  // The hooks capture this object, so it must stay alive and in place for as long as a command may
  // fire. It leaves undoStack and updatesUnavailable unset; the tests that need those add them to
  // a copy of the hooks.
  void fill(AppCommands& commands) {
    AppCommandsHooks h;
    // Makes a hook that records a fixed word; each one keeps its own copy of the word, since the
    // parameter is gone by the time the hook runs.
    auto note = [this](std::string what) { return [this, what](AppModel&) { calls.push_back(what); }; };
    h.toggleQR = note("qr");
    h.toggleCaptions = note("captions");
    h.toggleTimerOutput = note("timer");
    h.popUpQuestion = [this](AppModel&, std::optional<std::string> id, double seconds) {
      // A missing id is written as "-" and the seconds lose their fraction, so a call without an
      // id for 12 seconds reads "popUp - 12".
      calls.push_back("popUp " + id.value_or("-") + " " + std::to_string(static_cast<int>(seconds)));
    };
    h.showStageControl = note("stageControl");
    h.showDesigner = note("designer");
    h.showStream = note("stream");
    h.togglePanel = [this](AppModel&, const std::string& panel) { calls.push_back("panel " + panel); };
    // Reads the field when called, not when filled, so a test can change the panel between two
    // triggers.
    h.companionPanel = [this](AppModel&) { return companionPanel; };
    h.showCompanionPanel = note("showCompanion");
    h.importPlan = [this](AppModel&, Workspace&) { calls.push_back("importPlan"); };
    h.exportPlan = note("exportPlan");
    h.importBundle = note("importBundle");
    h.checkForUpdates = [this] { calls.push_back("checkForUpdates"); };
    h.canCheckForUpdates = [] { return true; };
    commands.setHooks(std::move(h));
  }
};

// Owns the model, the workspace and the scenes of one test. Nothing exists until the test calls
// build(), because some tests need another environment or have to set makeEngine before the model
// is made.
class AppScenesTest : public AppModelTest {
 protected:
  void build(Environment environment = {{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}}) {
    model = makeModel(std::move(environment));
    // Already onboarded, so no onboarding sheet is asked for.
    workspace = std::make_unique<Workspace>(true);
    scenes = std::make_unique<AppScenes>(*model, *workspace);
  }
  // The scenes were given references to the model and the workspace, so they must go first.
  void TearDown() override {
    scenes.reset();
    workspace.reset();
    model.reset();
  }
  AppCommands& commands() { return scenes->commands(); }
  QAction* action(std::string_view key) {
    QAction* a = commands().action(key);
    // A key that is not in the table fails the test, but null is still returned, since gtest's
    // ASSERT can't be used in a function that returns a value.
    EXPECT_NE(a, nullptr) << key;
    return a;
  }
  // Opens the menu's states as the menu bar does before showing it.
  void showMenu(const char* title) {
    QMenu* m = commands().menu(title);
    ASSERT_NE(m, nullptr) << title;
    // Emitting the signal runs the refresh without popping up a menu, which would need a visible
    // window and a way to close it again.
    emit m->aboutToShow();
  }

  // Declared in building order, so that members left to their destructors would also go scenes
  // first.
  std::unique_ptr<AppModel> model;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<AppScenes> scenes;
};

TEST(Workspace, StartsOnTheTalkPageAndAsksForOnboardingOnlyWhenUntold) {
  struct Row {
    // Nothing stored differs from a stored false: only the first leads to the question.
    std::optional<bool> onboarded;
    std::optional<bool> appearanceSays;  // none: no one to ask
    bool sheet;
  };
  const std::vector<Row> rows = {
      {true, false, false}, {false, true, true}, {std::nullopt, false, true},
      {std::nullopt, true, false}, {std::nullopt, std::nullopt, false},
  };
  for (const Row& r : rows) {
    int asked = 0;
    std::function<bool()> ask;
    // The value is copied because the function may be called later; the count is shared to show
    // how often it was asked. Without an answer in the row, ask stays an empty function, which
    // would throw if it were called.
    if (r.appearanceSays) ask = [&asked, v = *r.appearanceSays] { ++asked; return v; };
    Workspace w(r.onboarded, ask);
    EXPECT_EQ(w.showOnboarding(), r.sheet);
    // The || binds before the ?:, and r.onboarded here means that a value is stored, even false.
    // So {false, true} expects no question, {none, false} one, and {none, none} none, as there is
    // no function to ask.
    EXPECT_EQ(asked, r.onboarded || !r.appearanceSays ? 0 : 1);
    EXPECT_EQ(w.selection(), Destination::talk);
    EXPECT_FALSE(w.inspectorShown());
  }
  // Observers hear of real changes only.
  Workspace w(true);
  int changes = 0;
  QObject::connect(&w, &Workspace::selectionUpdated, [&] { ++changes; });
  w.setSelection(Destination::talk);
  w.setSelection(Destination::shows);
  w.setSelection(Destination::shows);
  w.setSelection(std::nullopt);
  // The page starts as talk, so setting talk is no change; shows counts once and its repeat not at
  // all; clearing the selection is the second change.
  EXPECT_EQ(changes, 2);
}

TEST_F(AppScenesTest, WindowsByIdentifierWithTitlesSizesAndStyleRoots) {
  build();
  struct Row {
    const char* id;
    const char* title;
    QSize size;
    // True for windows that set a style of their own; the others must fall back to the native one.
    bool styleRoot;
  };
  const std::vector<Row> rows = {
      // The main window's title is the selected page's.
      {"setup", "Talk & languages", {1320, 880}, true},
      {"talks", "Talks", {1120, 760}, true},
      {"hosted", "Hosted", {1040, 720}, false},
      {"technician", "Technician", {980, 680}, false},
      {"settings", "Settings", {940, 680}, true},
  };
  // Only the main window exists before anything is opened; it is a main window with the menus.
  ASSERT_NE(scenes->window("setup"), nullptr);
  EXPECT_EQ(scenes->window("setup"), scenes->mainWindow());
  EXPECT_NE(qobject_cast<QMainWindow*>(scenes->mainWindow()), nullptr);
  for (const Row& r : rows) {
    if (QString(r.id) != "setup") {
      // The other windows are made when first opened, so asking for one before that must give null
      // and not create it.
      EXPECT_EQ(scenes->window(r.id), nullptr) << r.id;
    }
  }
  EXPECT_FALSE(scenes->mainWindow()->isVisible());
  scenes->presentAtLaunch();
  EXPECT_TRUE(scenes->mainWindow()->isVisible());

  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    scenes->open(r.id);
    QWidget* w = scenes->window(r.id);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->objectName(), r.id);
    EXPECT_EQ(w->windowTitle(), r.title);
    EXPECT_EQ(w->size(), r.size);
    EXPECT_EQ(AppScenes::defaultSize(r.id), r.size);
    // A style root marks its window; the others read the default style.
    EXPECT_EQ(w->property("qvAppStyle").isValid(), r.styleRoot);
    if (!r.styleRoot) {
      // Looks the style up from the window itself, as its contents would, and must end at the
      // native style because no property was set.
      EXPECT_EQ(style::styleEnv(w).appStyle->id, style::AppStyle::native().id);
    }
  }
  // The hosted window's controls take the brand colour as their accent.
  EXPECT_EQ(scenes->window("hosted")->palette().color(QPalette::Highlight),
            style::qcolor(style::AppStyle::brandPrimary(), style::systemScheme()));
  // The main window can shrink to its content's minimum, not below it.
  QMainWindow* main = qobject_cast<QMainWindow*>(scenes->mainWindow());
  // QWIDGETSIZE_MAX is Qt's value for no limit, so this shows that the default size was not set as
  // a fixed one.
  EXPECT_EQ(main->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  // Far below any usable size: the window must stop at the minimum its content asks for. It may
  // stay wider than that, hence the comparison with at least.
  main->resize(10, 10);
  EXPECT_GE(main->width(), main->centralWidget()->minimumSizeHint().width());
}

TEST_F(AppScenesTest, OpeningAgainBringsTheOneWindowForward) {
  build();
  scenes->open("talks");
  QWidget* first = scenes->window("talks");
  ASSERT_NE(first, nullptr);
  // Minimised first, so that the second open has something to undo.
  first->showMinimized();
  scenes->open("talks");
  EXPECT_EQ(scenes->window("talks"), first);
  EXPECT_EQ(topLevelsNamed("talks"), 1);
  EXPECT_FALSE(first->isMinimized());

  // Closed for good; opening it again makes a fresh one.
  QPointer<QWidget> closed(first);
  first->close();
  // Deletion after a close goes through the event loop; until then the old window would still be
  // counted by topLevelsNamed().
  ASSERT_TRUE(runUntil([&] { return closed.isNull(); }));
  EXPECT_EQ(scenes->window("talks"), nullptr);
  scenes->open("talks");
  // Only checked for existence: a new window may be allocated at the old one's address, so
  // comparing it with first would prove nothing.
  EXPECT_NE(scenes->window("talks"), nullptr);
  EXPECT_EQ(topLevelsNamed("talks"), 1);

  // The main window is never a second time, and an unknown identifier opens nothing.
  scenes->open("setup");
  EXPECT_EQ(topLevelsNamed("setup"), 1);
  // Counts every top-level widget, so a stray window would be noticed even if it were hidden and
  // had no name.
  const int before = QApplication::topLevelWidgets().size();
  scenes->open("nowhere");
  EXPECT_EQ(scenes->window("nowhere"), nullptr);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

TEST_F(AppScenesTest, ShortcutTableAndMenuOrder) {
  build();
  struct Row {
    const char* key;
    const char* title;
    const char* shortcut;  // portable text; empty: none
  };
  const std::vector<Row> rows = {
      {"talksWindow", "Talks…", "Ctrl+Shift+T"},
      {"importBundle", "Import .quorvella Bundle…", "Ctrl+Shift+I"},
      {"importPlan", "Import Talk Plan…", ""},
      {"exportPlan", "Export Talk Plan…", ""},
      {"undo", "Undo", "Ctrl+Z"},
      {"redo", "Redo", "Ctrl+Shift+Z"},
      {"live", "Live", "Ctrl+1"},
      {"prepare", "Prepare", "Ctrl+2"},
      {"library", "Library", "Ctrl+3"},
      {"talksPage", "Talks", "Ctrl+4"},
      {"goLive", "Go live", "Ctrl+Shift+L"},
      {"mic", "Resume mic", "Ctrl+Alt+Super+M"},
      {"nextSection", "Next section", "Ctrl+Alt+Super+N"},
      {"qr", "Show/hide QR code", "Ctrl+Alt+Super+Q"},
      {"popUpQuestion", "Show/hide Q&A speaker view", "Ctrl+Alt+Super+A"},
      {"qaSpeakerView", "Q&A speaker view…", ""},
      {"captions", "Show/hide captions", "Ctrl+Alt+Super+C"},
      {"timer", "Show/hide timer", "Ctrl+Alt+Super+T"},
      {"quickPoll", "Quick poll…", "Ctrl+Alt+Super+P"},
      {"companion", "Companion phones…", ""},
      {"stageControl", "Stage control…", "Ctrl+Shift+K"},
      {"designer", "Show designer…", ""},
      {"showsLibrary", "Shows library", ""},
      {"stream", "Stream output for OBS…", ""},
      {"technician", "Technician view", "Ctrl+Alt+T"},
      {"stayOnTop", "Stay on top of presentations", ""},
      {"checkForUpdates", "Check for Updates…", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    QAction* a = action(r.key);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(shown(a), QString::fromUtf8(r.title));
    // The table writes Super where Qt's portable text has Meta, so "Ctrl+Alt+Super+M" is compared
    // as "Ctrl+Alt+Meta+M". An empty text gives an empty sequence, which equals that of an action
    // without a shortcut.
    EXPECT_EQ(a->shortcut(), QKeySequence(QString(r.shortcut).replace("Super", "Meta"), QKeySequence::PortableText));
    // The menu draws the chord as every other text writes it, not in Qt's own order.
    EXPECT_EQ(a->text().section('\t', 1), QString::fromUtf8(r.shortcut));
    // The first character of an empty text is the terminating zero, so rows without a chord skip
    // the context check.
    if (*r.shortcut) {
      EXPECT_EQ(a->shortcutContext(), Qt::ApplicationShortcut);
    }
  }
  // No two commands share a chord.
  std::set<QString> chords;
  // Goes through the command table itself, not the rows above, so a command added there later is
  // checked for a clash as well. insert() reports false for a chord already in the set.
  for (const AppCommands::Spec& s : AppCommands::table()) {
    if (!s.shortcut.isEmpty()) {
      EXPECT_TRUE(chords.insert(s.shortcut.toString()).second) << s.shortcut.toString().toStdString();
    }
  }

  // The menu bar: menus in order; the Presenter menu's rows and separators in order.
  QMenuBar* bar = qobject_cast<QMainWindow*>(scenes->mainWindow())->menuBar();
  QStringList menus;
  for (QAction* a : bar->actions()) menus << a->text();
  EXPECT_EQ(menus, QStringList({"File", "Edit", "View", "Presenter", "Help"}));
  QStringList presenter;
  // A separator becomes "-", so moving one between groups fails the comparison as much as moving a
  // command does.
  for (QAction* a : commands().menu("Presenter")->actions()) presenter << (a->isSeparator() ? "-" : shown(a));
  EXPECT_EQ(presenter, QStringList({"Go live", "Resume mic", "Next section", "-", "Show/hide QR code",
                                    "Show/hide Q&A speaker view", "Q&A speaker view…", "Show/hide captions",
                                    "Show/hide timer", "Quick poll…", "Companion phones…", "-", "Stage control…",
                                    "Show designer…", "Shows library", "Stream output for OBS…", "-",
                                    "Technician view", "Stay on top of presentations"}));
  QStringList view;
  for (QAction* a : commands().menu("View")->actions()) view << (a->isSeparator() ? "-" : shown(a));
  EXPECT_EQ(view, QStringList({"Live", "Prepare", "Library", "Talks", "-", "Show Inspector"}));
}

// Undo and Redo name the edit they act on and follow the history as it changes.
TEST_F(AppScenesTest, EditMenuFollowsTheEditorsUndoHistory) {
  build();
  QUndoStack history;
  // setHooks() takes the whole set, so a test that changes one hook copies the current ones, edits
  // the copy and hands it back.
  AppCommandsHooks h = commands().hooks();
  h.undoStack = [&history](AppModel&) { return &history; };
  commands().setHooks(std::move(h));
  QAction* undo = action("undo");
  QAction* redo = action("redo");
  // No menu was opened: the states must already be right once the hooks are set, because a
  // shortcut can fire without the menu.
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  auto* step = new QUndoCommand(QStringLiteral("Nudge"));
  // The stack takes ownership of the command and runs its redo(). A plain QUndoCommand does
  // nothing there, so only its text and the stack's index matter here.
  history.push(step);
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_EQ(shown(undo), "Undo Nudge");
  undo->trigger();
  // The index is the number of steps applied: 0 after the undo, 1 again after the redo.
  EXPECT_EQ(history.index(), 0);
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_TRUE(redo->isEnabled());
  EXPECT_EQ(shown(redo), "Redo Nudge");
  redo->trigger();
  EXPECT_EQ(history.index(), 1);
  // Without a history both stay off.
  h = commands().hooks();
  // This also drops the hook that refers to the local history, which ends with the test body,
  // before the scenes do.
  h.undoStack = nullptr;
  commands().setHooks(std::move(h));
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_EQ(shown(undo), "Undo");
}

TEST_F(AppScenesTest, ShortcutsWorkFromEveryWindowWithoutOpeningAMenu) {
  build();
  HookCalls hooks;
  // Filled before any key is pressed, since a command without its hook is disabled and its
  // shortcut would do nothing.
  hooks.fill(commands());
  scenes->presentAtLaunch();
  scenes->open("talks");
  QWidget* talks = scenes->window("talks");
  ASSERT_NE(talks, nullptr);
  talks->activateWindow();
  // Qt matches shortcuts against the active window, so a key sent before the activation has
  // arrived could be lost.
  ASSERT_TRUE(QTest::qWaitForWindowActive(talks));
  QTest::keyClick(talks, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(workspace->selection(), Destination::live);
  // The chord the table writes with Super: Qt calls that key Meta.
  QTest::keyClick(talks, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  EXPECT_EQ(hooks.calls, std::vector<std::string>{"captions"});
  // A command that needs a live session does nothing before one.
  QTest::keyClick(talks, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  EXPECT_EQ(hooks.calls, std::vector<std::string>{"captions"});
  scenes->mainWindow()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(scenes->mainWindow()));
  QTest::keyClick(scenes->mainWindow(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_NE(scenes->window("technician"), nullptr);
}

TEST_F(AppScenesTest, EnabledStatesBeforeLiveWithAndWithoutTheirSubsystems) {
  build();
  struct Row {
    const char* key;
    bool withoutHooks;  // nothing joined yet
    bool withHooks;     // every subsystem joined, not live
  };
  // A row with false and true depends only on its subsystem. The rows that stay false also need a
  // live session, except the speaker view, which needs a panel layer; those true in both columns
  // are handled without a hook.
  const std::vector<Row> rows = {
      {"goLive", true, true},        {"mic", false, false},          {"nextSection", true, true},
      {"qr", false, false},          {"popUpQuestion", false, false}, {"captions", false, true},
      {"qaSpeakerView", false, false},  // no panel layer here
      {"timer", false, true},        {"quickPoll", false, true},     {"companion", false, true},
      {"stageControl", false, true}, {"designer", false, true},      {"showsLibrary", true, true},
      {"stream", false, true},       {"technician", true, true},     {"stayOnTop", true, true},
      {"live", true, true},          {"talksPage", true, true},      {"importPlan", false, true},
      {"exportPlan", false, true},   {"talksWindow", true, true},    {"importBundle", false, true},
      {"checkForUpdates", false, true},
  };
  // Both menus are shown because importPlan, exportPlan and importBundle sit in File and take
  // their states from there or from the hooks.
  showMenu("Presenter");
  showMenu("File");
  for (const Row& r : rows) EXPECT_EQ(action(r.key)->isEnabled(), r.withoutHooks) << r.key;
  HookCalls hooks;
  hooks.fill(commands());
  // File is not shown again, yet its import and export rows must now be enabled, so their states
  // may not wait for that menu to open.
  showMenu("Presenter");
  for (const Row& r : rows) EXPECT_EQ(action(r.key)->isEnabled(), r.withHooks) << r.key;
  EXPECT_EQ(shown(action("goLive")), "Go live");
  EXPECT_EQ(shown(action("popUpQuestion")), "Show/hide Q&A speaker view");

  // The updater's own answer disables its command while it cannot check.
  AppCommandsHooks cannotCheck = commands().hooks();
  cannotCheck.canCheckForUpdates = [] { return false; };
  commands().setHooks(std::move(cannotCheck));
  EXPECT_FALSE(action("checkForUpdates")->isEnabled());
  // Without a reason to give, the line under the command stays hidden, although the command itself
  // is off.
  EXPECT_FALSE(action("updatesUnavailable")->isVisible());
  // A build without an updater says why, in a line under the command.
  AppCommandsHooks none = commands().hooks();
  // The copy still holds the canCheckForUpdates that answers false, so the command stays off and
  // the reason is added below it.
  none.updatesUnavailable = [] { return QString("Updates are not configured: this build has no update key."); };
  commands().setHooks(std::move(none));
  // Hidden actions are left out and disabled ones marked, so the list is what a user would see:
  // both lines there, neither to be clicked.
  QStringList help;
  for (QAction* a : commands().menu("Help")->actions())
    if (a->isVisible()) help << shown(a) + (a->isEnabled() ? "" : " (off)");
  EXPECT_EQ(help, QStringList({"Check for Updates… (off)",
                               "Updates are not configured: this build has no update key. (off)"}));
}

TEST_F(AppScenesTest, ActionsReachTheirSubsystemsAndPages) {
  build();
  HookCalls hooks;
  hooks.fill(commands());
  for (const char* key : {"captions", "timer", "quickPoll", "stageControl", "designer", "stream", "importPlan",
                          "exportPlan", "checkForUpdates"})
    action(key)->trigger();
  // The quick poll has no hook of its own: it goes through togglePanel with the panel's name,
  // which is why its entry reads "panel pollComposer".
  EXPECT_EQ(hooks.calls,
            (std::vector<std::string>{"captions", "timer", "panel pollComposer", "stageControl", "designer",
                                      "stream", "importPlan", "exportPlan", "checkForUpdates"}));

  // "Next section" steps the model's talk timer.
  model->timerWiring().startTimer();
  // Checked first, because stepping a timer that isn't running would say nothing about the
  // command.
  ASSERT_TRUE(model->timer().isRunning());
  action("nextSection")->trigger();
  EXPECT_EQ(model->timer().index, 1);

  // The companion panel: shown when absent or hidden, ordered out when it shows.
  hooks.calls.clear();
  // Three states in turn: no panel and a hidden panel both call the show hook, while a visible one
  // is hidden directly without a hook. That makes two recorded calls for three triggers.
  action("companion")->trigger();
  QWidget panel;
  hooks.companionPanel = &panel;
  action("companion")->trigger();
  panel.show();
  action("companion")->trigger();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"showCompanion", "showCompanion"}));

  // The bundle import runs its panel, then opens the talks window.
  hooks.calls.clear();
  action("importBundle")->trigger();
  EXPECT_NE(scenes->window("talks"), nullptr);
  EXPECT_EQ(hooks.calls, std::vector<std::string>{"importBundle"});
  action("technician")->trigger();
  EXPECT_NE(scenes->window("technician"), nullptr);
  action("settings")->trigger();
  EXPECT_NE(scenes->window("settings"), nullptr);

  // Pages; the shows library also brings the main window forward.
  struct Page {
    const char* key;
    Destination page;
  };
  // The keys don't match the page names everywhere: "prepare" selects talk and "library" selects
  // shows.
  for (const Page& p : std::vector<Page>{{"live", Destination::live},
                                         {"prepare", Destination::talk},
                                         {"library", Destination::shows},
                                         {"talksPage", Destination::talks}}) {
    action(p.key)->trigger();
    EXPECT_EQ(workspace->selection(), p.page) << p.key;
  }
  // This test never called presentAtLaunch(), and choosing a page only changes the workspace, so
  // the main window is still hidden until showsLibrary brings it up.
  EXPECT_FALSE(scenes->mainWindow()->isVisible());
  action("showsLibrary")->trigger();
  EXPECT_EQ(workspace->selection(), Destination::shows);
  EXPECT_TRUE(scenes->mainWindow()->isVisible());

  // The inspector toggles, and its title follows.
  action("inspector")->trigger();
  EXPECT_TRUE(workspace->inspectorShown());
  // The title is checked after the menu's refresh, as a user would read it.
  showMenu("View");
  EXPECT_EQ(shown(action("inspector")), "Hide Inspector");
}

// The sidebar's gear opens the Settings window, through the command the main window holds.
TEST_F(AppScenesTest, TheSidebarGearOpensSettings) {
  build();
  scenes->presentAtLaunch();
  // Found by object name, so renaming the button breaks this test and not the window.
  auto* gear = scenes->mainWindow()->findChild<style::StyledButton*>("settingsButton");
  ASSERT_NE(gear, nullptr);
  EXPECT_EQ(scenes->window("settings"), nullptr);
  // A real click on the widget, so the button's own connection is tested and not just the command
  // behind it.
  QTest::mouseClick(gear, Qt::LeftButton);
  ASSERT_NE(scenes->window("settings"), nullptr);
  EXPECT_TRUE(scenes->window("settings")->isVisible());
}

// Settings closes with Escape and with Ctrl+W, from a field too, as a desktop's settings window
// does; it saves as it goes, so nothing waits on closing.
TEST_F(AppScenesTest, EscapeAndCtrlWCloseSettings) {
  build();
  for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    scenes->open("settings");
    // The window may be deleted while the key is handled; the guarded pointer then turns null,
    // where a plain one would dangle.
    QPointer<QWidget> w = scenes->window("settings");
    ASSERT_NE(w, nullptr);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // A focused field sees the key first and might keep it for itself, so the test sends it to a
    // field where there is one.
    QWidget* target = w->findChild<QLineEdit*>();
    if (!target) target = w;
    target->setFocus();
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
    // Hidden or already deleted both count as closed, as the deletion may come later than the
    // close.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w || !w->isVisible(); }, 10000));
    // Carries out a deletion still waiting, so that window() gives null and the next key starts
    // with a new window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scenes->window("settings"), nullptr);
  }
}

TEST_F(AppScenesTest, PresenterMenuFollowsTheLiveSessionAndTheMenuBarIconTheMic) {
  // Set before build(), which makes the model. The environment there leaves out QUORVELLA_NO_MIC,
  // so that the mic can run with this engine.
  makeEngine = [] { return std::make_shared<QuickEngine>(); };
  build({{"QUORVELLA_TEST", "1"}});
  localTalk(*model, "menu-room");
  HookCalls hooks;
  hooks.fill(commands());
  MenuBarExtra& extra = scenes->menuBarExtra();
  EXPECT_EQ(extra.symbolName(), "waveform.circle");
  EXPECT_FALSE(extra.icon().isNull());
  int iconChanges = 0;
  // Counting begins after the first icon is set, so only changes caused by the session are
  // included.
  QObject::connect(&extra, &MenuBarExtra::symbolNameChanged, [&] { ++iconChanges; });

  action("goLive")->trigger();
  // Both are needed: the connection and the mic come up separately, and the icon and the mic's
  // title depend on the second.
  ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected && model->isTranscribing(); }))
      << model->lastError().value_or("no error");
  EXPECT_EQ(extra.symbolName(), "waveform.circle.fill");
  // Equal cache keys mean the tray holds the very icon the extra reports, not one that only looks
  // like it.
  EXPECT_EQ(extra.trayIcon().icon().cacheKey(), extra.icon().cacheKey());
  showMenu("Presenter");
  EXPECT_EQ(shown(action("goLive")), "End session");
  EXPECT_EQ(shown(action("mic")), "Pause mic");
  for (const char* key : {"mic", "qr", "popUpQuestion"}) EXPECT_TRUE(action(key)->isEnabled()) << key;
  // Without a running stage the pop-up command toggles the speaker view, by the same action.
  EXPECT_EQ(shown(action("popUpQuestion")), "Show/hide Q&A speaker view");
  action("qr")->trigger();
  action("popUpQuestion")->trigger();
  // The pop-up command passes no question id and asks for 12 seconds.
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"qr", "popUp - 12"}));

  // The mic pauses and resumes; the menu-bar icon follows each time.
  action("mic")->trigger();
  ASSERT_TRUE(runUntil([&] { return !model->isTranscribing(); }));
  EXPECT_EQ(extra.symbolName(), "waveform.circle");
  showMenu("Presenter");
  EXPECT_EQ(shown(action("mic")), "Resume mic");
  action("mic")->trigger();
  ASSERT_TRUE(runUntil([&] { return model->isTranscribing(); }));
  EXPECT_EQ(extra.symbolName(), "waveform.circle.fill");
  // Filled when going live, outlined on pause and filled on resume. The change at the end of the
  // session comes after this count.
  EXPECT_EQ(iconChanges, 3);

  // Ending: the session ends, and the commands that need one are disabled again.
  action("goLive")->trigger();
  // isLive() alone is not enough: the session may still be ending, and the menu is checked only
  // once that is over too.
  ASSERT_TRUE(runUntil([&] { return !model->isLive() && !model->isEnding(); }));
  showMenu("Presenter");
  EXPECT_EQ(shown(action("goLive")), "Go live");
  EXPECT_EQ(extra.symbolName(), "waveform.circle");
  for (const char* key : {"mic", "qr", "popUpQuestion"}) EXPECT_FALSE(action(key)->isEnabled()) << key;
}

TEST_F(AppScenesTest, StayOnTopIsTheSavedSetting) {
  // Not a scripted run, so settings are saved.
  build({{"QUORVELLA_NO_MIC", "1"}});
  // If saving were off, the reads from a new ConfigStore below would prove nothing, so the test
  // stops here.
  ASSERT_TRUE(model->persistConfig());
  QAction* onTop = action("stayOnTop");
  ASSERT_TRUE(onTop->isCheckable());
  EXPECT_TRUE(model->config().panelsAboveFullscreen);
  showMenu("Presenter");
  EXPECT_TRUE(onTop->isChecked());

  onTop->trigger();
  EXPECT_FALSE(model->config().panelsAboveFullscreen);
  // A new store reads what was written, so this checks the saved value and not the model's copy in
  // memory.
  EXPECT_FALSE(ConfigStore(defaults, secrets.store()).load(true).panelsAboveFullscreen);
  // A change made elsewhere shows in the check mark; showing it writes nothing.
  model->updateConfig([](Config& c) { c.panelsAboveFullscreen = true; });
  showMenu("Presenter");
  EXPECT_TRUE(onTop->isChecked());
  // The refresh sets the check mark from the setting; if that counted as a user's toggle, it would
  // write the setting back.
  EXPECT_TRUE(model->config().panelsAboveFullscreen);
  // Off and on again: each trigger must start from the refreshed mark, so two of them end at true,
  // in the model and in the store.
  onTop->trigger();
  onTop->trigger();
  EXPECT_TRUE(model->config().panelsAboveFullscreen);
  EXPECT_TRUE(ConfigStore(defaults, secrets.store()).load(true).panelsAboveFullscreen);
}

TEST_F(AppScenesTest, MenuBarExtraWindowAndIcons) {
  build();
  for (const char* name : {"waveform.circle", "waveform.circle.fill"}) EXPECT_TRUE(style::symbolAvailable(name)) << name;
  // The two states look different.
  EXPECT_NE(MenuBarExtra::drawIcon("waveform.circle").pixmap(22).toImage(),
            MenuBarExtra::drawIcon("waveform.circle.fill").pixmap(22).toImage());
  MenuBarExtra& extra = scenes->menuBarExtra();
  // Compared with the platform's own answer, because whether a tray exists depends on where the
  // test runs.
  EXPECT_EQ(extra.trayAvailable(), QSystemTrayIcon::isSystemTrayAvailable());
  // The window is made by the first toggle; the second one hides it and keeps the object, which is
  // why it can still be asked.
  EXPECT_EQ(extra.window(), nullptr);
  extra.toggleWindow();
  ASSERT_NE(extra.window(), nullptr);
  EXPECT_TRUE(extra.window()->isVisible());
  EXPECT_TRUE(extra.window()->property("qvAppStyle").isValid());
  extra.toggleWindow();
  EXPECT_FALSE(extra.window()->isVisible());
}

TEST_F(AppScenesTest, MainWindowAndMenusRenderOffscreen) {
  build();
  scenes->presentAtLaunch();
  HookCalls hooks;
  hooks.fill(commands());
  // With the variable set, the pictures stay in a folder of the caller's choice; otherwise they go
  // to the test's own directory.
  const QString folder = qEnvironmentVariableIsSet("QV_SCREENSHOT_DIR") ? qEnvironmentVariable("QV_SCREENSHOT_DIR")
                                                                        : dir.file("shots");
  // QImage::save() does not create folders and returns false when the folder is missing, which
  // would fail the checks below.
  QDir().mkpath(folder);
  QImage window = scenes->mainWindow()->grab().toImage();
  // The grabbed image is in device pixels and the widget's size is not, so on a screen with ratio
  // 2 a window 1320 wide gives an image 2640 wide.
  EXPECT_EQ(window.size(), scenes->mainWindow()->size() * scenes->mainWindow()->devicePixelRatio());
  EXPECT_TRUE(window.save(folder + "/scenes-main.png"));
  for (const char* title : {"File", "View", "Presenter", "Help"}) {
    QMenu* m = commands().menu(title);
    emit m->aboutToShow();
    // The menu is never popped up, so it has to be styled and given its size by hand, after the
    // refresh has set its titles; otherwise the picture could be cut off.
    m->ensurePolished();
    m->resize(m->sizeHint());
    QImage image = m->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(folder + "/scenes-menu-" + QString(title).toLower() + ".png"));
  }
  scenes->menuBarExtra().toggleWindow();
  // The extra's window exists only after the toggle above, so the order of these two lines
  // matters.
  EXPECT_TRUE(scenes->menuBarExtra().window()->grab().toImage().save(folder + "/scenes-extra.png"));
  for (const char* name : {"waveform.circle", "waveform.circle.fill"})
    EXPECT_TRUE(MenuBarExtra::drawIcon(name).pixmap(64).save(folder + "/scenes-icon-" + name + ".png"));
}

}  // namespace
}  // namespace qv::test
