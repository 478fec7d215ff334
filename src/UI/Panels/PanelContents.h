#pragma once

// The contents of the panels this folder draws: "qr", "timer" and "captions".

namespace qv {
class AppScenes;
}

namespace qv::panels {

class FloatingPanelManager;

void registerPanels(FloatingPanelManager& manager);

// The menu commands that toggle a floating panel by its identifier ("Quick poll…").
void installPanelCommands(AppScenes& scenes);

}  // namespace qv::panels
