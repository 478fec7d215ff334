/*
 * Splits UTF-8 text into user-perceived characters, collapses white space and classifies single
 * characters. Splitting goes through ICU's UTF-16 strings, while the other functions decode one
 * code point at a time straight from the bytes.
 */
#include "Shared/Slides/SlideText.h"

#include <unicode/utf8.h>

#include "Shared/Language/UnicodeText.h"

namespace qv::slidetext {

namespace {

// The caller makes sure that at lies inside the text. An ill-formed sequence gives a negative
// value, hence the callers' c >= 0 tests, and length still receives the bytes consumed.
UChar32 firstCodePoint(std::string_view s, std::size_t at = 0, std::size_t* length = nullptr) {
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(b, i, static_cast<int32_t>(s.size()), c);
  if (length) *length = static_cast<std::size_t>(i) - at;
  return c;
}

}  // namespace

std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  const icu::UnicodeString wide = unicode::fromUtf8(text);
  const std::vector<int32_t> bounds = unicode::graphemeBoundaries(wide);
  out.reserve(bounds.size());
  // Each pair of neighbouring boundaries encloses one character, so n + 1 boundaries give n
  // characters.
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
    out.push_back(unicode::toUtf8(unicode::between(wide, bounds[i], bounds[i + 1])));
  return out;
}

std::size_t whiteAt(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  std::size_t len = 0;
  const UChar32 c = firstCodePoint(text, at, &len);
  return c >= 0 && unicode::isWhite(c) ? len : 0;
}

// "a \n\tb" becomes "a b". White space at either end isn't trimmed but shrinks to one space.
std::string collapseWhite(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inWhite = false;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t w = whiteAt(text, i)) {
      if (!inWhite) out += ' ';
      inWhite = true;
      i += w;
    } else {
      // Copying single bytes keeps longer characters whole: their continuation bytes don't decode
      // on their own, so whiteAt returns 0 for them.
      out += text[i++];
      inWhite = false;
    }
  }
  return out;
}

bool isWhiteChar(std::string_view ch) {
  if (ch.empty()) return false;
  const UChar32 c = firstCodePoint(ch);
  return c >= 0 && unicode::isWhite(c);
}
bool isLetterChar(std::string_view ch) {
  if (ch.empty()) return false;
  const UChar32 c = firstCodePoint(ch);
  return c >= 0 && unicode::isLetter(c);
}
bool isNumberChar(std::string_view ch) {
  if (ch.empty()) return false;
  const UChar32 c = firstCodePoint(ch);
  return c >= 0 && unicode::isNumber(c);
}

}  // namespace qv::slidetext
