#pragma once

// The stage's slide media as the control desk previews it: what the next press of Next puts in
// the program's slide zone, from the inputs of the last composed frame.

#include <optional>
#include <string>

#include "Stage/StageFrame.h"

namespace qv {

struct StageMedia {
  struct Next {
    std::string label;  // "Next build 2/3", "Next · slide 5/12"
    StageSlideContent content;
  };
  // None without a deck or its folder, or on the deck's last step. Frame images come from the
  // process-wide image cache (decoded once, at most 960 pixels on the longer side).
  static std::optional<Next> nextContent(const StageInputs& inputs);
};

}  // namespace qv
