#pragma once

// The designer benchmarks' show: one layout of forty zones in a grid, captions, timers and join
// codes in turn, each above the last.

#include "Shared/Stage/StageTemplates.h"

namespace qv::bench {

inline StageShow fortyZoneShow() {
  StageShow show = StageTemplates::newShow("Bench", 16.0 / 9.0, systemNow());
  StageLayout& l = show.layouts.front();
  l.zones.clear();
  for (int i = 0; i < 40; ++i) {
    StageZone z;
    z.element = i % 3 == 0 ? StageElement::captions : (i % 3 == 1 ? StageElement::timer : StageElement::joinQR);
    z.frame = {0.02 + 0.12 * (i % 8), 0.03 + 0.19 * (i / 8), 0.1, 0.15};
    z.z = i;
    l.zones.push_back(z);
  }
  show.defaultLayoutID = l.id;
  return show;
}

}  // namespace qv::bench
