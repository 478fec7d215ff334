#pragma once

// The floating panels of Q&A: identifier, size, minimum size and corner.

#include "App/PanelManager.h"

namespace qv::QAPanelSpecs {

// The projected Q&A view, shown when the Q&A segment starts.
inline PanelSpec stage() { return {"qaStage", QSizeF(720, 360), QSizeF(360, 200), PanelCorner::topCenter}; }
// The presenter's Q&A console (made key after a row click so the console keys reach it).
inline const char* consoleId = "qa";

}  // namespace qv::QAPanelSpecs
