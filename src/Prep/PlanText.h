#pragma once

// Text and number helpers of the talk plan: equality under canonical equivalence, lengths in
// user-perceived characters, trimming, case mapping and locale-free number texts. Pure
// functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include "Shared/Foundation/Text.h"

namespace qv::plan {

// Equal when the two texts are canonically equivalent (same NFC form).
bool textEqual(std::string_view a, std::string_view b);

// The extended grapheme clusters, in order.
std::vector<std::string> graphemes(std::string_view text);

// Full Unicode case mapping in the root locale.
std::string lower(std::string_view text);
std::string upper(std::string_view text);

// True when x is finite and has no fractional part.
bool isWhole(double x);
// A whole number within the 64-bit signed range is written as an integer ("600"); any other
// number in the shortest text that reads back as the same double ("2.5", "1e+308").
std::string fmt(double x);
// The C "%g" form: general notation with six significant digits.
std::string fmtG(double x);

}  // namespace qv::plan
