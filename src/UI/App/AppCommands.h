#pragma once

// The application's menu commands: page switching, talk-plan import and export, the inspector,
// updates, the talks window and the "Presenter" menu that drives the live session from the
// keyboard. Titles and enabled states are read from the model each time a menu opens (and when
// the live state changes, so shortcuts follow it too); every action reads the model when it runs.
//
// Commands whose subsystem lives elsewhere go through AppCommandsHooks; a command whose hook is
// empty is disabled, never a silent no-op.

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include <QKeySequence>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QUndoStack;
class QWidget;

namespace qv {

class AppModel;
class AppScenes;
class Workspace;

// What the subsystems outside the scenes supply to the menu commands.
struct AppCommandsHooks {
  // Stage runtime: program elements while the stage runs, else the floating panels.
  std::function<void(AppModel&)> toggleQR;
  std::function<void(AppModel&)> toggleCaptions;
  std::function<void(AppModel&)> toggleTimerOutput;
  std::function<void(AppModel&, std::optional<std::string> questionID, double seconds)> popUpQuestion;
  // Stage windows.
  std::function<void(AppModel&)> showStageControl;
  std::function<void(AppModel&)> showDesigner;
  std::function<void(AppModel&)> showStream;
  // Floating panels: toggles the panel with that identifier.
  std::function<void(AppModel&, const std::string& panel)> togglePanel;
  // Companion host: its panel (null until first shown) and showing it.
  std::function<QWidget*(AppModel&)> companionPanel;
  std::function<void(AppModel&)> showCompanionPanel;
  // A new view of the companion panel for the Settings window's Companions pane.
  std::function<QWidget*(AppModel&)> companionPanelView;
  // Preparation screens: the open and save panels of talk-plan files.
  std::function<void(AppModel&, Workspace&)> importPlan;
  std::function<void(AppModel&)> exportPlan;
  // Talks library: the bundle import panel (the talks window is opened first).
  std::function<void(AppModel&)> importBundle;
  // Show editors: the stage's one undo history; null until there is one.
  std::function<QUndoStack*(AppModel&)> undoStack;
  // Updater: checking now, and whether it can check.
  std::function<void()> checkForUpdates;
  std::function<bool()> canCheckForUpdates;
  // Why this build or copy has no updater, shown under the command; empty while it has one.
  std::function<QString()> updatesUnavailable;
};

class AppCommands : public QObject {
  Q_OBJECT
 public:
  // One command of the menus, as data: its key, title (the first of two when it changes with
  // the live state), shortcut and menu.
  struct Spec {
    std::string_view key;
    QString title;
    QKeySequence shortcut;
    std::string_view menu;  // "File", "Edit", "View", "Presenter", "Help"
  };
  static const std::vector<Spec>& table();

  AppCommands(AppModel& model, Workspace& workspace, AppScenes& scenes, QObject* parent = nullptr);

  // Adds the menus to a menu bar and the shortcuts to its window.
  void install(QMenuBar* bar);

  // The subsystems' hooks, replaced whole; the states follow at once (shortcuts work while no
  // menu has been opened yet).
  const AppCommandsHooks& hooks() const { return hooks_; }
  void setHooks(AppCommandsHooks hooks);

  QAction* action(std::string_view key) const;
  QMenu* menu(std::string_view title) const;
  // Titles, enabled and checked states from the model and the hooks as they are now.
  void refresh();

 private:
  QAction* make(const Spec& spec, std::function<void()> run);
  void build();
  void toggleCompanionPanel();
  bool stageRunning() const;
  static QCoro::Task<> toggleMic(QPointer<AppModel> model);

  AppModel& model_;
  Workspace& workspace_;
  AppScenes& scenes_;
  AppCommandsHooks hooks_;
  std::map<std::string, QAction*, std::less<>> actions_;
  std::map<std::string, QMenu*, std::less<>> menus_;
  std::vector<QMenu*> menuOrder_;
  // The undo history whose changes the Edit menu follows.
  QPointer<QUndoStack> watchedUndo_;
};

}  // namespace qv
