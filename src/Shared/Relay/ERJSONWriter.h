#pragma once

// Compact JSON text of an ERJ, written the way JavaScript's JSON.stringify writes it, and the
// JavaScript text of a number.

#include <string>
#include <string_view>

#include "Shared/Relay/ERJ.h"

namespace qv::relay {

namespace ERJSONWriter {

// Lower-case digits of "\u" escapes.
inline constexpr std::string_view hex = "0123456789abcdef";

// Appends the compact JSON text of the value. Numbers that JSON cannot express write as null.
void write(const ERJ& value, std::string& into);
// The compact JSON text of the value, in a fresh buffer.
std::string write(const ERJ& value);

// Appends the text quoted and escaped. The output is always valid UTF-8: a surrogate encoded
// on its own (as a lone half may arrive from other code) is written as its "\u" escape, as
// JSON.stringify writes a lone surrogate, and any other bad byte sequence as U+FFFD.
void writeString(std::string_view text, std::string& into);

}  // namespace ERJSONWriter

// JavaScript's Number-to-text: "NaN", "Infinity", "-Infinity", "0" for both zeros, integers
// without a fraction, the shortest digits that read back, exponent form beyond 1e21 and below 1e-6.
std::string erJSNumberString(double x);
// The same text appended to a buffer, without allocating on its own.
void erAppendJSNumber(double x, std::string& into);

}  // namespace qv::relay
