/*
 * Turns one static table of commands into QActions, places them in the menu bar and keeps their
 * titles, enabled and checked states in line with the model, the workspace and the hooks. The
 * constructor builds the actions and connects the change signals, install() later puts the same
 * actions into menus and on the window, and setHooks() swaps the subsystems' functions; each of
 * the three ends in refresh(). The command key ties the steps together: building, installing and
 * refreshing look it up with at(), which throws for a key that is not there. Handlers read hooks_
 * when they run, so hooks set after building still take effect.
 */
#include "UI/App/AppCommands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>
#include <QWidget>

#include "App/AppModel.h"
#include "Platform/QuitSequence.h"
#include "App/TimerWiring.h"
#include "App/Workspace.h"
#include "Shared/Foundation/Log.h"
#include "UI/App/AppScenes.h"
#include "UI/Panels/PanelWiring.h"
#include "UI/Main/MainWindowRules.h"

namespace qv {

namespace {

// Modifiers as the keyboard's own: Command is Ctrl, Option is Alt, Control is Meta.
constexpr auto kLiveChord = Qt::META | Qt::ALT | Qt::CTRL;

// A chord as every other text writes it (Ctrl+Alt+Shift+Super+key), not in Qt's own order.
QString chordOf(const QKeySequence& keys) {
  // An empty sequence has no keys[0] to read. Only the first combination of a sequence is written
  // out.
  if (keys.isEmpty()) return {};
  const QKeyCombination combination = keys[0];
  const Qt::KeyboardModifiers m = combination.keyboardModifiers();
  std::string glyphs;
  // The glyphs are collected in a fixed order whatever order the chord was built in: META, ALT and
  // CTRL with M give "⌘⌥⌃M", which chordText() then turns into the displayed form.
  if (m & Qt::ControlModifier) glyphs += "\u2318";
  if (m & Qt::AltModifier) glyphs += "\u2325";
  if (m & Qt::ShiftModifier) glyphs += "\u21E7";
  if (m & Qt::MetaModifier) glyphs += "\u2303";
  // Only the bare key is converted, since its modifiers are already in the string. PortableText
  // keeps the key's name independent of the user's language.
  glyphs += QKeySequence(combination.key()).toString(QKeySequence::PortableText).toStdString();
  return QString::fromStdString(mainwin::chordText(glyphs));
}

// A title shown verbatim ("&" would otherwise mark a mnemonic), with its chord after the tab,
// where the menu draws it.
QString menuText(const QString& title, const QKeySequence& keys = {}) {
  // "Q&A speaker view…" becomes "Q&&A speaker view…", which Qt draws with a single ampersand. The
  // doubling comes before the chord is appended, so it touches the title alone.
  QString t = title;
  t.replace('&', "&&");
  if (!keys.isEmpty()) t += '\t' + chordOf(keys);
  return t;
}

// Both asynchronous commands decide between their two calls when they run.
QCoro::Task<> goLiveOrEnd(QPointer<AppModel> model) {
  // The QPointer is held by value in the coroutine and is null once the model is destroyed.
  // Neither branch uses the model again after its await, so it is checked once, on entry.
  if (!model) co_return;
  if (model->isLive()) {
    // The relay and the link stay up for the recap window.
    co_await model->endSession(true);
  } else {
    co_await model->goLive();
  }
}

}  // namespace

// The mic command starts transcription through the model's own step.
QCoro::Task<> AppCommands::toggleMic(QPointer<AppModel> model) {
  // Whether a session is live is not asked here: refresh() enables the mic command only while one
  // is, and a disabled action does not answer its shortcut.
  if (!model) co_return;
  if (model->isTranscribing()) {
    co_await model->stopTranscription();
  } else {
    co_await model->startTranscription();
  }
}

// Built on the first call and kept for the whole run, so pointers to its rows stay valid. The
// order in which menu names first appear decides the order of the menus; the order inside a menu
// comes from install(). A new command needs a row here, a handler in build() and a place in
// install(). Titles that depend on state are replaced by refresh().
const std::vector<AppCommands::Spec>& AppCommands::table() {
  static const std::vector<Spec> specs = {
      // File: the talks library after the new-item group, then talk plans.
      {"talksWindow", "Talks…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), "File"},
      {"importBundle", "Import .quorvella Bundle…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), "File"},
      {"importPlan", "Import Talk Plan…", QKeySequence(), "File"},
      {"exportPlan", "Export Talk Plan…", QKeySequence(), "File"},
      {"settings", "Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma), "File"},
      {"quit", "Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), "File"},
      // Edit: the show editors' steps, named after the edit.
      {"undo", "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), "Edit"},
      {"redo", "Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "Edit"},
      // View: the pages, then the inspector.
      {"live", "Live", QKeySequence(Qt::CTRL | Qt::Key_1), "View"},
      {"prepare", "Prepare", QKeySequence(Qt::CTRL | Qt::Key_2), "View"},
      {"library", "Library", QKeySequence(Qt::CTRL | Qt::Key_3), "View"},
      {"talksPage", "Talks", QKeySequence(Qt::CTRL | Qt::Key_4), "View"},
      {"inspector", "Show Inspector", QKeySequence(Qt::META | Qt::CTRL | Qt::Key_I), "View"},
      // Presenter: the live session from the keyboard, with the global hot keys' chords.
      {"goLive", "Go live", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), "Presenter"},
      {"mic", "Resume mic", QKeySequence(kLiveChord | Qt::Key_M), "Presenter"},
      {"nextSection", "Next section", QKeySequence(kLiveChord | Qt::Key_N), "Presenter"},
      {"qr", "Show/hide QR code", QKeySequence(kLiveChord | Qt::Key_Q), "Presenter"},
      {"popUpQuestion", "Show/hide Q&A speaker view", QKeySequence(kLiveChord | Qt::Key_A), "Presenter"},
      // At any time, also while the stage runs: held questions are approved there.
      {"qaSpeakerView", "Q&A speaker view…", QKeySequence(), "Presenter"},
      {"captions", "Show/hide captions", QKeySequence(kLiveChord | Qt::Key_C), "Presenter"},
      {"timer", "Show/hide timer", QKeySequence(kLiveChord | Qt::Key_T), "Presenter"},
      {"quickPoll", "Quick poll…", QKeySequence(kLiveChord | Qt::Key_P), "Presenter"},
      {"companion", "Companion phones…", QKeySequence(), "Presenter"},
      {"stageControl", "Stage control…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), "Presenter"},
      {"designer", "Show designer…", QKeySequence(), "Presenter"},
      {"showsLibrary", "Shows library", QKeySequence(), "Presenter"},
      {"stream", "Stream output for OBS…", QKeySequence(), "Presenter"},
      {"technician", "Technician view", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T), "Presenter"},
      {"stayOnTop", "Stay on top of presentations", QKeySequence(), "Presenter"},
      // Help: updates.
      {"checkForUpdates", "Check for Updates…", QKeySequence(), "Help"},
      // Under it, only while there is no updater: why.
      {"updatesUnavailable", "", QKeySequence(), "Help"},
  };
  return specs;
}

AppCommands::AppCommands(AppModel& model, Workspace& workspace, AppScenes& scenes, QObject* parent)
    : QObject(parent), model_(model), workspace_(workspace), scenes_(scenes) {
  // Has to come before the first refresh(), which looks its actions up with at() and would throw
  // on an empty map.
  build();
  // Shortcuts work while no menu is open, so the states also follow the live state as it changes.
  connect(&model_, &AppModel::roomChanged, this, &AppCommands::refresh);
  connect(&model_, &AppModel::isTranscribingChanged, this, &AppCommands::refresh);
  // The "stay on top" check mark mirrors a setting, so it has to follow configuration changes made
  // elsewhere.
  connect(&model_, &AppModel::configChanged, this, &AppCommands::refresh);
  connect(&workspace_, &Workspace::inspectorShownChanged, this, &AppCommands::refresh);
  // No hooks are set at this point, so the commands that refresh() ties to a hook start disabled
  // until setHooks() supplies it.
  refresh();
}

// Creates the action for one row, owned by this object, and files it under its key. Keys have to
// be unique, as a repeated one would replace the earlier entry in actions_.
QAction* AppCommands::make(const Spec& spec, std::function<void()> run) {
  auto* a = new QAction(menuText(spec.title, spec.shortcut), this);
  // The length is passed along because a string_view does not promise a terminating null.
  a->setObjectName(QString::fromUtf8(spec.key.data(), static_cast<int>(spec.key.size())));
  if (!spec.shortcut.isEmpty()) {
    // The chord inside the text is only drawn; this call is what makes the keys work.
    a->setShortcut(spec.shortcut);
    // The commands act application-wide, from any of its windows.
    a->setShortcutContext(Qt::ApplicationShortcut);
  }
  // The checked state that triggered() carries is dropped here, so a checkable command that needs
  // it has to connect separately, as "stayOnTop" does.
  connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
  actions_[std::string(spec.key)] = a;
  return a;
}

void AppCommands::build() {
  // The index borrows rows and keys from the static table. A handler registered under a key
  // without a row throws at start-up.
  std::map<std::string_view, const Spec*> specs;
  for (const Spec& s : table()) specs[s.key] = &s;
  auto add = [&](std::string_view key, std::function<void()> run) { make(*specs.at(key), std::move(run)); };
  // The handlers outlive build(), so they capture these pointers by value rather than references
  // to local variables.
  AppModel* m = &model_;
  Workspace* w = &workspace_;
  AppScenes* scenes = &scenes_;

  add("talksWindow", [scenes] { scenes->open("talks"); });
  add("importBundle", [this, scenes] {
    // Without the hook nothing happens at all; the talks window stays closed too.
    if (!hooks_.importBundle) return;
    // The panel first; the talks window opens afterwards whatever the panel's outcome.
    hooks_.importBundle(model_);
    scenes->open("talks");
  });
  add("importPlan", [this] {
    if (hooks_.importPlan) hooks_.importPlan(model_, workspace_);
  });
  add("exportPlan", [this] {
    if (hooks_.exportPlan) hooks_.exportPlan(model_);
  });
  add("settings", [scenes] { scenes->open("settings"); });
  // As the menu-bar extra's Quit: the live session ends within its bound, then the quit
  // sequence's clock starts.
  add("quit", [m] {
    if (m) {
      m->quit();
      return;
    }
    quit::begin();
    QApplication::quit();
  });

  add("undo", [this] {
    // The history is asked for at each use, because there may be none yet or a different one than
    // before.
    if (QUndoStack* stack = hooks_.undoStack ? hooks_.undoStack(model_) : nullptr) stack->undo();
  });
  add("redo", [this] {
    if (QUndoStack* stack = hooks_.undoStack ? hooks_.undoStack(model_) : nullptr) stack->redo();
  });

  add("live", [w] { w->setSelection(Destination::live); });
  // Keys and destinations differ in name: "prepare" selects talk and "library" selects shows.
  // "talksPage" switches the page, while "talksWindow" opens a scene of its own.
  add("prepare", [w] { w->setSelection(Destination::talk); });
  add("library", [w] { w->setSelection(Destination::shows); });
  add("talksPage", [w] { w->setSelection(Destination::talks); });
  add("inspector", [w] { w->setInspectorShown(!w->inspectorShown()); });

  // The returned task is dropped, which does not cancel it: a QCoro coroutine starts at once and
  // runs on by itself. The raw pointer becomes a QPointer in the call.
  add("goLive", [m] { goLiveOrEnd(m); });
  add("mic", [m] { toggleMic(m); });
  add("nextSection", [m] {
    if (m) m->timerWiring().nextSection();
  });
  add("qr", [this] {
    if (hooks_.toggleQR) hooks_.toggleQR(model_);
  });
  add("popUpQuestion", [this] {
    // No question is named, so the choice is left to the hook; 12 is the duration in seconds.
    if (hooks_.popUpQuestion) hooks_.popUpQuestion(model_, std::nullopt, 12);
  });
  add("qaSpeakerView", [m] { m->panelWiring().showQASpeakerView(); });
  add("captions", [this] {
    if (hooks_.toggleCaptions) hooks_.toggleCaptions(model_);
  });
  add("timer", [this] {
    if (hooks_.toggleTimerOutput) hooks_.toggleTimerOutput(model_);
  });
  add("quickPoll", [this] {
    if (hooks_.togglePanel) hooks_.togglePanel(model_, "pollComposer");
  });
  add("companion", [this] { toggleCompanionPanel(); });
  add("stageControl", [this] {
    if (hooks_.showStageControl) hooks_.showStageControl(model_);
  });
  add("designer", [this] {
    if (hooks_.showDesigner) hooks_.showDesigner(model_);
  });
  add("showsLibrary", [w, scenes] {
    // The page is selected before the window is shown, so the window comes up on it even if it was
    // hidden.
    w->setSelection(Destination::shows);
    QWidget* main = scenes->mainWindow();
    main->show();
    main->raise();
    main->activateWindow();
  });
  add("stream", [this] {
    if (hooks_.showStream) hooks_.showStream(model_);
  });
  add("technician", [scenes] { scenes->open("technician"); });
  // The handler is empty because make() passes no checked state on; the connection below does the
  // work.
  add("stayOnTop", [] {});
  QAction* onTop = actions_.at("stayOnTop");
  onTop->setCheckable(true);
  // Only the presenter's choice writes the setting; refreshing the check mark does not.
  connect(onTop, &QAction::triggered, this, [m](bool checked) {
    m->updateConfig([checked](Config& c) { c.panelsAboveFullscreen = checked; });
  });

  add("checkForUpdates", [this] {
    if (hooks_.checkForUpdates) hooks_.checkForUpdates();
  });
  // A line of text rather than a command: refresh() keeps it disabled. It still needs an action,
  // since install() and refresh() look it up.
  add("updatesUnavailable", [] {});
}

void AppCommands::install(QMenuBar* bar) {
  std::map<std::string_view, QMenu*> byTitle;
  for (const Spec& s : table()) {
    // A reference into the map, null the first time a name is seen, so the assignment below stores
    // the new menu. "talksWindow" creates File and the five rows after it reuse it.
    QMenu*& menu = byTitle[s.menu];
    if (!menu) {
      menu = bar->addMenu(QString::fromUtf8(s.menu.data(), static_cast<int>(s.menu.size())));
      menu->setObjectName(menu->title());
      menus_[std::string(s.menu)] = menu;
      // aboutToShow comes before the menu is drawn, so it opens with current titles and states.
      connect(menu, &QMenu::aboutToShow, this, &AppCommands::refresh);
    }
  }
  // Fills one menu in the order given; an empty key stands for a separator. File gets six commands
  // and three separators this way.
  auto put = [&](std::string_view menu, std::initializer_list<std::string_view> keys) {
    QMenu* target = byTitle.at(menu);
    for (std::string_view k : keys) {
      if (k.empty()) {
        target->addSeparator();
      } else {
        target->addAction(actions_.at(std::string(k)));
      }
    }
  };
  put("File", {"talksWindow", "importBundle", "", "importPlan", "exportPlan", "", "settings", "", "quit"});
  put("Edit", {"undo", "redo"});
  put("View", {"live", "prepare", "library", "talksPage", "", "inspector"});
  put("Presenter", {"goLive", "mic", "nextSection", "", "qr", "popUpQuestion", "qaSpeakerView", "captions", "timer",
                    "quickPoll", "companion", "", "stageControl", "designer", "showsLibrary", "stream", "",
                    "technician", "stayOnTop"});
  put("Help", {"checkForUpdates", "updatesUnavailable"});
  // The window holds the commands too, so its own views (the sidebar's gear) find them there.
  if (QWidget* window = bar->window())
    for (const Spec& s : table()) window->addAction(actions_.at(std::string(s.key)));
  refresh();
}

// Replaces the whole set: a hook left empty in the new one is gone, and refresh() disables its
// command.
void AppCommands::setHooks(AppCommandsHooks hooks) {
  hooks_ = std::move(hooks);
  refresh();
}

QAction* AppCommands::action(std::string_view key) const {
  // The map's transparent comparison lets a string_view be looked up without building a string.
  auto it = actions_.find(key);
  return it == actions_.end() ? nullptr : it->second;
}

QMenu* AppCommands::menu(std::string_view title) const {
  // Null for every title until install() has created the menus.
  auto it = menus_.find(title);
  return it == menus_.end() ? nullptr : it->second;
}

bool AppCommands::stageRunning() const { return model_.stageRunning(); }

void AppCommands::toggleCompanionPanel() {
  // The panel is null until it was first shown. A missing panel and a hidden one both lead to the
  // show hook; only a visible one is hidden.
  QWidget* panel = hooks_.companionPanel ? hooks_.companionPanel(model_) : nullptr;
  if (panel && panel->isVisible()) {
    panel->hide();
  } else if (hooks_.showCompanionPanel) {
    hooks_.showCompanionPanel(model_);
  }
}

// Runs often, from signals, opening menus and undo steps, so it only reads the model and can be
// repeated without effect. A command given no title keeps the one it has.
void AppCommands::refresh() {
  const bool live = model_.isLive();
  auto set = [this](std::string_view key, bool enabled, std::optional<QString> title = std::nullopt) {
    QAction* a = actions_.at(std::string(key));
    a->setEnabled(enabled);
    // The text is rebuilt with the action's own shortcut; setting the bare title would lose the
    // chord drawn after the tab.
    if (title) a->setText(menuText(*title, a->shortcut()));
  };
  set("importBundle", bool(hooks_.importBundle));
  set("importPlan", bool(hooks_.importPlan));
  set("exportPlan", bool(hooks_.exportPlan));
  set("inspector", true, workspace_.inspectorShown() ? "Hide Inspector" : "Show Inspector");

  QUndoStack* stack = hooks_.undoStack ? hooks_.undoStack(model_) : nullptr;
  // Reconnects only when the history is another one; otherwise each refresh would add one more
  // connection. watchedUndo_ becomes null by itself when its stack is destroyed, so a dead stack
  // is never disconnected.
  if (stack != watchedUndo_) {
    if (watchedUndo_) disconnect(watchedUndo_, nullptr, this, nullptr);
    watchedUndo_ = stack;
    // The shortcuts follow each step, also while no menu is open.
    if (stack) connect(stack, &QUndoStack::indexChanged, this, &AppCommands::refresh);
  }
  // A step named "Move" gives "Undo Move"; without a name or a history the verb stands alone.
  auto named = [](const QString& verb, const QString& action) { return action.isEmpty() ? verb : verb + " " + action; };
  set("undo", stack && stack->canUndo(), named("Undo", stack ? stack->undoText() : QString()));
  set("redo", stack && stack->canRedo(), named("Redo", stack ? stack->redoText() : QString()));

  set("goLive", true, live ? "End session" : "Go live");
  set("mic", live, model_.isTranscribing() ? "Pause mic" : "Resume mic");
  set("nextSection", true);
  set("qr", live && hooks_.toggleQR);
  set("popUpQuestion", live && hooks_.popUpQuestion,
      stageRunning() ? "Pop up a question on stage" : "Show/hide Q&A speaker view");
  set("qaSpeakerView", model_.panelWiring().panels() != nullptr);
  set("captions", bool(hooks_.toggleCaptions));
  set("timer", bool(hooks_.toggleTimerOutput));
  set("quickPoll", bool(hooks_.togglePanel));
  set("companion", bool(hooks_.showCompanionPanel));
  set("stageControl", bool(hooks_.showStageControl));
  set("designer", bool(hooks_.showDesigner));
  set("stream", bool(hooks_.showStream));
  // setChecked() emits toggled() but not triggered(), so this does not reach the handler that
  // writes the setting.
  actions_.at("stayOnTop")->setChecked(model_.config().panelsAboveFullscreen);
  set("checkForUpdates", hooks_.checkForUpdates && (!hooks_.canCheckForUpdates || hooks_.canCheckForUpdates()));
  // Empty both without the hook and when the hook gives no reason. The same string is the row's
  // title and decides below whether the row is visible.
  const QString noUpdater = hooks_.updatesUnavailable ? hooks_.updatesUnavailable() : QString();
  set("updatesUnavailable", false, noUpdater);
  actions_.at("updatesUnavailable")->setVisible(!noUpdater.isEmpty());
}

}  // namespace qv
