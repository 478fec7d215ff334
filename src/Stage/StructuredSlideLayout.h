#pragma once

// How a structured slide is arranged on the stage: scale unit and content box, the recipe,
// the word measure and the size ladders. Pure functions over the slide record.

#include <optional>
#include <vector>

#include "Shared/Slides/StructuredSlide.h"
#include "Stage/StageCanvasRules.h"

namespace qv::StructuredSlideLayout {

enum class Recipe { cover, textOnly, stacked, split };

struct Area {
  double W = 1, H = 1;  // inside the insets
  double u = 0;
  double w = 1, h = 1;  // the content box
};
Area area(double zoneWidth, double zoneHeight, const StageInsets& clear);

// The first media or visual block, none without one.
const SlideBlock* media(const StructuredSlide& slide);
std::vector<const SlideBlock*> textBlocks(const StructuredSlide& slide);
std::size_t words(const StructuredSlide& slide);
Recipe recipe(const StructuredSlide& slide, double zoneAspect);

const std::vector<double>& titleLadder(const StructuredSlide& slide, Recipe recipe);
const std::vector<double>& blockLadder(Recipe recipe);
// The split recipe's text column fraction.
double splitFraction(std::size_t words);
// Picture size of a media area: (pw, ph) for an aspect, padding, caption height and bounds.
std::pair<double, double> pictureSize(double aspect, double padding, double caption, double maxWidth, double maxHeight);

}  // namespace qv::StructuredSlideLayout
