#pragma once

// JavaScript coercions and text functions over ERJ, so every field a client sends means what it
// would mean to a JavaScript relay. All of them are total: they never fail and never throw.
// Texts are UTF-8; lengths and cuts count UTF-16 code units, as JavaScript strings do.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Shared/Relay/ERJ.h"

namespace qv::relay {

// Thrown by the room engine when a field has the wrong kind; what() names the conversion or field.
class ERJSTypeError : public std::runtime_error {
 public:
  explicit ERJSTypeError(const std::string& what) : std::runtime_error(what) {}
  explicit ERJSTypeError(const char* what) : std::runtime_error(what) {}
  ~ERJSTypeError() override;
};

// JavaScript's white space and line terminators (String.prototype.trim's set).
bool erIsJSWhiteSpace(char32_t c);

// JavaScript's Number(text): trimmed; "" gives 0; "Infinity" with an optional sign; 0x/0o/0b
// prefixes; a decimal literal; anything else NaN.
double erJSNumber(std::string_view text);
// JavaScript's Number(value) of an optional value (null pointer: absent, like undefined).
double erJSNumber(const ERJ* value);

// The text without leading and trailing JavaScript white space (a view into the argument).
std::string_view erTrim(std::string_view s);
// The first n UTF-16 code units of s, never ending in half a surrogate pair (a view into s).
std::string_view erSlice(std::string_view s, std::size_t n);
// For a string value, its trimmed text cut to n UTF-16 units; for anything else "".
std::string erClean(const ERJ* value, std::size_t n);
// Length of s in UTF-16 code units.
std::size_t erUtf16Length(std::string_view s);

// JavaScript's Object.entries: an object's members in key order, an array's elements and a
// string's UTF-16 units (a surrogate half as U+FFFD) keyed "0", "1", ...; nothing otherwise.
std::vector<std::pair<std::string, ERJ>> erEntries(const ERJ* value);

}  // namespace qv::relay
