#pragma once

// The contents of the panels this folder draws: "qr", "timer" and "captions".

namespace qv::panels {

class FloatingPanelManager;

void registerPanels(FloatingPanelManager& manager);

}  // namespace qv::panels
