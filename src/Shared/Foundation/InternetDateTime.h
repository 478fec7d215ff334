#pragma once

// Internet date-times (RFC 3339) as documents write them: "2026-10-14T19:00:00Z",
// "2026-10-14T19:00:00.25+07:00". One reader; each document says which forms it takes.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

struct InternetDateTime {
  std::int64_t seconds = 0;        // whole seconds since 1970, in UTC
  std::optional<double> fraction;  // the fraction of a second, when one is written
};

// The date-time, or nothing when the text is not exactly one: date, "T" (or "t"), time with
// seconds (60 for a leap second), an optional fraction of at least one digit, then "Z" (or "z")
// or a "+hh:mm" / "-hh:mm" offset.
std::optional<InternetDateTime> readInternetDateTime(std::string_view text);

}  // namespace qv
