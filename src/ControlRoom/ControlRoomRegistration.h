#pragma once

// The Control room's one registration: the main window's "live" page, with what its cards need
// of the window around them (page navigation, the inspector, the stage, stream and companion
// windows).

#include <functional>

namespace qv {
class Workspace;
struct AppCommandsHooks;
}  // namespace qv

namespace qv::control {

// `hooks` answers the menu commands' hooks at the time a button is pressed (their owners fill
// them during start-up).
void registerControlRoom(Workspace& workspace, std::function<AppCommandsHooks()> hooks);

}  // namespace qv::control
