#pragma once

// UTC calendar times written by a fixed pattern, alike in every locale: strftime names days and
// months in the process's locale, which Qt sets from the environment, and wire formats want
// English. Header-only, so the relay can use it without the records library.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "Shared/Foundation/Clock.h"

namespace qv {

// The UTC time written by `pattern`: "%Y" the four-digit year, "%m" "%d" "%H" "%M" "%S" two
// digits each, "%a" and "%b" the English day and month abbreviations; every other character
// stands as written.
inline std::string utcDateText(std::int64_t secondsSince1970, std::string_view pattern) {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string out;
  const auto number = [&out](int value, int width) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*d", width, value);
    out += digits;
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    switch (pattern[++i]) {
      case 'Y': number(tm.tm_year + 1900, 4); break;
      case 'm': number(tm.tm_mon + 1, 2); break;
      case 'd': number(tm.tm_mday, 2); break;
      case 'H': number(tm.tm_hour, 2); break;
      case 'M': number(tm.tm_min, 2); break;
      case 'S': number(tm.tm_sec, 2); break;
      case 'a': out += days[tm.tm_wday % 7]; break;
      case 'b': out += months[tm.tm_mon % 12]; break;
      default:
        out += '%';
        out += pattern[i];
    }
  }
  return out;
}

// The instant's whole second (rounded down) written by `pattern`.
inline std::string utcDateText(Instant t, std::string_view pattern) {
  return utcDateText(static_cast<std::int64_t>(std::floor(secondsSince1970(t))), pattern);
}

}  // namespace qv
