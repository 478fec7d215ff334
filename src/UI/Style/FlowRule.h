#pragma once

// The wrapping rule of flow layouts: items left to right, a new line when the next one would
// pass the width (a line always takes at least one item). Pure, shared by the kit's
// FlowLayout and the stage's painters.

#include <algorithm>
#include <limits>
#include <vector>

namespace qv::style {

struct FlowItem {
  double width = 0, height = 0;
};

struct FlowPlacement {
  std::vector<std::pair<double, double>> origins;  // top-left of each item, from (0, 0)
  double width = 0, height = 0;
};

inline FlowPlacement flowPlace(const std::vector<FlowItem>& items, double maxWidth, double spacing) {
  FlowPlacement out;
  double x = 0, y = 0, lineHeight = 0;
  for (const auto& it : items) {
    if (x > 0 && x + it.width > maxWidth) {
      y += lineHeight + spacing;
      x = 0;
      lineHeight = 0;
    }
    out.origins.emplace_back(x, y);
    x += it.width + spacing;
    out.width = std::max(out.width, x - spacing);
    lineHeight = std::max(lineHeight, it.height);
  }
  if (!items.empty()) out.height = y + lineHeight;
  out.width = std::min(out.width, maxWidth);
  return out;
}

}  // namespace qv::style
