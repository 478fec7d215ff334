#pragma once

// How a caption language is reached from the presenter's language, both ways, by the routes the
// translator really takes: installed pairs on this computer; the local translation helper; the
// organisation's translation provider; pairs that packages of the distribution would add; the
// helper where it is not installed; or not at all (phones reading it would get nothing).

#include <string>
#include <vector>

namespace qv {

struct LanguageReach {
  // From the best to the worst; a language takes the worse of its two directions.
  enum class Kind { onComputer, extended, provider, needsPacks, needsHelper, unavailable };
  Kind kind = Kind::unavailable;
  std::vector<std::string> packages;  // what would make it reachable, for needsPacks
  std::string note;                   // the provider's name, or why the helper cannot run
  // This computer's own route is the local helper (found or not, and whether or not a provider
  // answers first): the helper is started for it, and its status belongs beside it.
  bool viaHelper = false;
  bool operator==(const LanguageReach&) const = default;
  // Whether a presenter may add it: phones reading it get captions (or will, once the
  // packages the talk page names are installed, or the helper is).
  bool addable() const { return kind <= Kind::needsHelper; }
  // Whether phones reading it get translated captions now.
  bool translated() const { return kind <= Kind::provider; }
};

}  // namespace qv
