#pragma once

// A node's estimate of the presenter's clock from ping and pong times (milliseconds since 1970):
// the offset measured over the shortest of the last eight round trips.

#include <optional>
#include <vector>

namespace qv {

struct ClockSync {
  struct Sample {
    double offset = 0;  // the presenter's clock minus the node's
    double delay = 0;   // the round trip less the presenter's handling time
    bool operator==(const Sample&) const = default;
  };
  static constexpr std::size_t maxSamples = 8;

  std::vector<Sample> samples;  // oldest first

  // t0 the ping's send time, t1 and t2 the presenter's receive and send times, t3 the node's receive time.
  void add(double t0, double t1, double t2, double t3);
  // The smallest delay; the oldest among equals.
  std::optional<Sample> best() const;
  double primaryTime(double localMs) const;
  bool operator==(const ClockSync&) const = default;
};

}  // namespace qv
