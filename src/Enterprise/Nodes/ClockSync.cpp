/*
 * Turns ping and pong times into clock offsets and shifts local times by the best of them.
 */
#include "Enterprise/Nodes/ClockSync.h"

namespace qv {

void ClockSync::add(double t0, double t1, double t2, double t3) {
  // Times 0, 110, 112, 20 give offset (110 + 92) / 2 = 101, delay 20 - 2 = 18.
  samples.push_back({((t1 - t0) + (t2 - t3)) / 2, (t3 - t0) - (t2 - t1)});
  if (samples.size() > maxSamples) samples.erase(samples.begin(), samples.end() - maxSamples);
}

std::optional<ClockSync::Sample> ClockSync::best() const {
  std::optional<Sample> kept;
  for (const Sample& s : samples) {
    if (!kept || s.delay < kept->delay) kept = s;
  }
  return kept;
}

double ClockSync::primaryTime(double localMs) const {
  const auto b = best();
  return b ? localMs + b->offset : localMs;
}

}  // namespace qv
