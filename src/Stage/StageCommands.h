#pragma once

// The stage's part of the menus: the live program toggles, the question pop-up and the stage
// windows.

namespace qv {

class AppScenes;
class AppModel;

namespace StageCommands {

// Fills the stage hooks of the menu commands.
void install(AppScenes& scenes, AppModel& model);

}  // namespace StageCommands

}  // namespace qv
