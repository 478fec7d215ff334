#pragma once

// The content widgets of the poll panels by identifier, for the panel layer: "poll" (the control
// panel), "pollStage" (the poll as the audience sees it), "pollComposer" (the quick-poll composer).

#include <string>

class QWidget;

namespace qv::panels {
class FloatingPanelManager;
}

namespace qv::polls {

// A new content widget for the panel, or null for an identifier that is not a poll panel.
QWidget* makePollPanelContent(const std::string& id);
// Hands the panel layer the contents of the three poll panels.
void registerPollPanels(panels::FloatingPanelManager& manager);

}  // namespace qv::polls
