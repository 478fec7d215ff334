#pragma once

// The pages, settings panes and slots every feature registers with the main window and the
// Settings window: the same list for the application's start and for the snapshot modes, which
// run before that start and show the same views.

#include <functional>

namespace qv {

class Workspace;
struct AppCommandsHooks;

// `commands` gives the Control room the menu hooks once they exist (none in a snapshot run).
void registerFeatureViews(Workspace& workspace, std::function<AppCommandsHooks()> commands);

// For runs that make no main window: the same, on a navigation model of its own, unless the
// views are registered already.
void registerFeatureViewsForSnapshots();

}  // namespace qv
