/*
 * Text helpers that work on bytes, code points or grapheme clusters, whichever the job needs.
 * Plain byte loops serve ASCII case, splitting, joining and percent encoding, while ICU supplies
 * character classes, normalisation and cluster breaks. The cluster functions share one walk driven
 * by a break iterator cached per thread, and fall back to code points when ICU has no break data.
 * Functions that return a string_view point into the caller's text, which must outlive the result.
 */
#include "Shared/Foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <charconv>
#include <limits>
#include <memory>
#include <utility>

namespace qv {

// True for empty text. Line breaks are not space separators, so they make it false, as does
// ill-formed UTF-8.
bool isHorizontallyBlank(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
    if (c != '\t' && u_charType(c) != U_SPACE_SEPARATOR) return false;
  }
  return true;
}

namespace {

// The decoding macros give a negative value for ill-formed bytes, which must not reach the
// character lookup.
bool isHorizontalSpace(UChar32 c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); }

}  // namespace

// Tests only which bytes occur, not the structure of a URI; empty text passes.
bool uriCharactersOnly(std::string_view text) {
  static constexpr std::string_view allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

// Takes tabs and Unicode space separators off both ends and stops at line breaks, so " \n "
// becomes "\n". Nothing is copied.
std::string_view trimHorizontalSpace(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  auto start = static_cast<int32_t>(0);
  auto end = static_cast<int32_t>(text.size());
  while (start < end) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, end, c);
    if (!isHorizontalSpace(c)) break;
    start = next;
  }
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(s, start, previous, c);
    if (!isHorizontalSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Composes text to NFC, so an e followed by U+0301 becomes the single U+00E9 and both spellings
// compare equal.
std::string canonicalForm(std::string_view text) {
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // fromUTF8 replaces invalid bytes; such text is kept as it came rather than altered.
  std::string roundTrip;
  source.toUTF8String(roundTrip);
  if (roundTrip != text) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  // This instance belongs to ICU and must not be deleted.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString normal = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

}  // namespace qv

namespace qv {

namespace {

// The predicate answers true for characters to take off, whatever the parameter is called.
// Ill-formed bytes end the trimming at either side.
template <class Keep>
std::string trimmedBy(std::string_view text, Keep isTrimmed) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !isTrimmed(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    // Reading back as far as 0 cannot pass `start`: the character there is already known to stay,
    // so the loop ends at it.
    U8_PREV(s, 0, previous, c);
    if (c < 0 || !isTrimmed(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
  return trimmedBy(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0 || u_charType(c) == U_SPACE_SEPARATOR; });
}

// Changes only the bytes A to Z, so multi-byte UTF-8 characters pass unaltered and the locale
// plays no part.
std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string asciiUppercased(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lowercased(std::string_view text) {
  icu::UnicodeString s =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string oneDecimal(double value) {
  // The largest double written out whole, a point, one decimal and a sign.
  char buffer[std::numeric_limits<double>::max_exponent10 + 8];
  // to_chars ignores the locale, so the separator is a point: 3 gives "3.0". The longest result is
  // a sign, 309 digits, the point and one decimal, 312 characters in a buffer of 316.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  if (result.ec != std::errc()) return "0.0";
  return std::string(buffer, result.ptr);
}

// Picks the sequence length from the size of the code point, then spreads its bits six at a time
// from the low end. U+20AC falls in the three-byte range and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Encodes byte by byte, so U+00E9 becomes %C3%A9. A percent sign turns into %25 unless `alsoKept`
// holds it, so text that is already encoded gets encoded again.
std::string percentEncoded(std::string_view text, std::string_view alsoKept) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Three characters per byte is the worst case, so the loop never has to reallocate.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '.' || c == '~';
    if (unreserved || alsoKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// `bytes` is a set of single bytes, not a prefix or suffix. Once a byte to keep is found at the
// front, the search from the back must succeed too.
std::string_view trimmedOf(std::string_view text, std::string_view bytes) {
  const std::size_t start = text.find_first_not_of(bytes);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(bytes) + 1 - start);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop would never end.
  if (from.empty()) return;
  // The search resumes after the inserted text, so replacing "a" with "aa" doubles each one once
  // and stops.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

std::string erasedAll(std::string text, std::string_view what) {
  if (what.empty()) return text;
  // Searches from the beginning after each removal, so matches formed by the removal go too:
  // taking "ab" out of "aabb" leaves nothing, where replaceAll with an empty replacement leaves
  // "ab".
  for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
  return text;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Empty parts keep their separators: "a", "" and "b" joined by a comma give "a,,b".
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string_view firstPiece(std::string_view text, char separator) {
  const std::size_t start = text.find_first_not_of(separator);
  if (start == std::string_view::npos) return {};
  // Leading separators are already skipped, so "//a/b" gives "a". With no later separator the
  // length is huge and substr cuts it to the end.
  return text.substr(start, text.find(separator, start) - start);
}

// Each byte of `separators` splits on its own, and runs of them yield no empty pieces: ",a,,b"
// split at commas gives "a" and "b".
std::vector<std::string> piecesBetween(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  std::string current;
  for (const char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      if (!current.empty()) pieces.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next piece.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

namespace {

// Making a break iterator is costly; each thread keeps one. Null without break data.
icu::BreakIterator* graphemeBreaks() {
  thread_local const std::unique_ptr<icu::BreakIterator> cached = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return cached.get();
}

// Points the iterator back at an empty text of static storage (it keeps a reference to the text
// it was given) and closes the walked text, however the walk ends.
struct WalkEnd {
  icu::BreakIterator* it;
  UText* ut;
  ~WalkEnd() {
    if (it) {
      static constexpr char16_t none[1] = {};
      UText empty = UTEXT_INITIALIZER;
      UErrorCode status = U_ZERO_ERROR;
      utext_openUChars(&empty, none, 0, &status);
      it->setText(&empty, status);
      utext_close(&empty);
    }
    // Closed last, once the iterator no longer refers to it.
    utext_close(ut);
  }
};

// Calls f(start, end) with each cluster's range in the text's own units until f returns false.
// False, with nothing called, when there is no break data.
template <class F>
bool walkClusters(UText& ut, UErrorCode status, F& f) {
  // The iterator is shared by all walks on this thread, so `f` must not start another walk.
  icu::BreakIterator* it = graphemeBreaks();
  if (U_SUCCESS(status) && it) it->setText(&ut, status);
  // Made before the early return, so the text is closed on failure as well.
  const WalkEnd end{it, &ut};
  if (U_FAILURE(status) || !it) return false;
  int32_t start = it->first();
  // Each cluster starts where the last one ended, so the ranges cover the text without gaps.
  for (int32_t next = it->next(); next != icu::BreakIterator::DONE; start = next, next = it->next()) {
    if (!f(static_cast<std::size_t>(start), static_cast<std::size_t>(next))) break;
  }
  return true;
}

// Calls f(start, end) with the byte range of each cluster, until f returns false. The text is
// read in place through a UTF-8 UText, so a long text is never copied.
template <class F>
void eachGrapheme(std::string_view text, F&& f) {
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
  if (walkClusters(ut, status, f)) return;
  // Without break data, code points are the closest safe unit.
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // Moves on by at least one byte even over ill-formed input, so the loop ends.
    U8_NEXT(p, i, length, c);
    if (!f(static_cast<std::size_t>(start), static_cast<std::size_t>(i))) return;
  }
}

// The same walk over UTF-16 text, ranges in code units.
template <class F>
void eachGrapheme(std::u16string_view text, F&& f) {
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUChars(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
  if (walkClusters(ut, status, f)) return;
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // Keeps a surrogate pair together as one range of two units.
    U16_NEXT(text.data(), i, length, c);
    if (!f(static_cast<std::size_t>(start), static_cast<std::size_t>(i))) return;
  }
}

}  // namespace

// For non-ASCII text the walk stops at limit + 1, enough to tell that the limit is exceeded: five
// clusters with a limit of 3 return 4. ASCII text is counted in full whatever the limit.
std::size_t graphemeCount(std::string_view text, std::size_t limit) {
  if (isAscii(text)) {
    // Every ASCII character is a cluster of its own except CR LF, which is one.
    std::size_t count = text.size();
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '\r' && text[i + 1] == '\n') --count;
    }
    return count;
  }
  std::size_t count = 0;
  eachGrapheme(text, [&](std::size_t, std::size_t) { return ++count <= limit; });
  return count;
}

std::vector<std::string_view> graphemeViews(std::string_view text) {
  std::vector<std::string_view> out;
  if (isAscii(text)) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::size_t n = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      out.push_back(text.substr(i, n));
      // Skips the LF already taken with its CR, so "a\r\nb" yields three views.
      i += n - 1;
    }
    return out;
  }
  eachGrapheme(text, [&](std::size_t start, std::size_t end) {
    out.push_back(text.substr(start, end - start));
    return true;
  });
  return out;
}

std::string firstGraphemes(std::string_view text, std::size_t count) {
  // Every cluster takes at least one byte: a text no longer than the count in bytes fits.
  if (text.size() <= count) return std::string(text);
  if (count == 0) return {};
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Points into the buffer of `u`, which must stay alive and unchanged during the walk.
  const std::u16string_view units(u.getBuffer(), static_cast<std::size_t>(u.length()));
  std::size_t end = 0;
  std::size_t n = 0;
  eachGrapheme(units, [&](std::size_t, std::size_t e) {
    end = e;
    // Returns false on the cluster that reaches the count, leaving `end` just behind it.
    return ++n < count;
  });
  // When everything fits, the original bytes are returned, without the replacements that decoding
  // makes for ill-formed input.
  if (end >= units.size()) return std::string(text);
  std::string out;
  u.tempSubStringBetween(0, static_cast<int32_t>(end)).toUTF8String(out);
  return out;
}

// Offsets are in UTF-16 units and begin with 0, so n clusters give n + 1 entries, the last being
// the text's length. Empty text gives just 0.
std::vector<int32_t> graphemeBoundaries(std::u16string_view text) {
  std::vector<int32_t> out{0};
  eachGrapheme(text, [&](std::size_t, std::size_t end) {
    out.push_back(static_cast<int32_t>(end));
    return true;
  });
  return out;
}

}  // namespace qv
