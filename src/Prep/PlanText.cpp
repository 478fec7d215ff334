#include "Prep/PlanText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>

#include "Shared/Foundation/Text.h"
#include "Shared/Language/UnicodeText.h"

namespace qv::plan {
namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Reads one code point at i (advancing it); invalid bytes read as U+FFFD.
UChar32 next(std::string_view s, int32_t& i) {
  UChar32 c;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  U8_NEXT(p, i, static_cast<int32_t>(s.size()), c);
  return c < 0 ? 0xFFFD : c;
}

// Calls f(start, end) with the byte range of each cluster, until f returns false. The text is
// read in place through a UTF-8 UText, so a long text is never copied.
template <class F>
void eachGrapheme(std::string_view text, F&& f) {
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  // Making a break iterator is costly; each thread keeps one.
  thread_local std::unique_ptr<icu::BreakIterator> cached(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  icu::BreakIterator* it = cached.get();
  if (U_SUCCESS(status) && it) it->setText(ut, status);
  if (U_FAILURE(status) || !it) {
    if (ut) utext_close(ut);
    // Without break data, code points are the closest safe unit.
    int32_t i = 0;
    while (i < static_cast<int32_t>(text.size())) {
      int32_t start = i;
      next(text, i);
      if (!f(static_cast<std::size_t>(start), static_cast<std::size_t>(i))) return;
    }
    return;
  }
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    if (!f(static_cast<std::size_t>(start), static_cast<std::size_t>(end))) break;
  }
  // Detach the iterator from the text before the text goes away.
  it->setText(icu::UnicodeString());
  utext_close(ut);
}

}  // namespace

bool textEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;
  return canonicalForm(a) == canonicalForm(b);
}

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

std::vector<std::string> graphemes(std::string_view text) {
  std::vector<std::string> out;
  if (isAscii(text)) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::size_t n = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      out.emplace_back(text.substr(i, n));
      i += n - 1;
    }
    return out;
  }
  eachGrapheme(text, [&](std::size_t start, std::size_t end) {
    out.emplace_back(text.substr(start, end - start));
    return true;
  });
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

bool isWhole(double x) { return std::isfinite(x) && std::trunc(x) == x; }

std::string fmt(double x) {
  char buf[64];
  // 2^63 is exact as a double; only values strictly inside the range are cast.
  if (isWhole(x) && x > -9223372036854775808.0 && x < 9223372036854775808.0) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(x));
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

std::string fmtG(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

}  // namespace qv::plan
