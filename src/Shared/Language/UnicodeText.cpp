#include "Shared/Language/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <memory>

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
  std::vector<int32_t> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    // Without break data fall back to code points, which is still a safe cutting place.
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) out.push_back(i);
    out.push_back(s.length());
    return out;
  }
  it->setText(s);
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(b);
  if (out.empty() || out.back() != s.length()) out.push_back(s.length());
  return out;
}

bool isLetter(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
bool isNumber(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }
bool isWhite(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace qv::unicode
