#pragma once

// Strict JSON into an ERJ, as JavaScript's JSON.parse reads it: object keys in JavaScript order,
// a repeated key keeping its first place with the later value, at most 511 containers open at
// once. Invalid UTF-8 in strings and unpaired surrogate escapes become U+FFFD.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Relay/ERJ.h"

namespace qv::relay {

class ERJSONParser {
 public:
  static constexpr std::ptrdiff_t kMaxDepth = 511;

  // The value of one complete JSON text, or none for any malformed input.
  static std::optional<ERJ> parse(std::string_view input);

 private:
  explicit ERJSONParser(std::string_view input) : input_(input) {}

  void ws();
  bool value(ERJ& out);
  bool lit(std::string_view word);
  bool string(std::string& out);
  bool number(double& out);
  bool slowString(std::size_t start, std::string& out);

  std::string_view input_;
  std::size_t index_ = 0;
  std::ptrdiff_t depth_ = 0;
};

// The decimal text [text] converted to the nearest double, with a value beyond the range of a
// double giving the infinity and one below the smallest subnormal the zero that JavaScript
// gives. The text must already be a valid decimal literal (optional sign, digits, point, exponent).
double erDecimalToDouble(std::string_view text);

}  // namespace qv::relay
