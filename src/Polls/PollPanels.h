#pragma once

// The floating panels of polls: identifier, size, minimum size and corner.

#include "App/PanelManager.h"

namespace qv::PollPanels {

// The presenter's poll control panel.
inline PanelSpec control() { return {"poll", QSizeF(400, 460), QSizeF(300, 260), PanelCorner::bottomLeft}; }
// The poll as the audience sees it.
inline PanelSpec stage() { return {"pollStage", QSizeF(640, 420), QSizeF(320, 220), PanelCorner::topCenter}; }
// The quick-poll composer; made key so typing reaches it.
inline PanelSpec composer() { return {"pollComposer", QSizeF(460, 420), QSizeF(380, 320), PanelCorner::centered}; }

}  // namespace qv::PollPanels
