#pragma once

// A rectangle as fractions of a reference rectangle: x and width of its width, y and height
// of its height, origin at the top left. No range is enforced.

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct NormalizedRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const NormalizedRect&) const = default;
};

// Strict: all four keys must be numbers; the holder decides what a failure means.
QV_JSON_DECLARE(NormalizedRect);

}  // namespace qv
