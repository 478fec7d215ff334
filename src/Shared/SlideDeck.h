#pragma once

// The stored slide deck as the live state reads it: the slides in presentation order with
// their speaker notes. The deck document's other fields (identity, origin, frames, rendering)
// join with the deck store.

#include <string>
#include <vector>

namespace qv {

// One slide of a deck.
struct Slide {
  std::string notes;  // speaker notes, possibly empty
  bool operator==(const Slide&) const = default;
};

// A deck: its slides in presentation order; may be empty.
struct SlideDeck {
  std::vector<Slide> slides;
  bool operator==(const SlideDeck&) const = default;
};

}  // namespace qv
