#pragma once

// The stage's slide media: what the program's slide zone shows for the current slide (a
// structured slide drawn natively, else the picture of its build step), and as the control desk
// previews it, what the next press of Next puts there. One per stage controller.

#include <map>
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

  // The longest side slide pictures are decoded at.
  int maxPixel = 1920;
  // The latest frame of each captured or camera source by source id (none without live sources).
  std::map<Uuid, StageImage> sourceFrames;
  // When set, no slide playback is started by this service.
  bool passive = false;

  // The current slide's content: structured for a slide shown natively, else the picture of
  // the current build step (the last one past the end) at most maxPixel, decoded once through
  // the image cache; none without a slide, a deck folder or a readable picture, or when the
  // picture's path leaves the deck folder.
  StageSlideContent slideContent(const StageInputs& inputs) const;
};

}  // namespace qv
