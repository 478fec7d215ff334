#pragma once

// The Q&A panels' contents for the panel layer: "qa" (the presenter's console) and "qaStage"
// (the projected Q&A view).

namespace qv::panels {
class FloatingPanelManager;
}

namespace qv::qa {

void registerQAPanels(panels::FloatingPanelManager& manager);

}  // namespace qv::qa
