#pragma once

// Wall-clock instants and the injectable clock that models read them from.
//
// An instant is seconds since 1970-01-01 UTC held as a double, like the durations that meet it:
// adding any planned length (even a huge or infinite one from a file) stays defined, where an
// integer nanosecond clock would overflow.

#include <chrono>
#include <functional>

namespace qv {

using Seconds = std::chrono::duration<double>;
using Instant = std::chrono::time_point<std::chrono::system_clock, Seconds>;

// Seconds from a to b (negative when b is earlier).
inline double secondsBetween(Instant a, Instant b) { return (b - a).count(); }
inline Instant addSeconds(Instant t, double seconds) { return t + Seconds(seconds); }
inline Instant instantFromSecondsSince1970(double seconds) { return Instant(Seconds(seconds)); }
inline double secondsSince1970(Instant t) { return t.time_since_epoch().count(); }

inline Instant systemNow() { return std::chrono::time_point_cast<Seconds>(std::chrono::system_clock::now()); }
// Seconds on the monotonic clock, from an arbitrary start: for how long something took, never
// for a time of day.
inline double monotonicSeconds() { return Seconds(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Where a model takes "now" from; the system clock unless a test injects another.
using Clock = std::function<Instant()>;
inline Clock systemClock() { return &systemNow; }

// A clock that moves only when told to, for tests of timers, alerts and throttles.
class ManualClock {
 public:
  explicit ManualClock(Instant start = instantFromSecondsSince1970(1'700'000'000)) : now_(start) {}

  Instant now() const { return now_; }
  void set(Instant t) { now_ = t; }
  void advance(double seconds) { now_ = addSeconds(now_, seconds); }
  // A Clock reading this one; it must not outlive it.
  Clock clock() const {
    return [this] { return now_; };
  }

 private:
  Instant now_;
};

}  // namespace qv
