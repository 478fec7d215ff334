#pragma once

#include <string>

#include "Shared/Foundation/Err.h"

namespace qv {

// A plan file that can't be filed as a draft: unreadable, not JSON, or a plan with problems.
// The text is what the presenter is shown under the file's name.
class PlanFileError : public Err {
 public:
  explicit PlanFileError(std::string message);
};

}  // namespace qv
