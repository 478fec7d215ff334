#pragma once

// How a caption language is reached from the presenter's language on this computer: both ways
// through installed pairs; through pairs that packages of the distribution would add; or not at
// all (no pair links the two, so phones reading it would get nothing).

#include <string>
#include <vector>

namespace qv {

struct LanguageReach {
  enum class Kind { onComputer, needsPacks, unavailable };
  Kind kind = Kind::unavailable;
  std::vector<std::string> packages;  // what would make it reachable, for needsPacks
  bool operator==(const LanguageReach&) const = default;
};

}  // namespace qv
