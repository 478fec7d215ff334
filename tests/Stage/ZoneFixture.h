#pragma once

// A layout zone of one element at a frame and drawing order, everything else as a new zone has it.

#include <cstdint>

#include "Shared/Stage/StageLayout.h"

namespace qv::test {

inline StageZone makeZone(StageElement element, NormalizedRect frame = {0, 0, 1, 1}, std::int64_t z = 0) {
  StageZone out;
  out.element = element;
  out.frame = frame;
  out.z = z;
  return out;
}

}  // namespace qv::test
