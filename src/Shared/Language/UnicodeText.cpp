/*
 * Wraps ICU for UTF-8 conversion and character classes, and passes grapheme splitting on to the
 * Foundation text code.
 */
#include "Shared/Language/UnicodeText.h"

#include <unicode/uchar.h>

#include "Shared/Foundation/Text.h"

namespace qv::unicode {

icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::vector<int32_t> graphemeBoundaries(const icu::UnicodeString& s) {
  // The view borrows the buffer of s without copying, so the offsets count UTF-16 units of s
  // itself.
  return qv::graphemeBoundaries(std::u16string_view(s.getBuffer(), static_cast<std::size_t>(s.length())));
}

bool isLetter(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
// Wider than decimal digits: "½" counts too.
bool isNumber(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }
bool isWhite(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace qv::unicode
