#pragma once

#include "Shared/Foundation/Err.h"

namespace qv {

// The headless browser (or the one page a call was for) went away: it died, was stopped or
// restarted, hung past a deadline, or the page crashed or closed. Unlike a failed command or a
// page's own script error, nothing more can be done with that page: whoever holds one opens a
// new one, or fails its job with what() as the reason.
class RendererLost : public Err {
 public:
  using Err::Err;
  ~RendererLost() override;
};

}  // namespace qv
