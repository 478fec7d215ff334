/*
 * Connects the menu commands to the stage by filling hooks with small functions that receive the
 * model when they are called, so none of them keeps one. It also sets the static callbacks through
 * which the stage reaches its program windows and the keyboard focus rule.
 */
#include "Stage/StageCommands.h"

#include "App/AppModel.h"
#include "Stage/StageWiring.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageBridge.h"
#include "Stage/StageWindows.h"
#include "UI/App/AppCommands.h"
#include "UI/App/FocusedKeys.h"
#include "UI/App/AppScenes.h"
#include "UI/Style/KeyboardFocus.h"

namespace qv::StageCommands {

void install(AppScenes& scenes, AppModel&) {
  // Starts from the hooks already set and changes a copy, so those not named here survive; nothing
  // takes effect in the menus until `setHooks` below.
  AppCommandsHooks hooks = scenes.commands().hooks();
  hooks.toggleQR = [](AppModel& m) { m.stageWiring().toggleQR(); };
  hooks.toggleCaptions = [](AppModel& m) { m.stageWiring().toggleCaptions(); };
  hooks.toggleTimerOutput = [](AppModel& m) { m.stageWiring().toggleTimerOutput(); };
  hooks.popUpQuestion = [](AppModel& m, std::optional<std::string> id, double seconds) {
    m.stageWiring().popUpQuestion(id, seconds);
  };
  hooks.showStageControl = [](AppModel& m) { StageWindows::shared().showControl(m); };
  hooks.showDesigner = [](AppModel& m) { StageWindows::shared().showDesigner(m); };
  // The history the show editors write to; none before the first editor (asking the model
  // would make a stage just for the menu).
  hooks.undoStack = [](AppModel&) { return ShowDesigner::history(); };
  StageBridge::programWindows = [](AppModel& m) { StageWindows::arrangeProgram(m); };
  StageController::focusKeeps = ui::focusedControlKeeps;
  style::trackKeyboardFocus();
  scenes.commands().setHooks(std::move(hooks));
}

}  // namespace qv::StageCommands
