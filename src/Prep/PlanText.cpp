/*
 * Compares, splits, case-maps and prints text and numbers with results that don't depend on the
 * machine's locale. Plain ASCII takes a short path, and other text goes through Unicode
 * normalization or case mapping.
 */
#include "Prep/PlanText.h"

#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "Shared/Foundation/Text.h"
#include "Shared/Language/UnicodeText.h"

namespace qv::plan {

bool textEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // ASCII text is its own canonical form, so two different ASCII texts can't be equivalent.
  if (isAscii(a) && isAscii(b)) return false;
  return canonicalForm(a) == canonicalForm(b);
}

std::vector<std::string> graphemes(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view g : graphemeViews(text)) out.emplace_back(g);
  return out;
}

namespace {

// ASCII letters mapped byte by byte, other text by the root locale's Unicode case mapping.
std::string mappedCase(std::string_view text, bool toUpper) {
  if (isAscii(text)) {
    const char from = toUpper ? 'a' : 'A', to = toUpper ? 'A' : 'a';
    std::string out(text);
    for (char& c : out) {
      if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    }
    return out;
  }
  // Mapped as a whole string because the length may change: ß becomes SS in upper case.
  icu::UnicodeString u = unicode::fromUtf8(text);
  if (toUpper) {
    u.toUpper(icu::Locale::getRoot());
  } else {
    u.toLower(icu::Locale::getRoot());
  }
  return unicode::toUtf8(u);
}

}  // namespace

std::string lower(std::string_view text) { return mappedCase(text, false); }

std::string upper(std::string_view text) { return mappedCase(text, true); }

// Infinity must be ruled out first, since trunc leaves it equal to itself.
bool isWhole(double x) { return std::isfinite(x) && std::trunc(x) == x; }

std::string fmt(double x) {
  char buf[64];
  // 2^63 is exact as a double; only values strictly inside the range are cast.
  if (isWhole(x) && x > -9223372036854775808.0 && x < 9223372036854775808.0) {
    // 2.0 gives "2", and negative zero gives "0" because the cast drops its sign.
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(x));
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

std::string fmtG(double x) {
  char buf[64];
  // 0.1234567 gives "0.123457", and 1234567 gives "1.23457e+06".
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

}  // namespace qv::plan
