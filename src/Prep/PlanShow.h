#pragma once

namespace qv {

// Installs the stage side of approving a plan (the application does, at start-up).
void installPlanShow();

}  // namespace qv
