#pragma once

// ICU helpers shared by the glossary: grapheme clusters and character classes.

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>
#include <vector>

namespace qv::unicode {

icu::UnicodeString fromUtf8(std::string_view s);
std::string toUtf8(const icu::UnicodeString& s);

// Owned copies of a part of a string (ICU's temporary substrings alias their source).
inline icu::UnicodeString between(const icu::UnicodeString& s, int32_t start, int32_t end) {
  return icu::UnicodeString(s, start, end - start);
}
inline icu::UnicodeString from(const icu::UnicodeString& s, int32_t start) { return icu::UnicodeString(s, start); }
inline icu::UnicodeString from(const icu::UnicodeString& s, int32_t start, int32_t length) {
  return icu::UnicodeString(s, start, length);
}

// Offsets (UTF-16) of every extended grapheme cluster boundary, 0 and length included.
std::vector<int32_t> graphemeBoundaries(const icu::UnicodeString& s);

// Classes of a character by its first code point.
bool isLetter(UChar32 c);  // Alphabetic
bool isNumber(UChar32 c);  // any numeric type
bool isWhite(UChar32 c);   // White_Space

}  // namespace qv::unicode
