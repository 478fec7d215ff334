/*
 * Hides glossary terms from a translation engine and puts them back afterwards. `mask` orders the
 * term list with `normalize`, searches keyed copies of the text, and swaps each accepted
 * occurrence for a numbered placeholder while its source spelling goes into `slotTexts`. After
 * translation, `restore` finds the placeholders through `slotPattern` and fills them from that
 * same vector, giving up unless every slot turns up. `needsTranslation` relies on the same
 * pattern, so `placeholder` and `slotPattern` must change together.
 */
#include "Shared/Language/Glossary.h"

#include <re2/re2.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "Shared/Language/UnicodeText.h"

namespace qv::Glossary {
namespace {

using icu::UnicodeString;
using namespace qv::unicode;

// Counted in grapheme clusters after trimming, not in bytes or UTF-16 units; a term of exactly 60
// is kept, one of 61 dropped.
constexpr int32_t kMaxTermLength = 60;

// ICU owns the instance: callers hold a reference and must not delete it.
const icu::Normalizer2& nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || n == nullptr) std::abort();  // ICU without its data cannot work at all
  return *n;
}

const icu::Normalizer2& nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || n == nullptr) std::abort();
  return *n;
}

// Both ends move by whole code points, so a surrogate pair is never cut. Text that is all white
// space gives an empty string, which `normalize` then drops.
UnicodeString trimmed(const UnicodeString& s) {
  int32_t start = 0, end = s.length();
  while (start < end && isWhite(s.char32At(start))) start = s.moveIndex32(start, 1);
  while (end > start) {
    int32_t prev = s.moveIndex32(end, -1);
    if (!isWhite(s.char32At(prev))) break;
    end = prev;
  }
  return qv::unicode::between(s, start, end);
}

// There is one more edge than there are clusters: "abc" has edges 0, 1, 2, 3 and counts 3.
int32_t characterCount(const UnicodeString& s) { return static_cast<int32_t>(graphemeBoundaries(s).size()) - 1; }

// A text cut into grapheme clusters with a comparison key per cluster: canonically decomposed,
// and case-folded for case-insensitive search. Matching keys at cluster edges makes the search
// treat canonically equivalent sequences alike and never split a character.
struct Keyed {
  UnicodeString source;
  std::vector<int32_t> bounds;     // cluster edges in source
  UnicodeString key;               // concatenated keys
  std::vector<int32_t> keyBounds;  // cluster edges in key, parallel to bounds
};

// Folding can change a cluster's length, which is why the key carries its own edges: "Straße"
// folds to "strasse", with bounds 0,1,2,3,4,5,6 but keyBounds 0,1,2,3,4,6,7.
Keyed keyed(const UnicodeString& s, bool fold) {
  Keyed k;
  k.source = s;
  k.bounds = graphemeBoundaries(s);
  const auto& decompose = nfd();
  for (std::size_t i = 0; i + 1 < k.bounds.size(); ++i) {
    k.keyBounds.push_back(k.key.length());
    UnicodeString cluster = qv::unicode::between(s, k.bounds[i], k.bounds[i + 1]);
    if (fold) cluster.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    UnicodeString d = decompose.normalize(cluster, status);
    k.key.append(U_SUCCESS(status) ? d : cluster);
  }
  // The closing edge keeps keyBounds as long as bounds; without it a match that reaches the end of
  // the text would find no cluster edge.
  k.keyBounds.push_back(k.key.length());
  return k;
}

// Gives the cluster that begins at a key offset, or npos when the offset falls inside a cluster.
// The binary search needs ascending edges, which `keyed` provides because its key only grows.
std::size_t clusterAt(const std::vector<int32_t>& keyBounds, int32_t offset) {
  auto it = std::lower_bound(keyBounds.begin(), keyBounds.end(), offset);
  if (it == keyBounds.end() || *it != offset) return std::string::npos;
  return static_cast<std::size_t>(it - keyBounds.begin());
}

UChar32 firstCodePoint(const UnicodeString& s, int32_t from) { return s.char32At(from); }

bool letterOrNumber(UChar32 c) { return isLetter(c) || isNumber(c); }

// Half-open. Cluster indexes are the same in the folded and the exact view, since both are cut
// from one source, so ranges found in either can be compared.
struct Range {
  std::size_t start, end;  // clusters of the text
};

}  // namespace

std::vector<std::string> normalize(const std::vector<std::string>& terms) {
  struct Item {
    std::string text;
    int32_t length;
    std::string composed;
  };
  std::vector<Item> items;
  for (const auto& raw : terms) {
    UnicodeString t = trimmed(fromUtf8(raw));
    if (t.isEmpty()) continue;
    int32_t length = characterCount(t);
    if (length > kMaxTermLength) continue;
    std::string text = toUtf8(t);
    // Compares the trimmed spelling exactly and keeps the first: "API" and "api" both stay, and
    // differ in how `mask` matches them.
    if (std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.text == text; })) continue;
    UErrorCode status = U_ZERO_ERROR;
    UnicodeString composed = nfc().normalize(t, status);
    items.push_back({text, length, toUtf8(U_SUCCESS(status) ? composed : t)});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    // Longer terms come first because `mask` lets the earlier term claim the text: "New York" must
    // be tried before "York".
    if (a.length != b.length) return a.length > b.length;
    return a.composed < b.composed;  // UTF-8 byte order is code point order
  });
  std::vector<std::string> out;
  for (auto& i : items) out.push_back(std::move(i.text));
  return out;
}

// One character from these ranges is enough, so a term mixing Latin letters and kana also counts,
// and `mask` then skips its word-edge test.
bool noSpaces(std::string_view term) {
  UnicodeString s = fromUtf8(term);
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    UChar32 c = s.char32At(i);
    if ((c >= 0x0E00 && c <= 0x0E7F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) ||
        (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF))
      return true;
  }
  return false;
}

std::string placeholder(std::size_t index) { return "ZJX" + std::to_string(index) + "Z"; }

// Every occurrence gets a slot of its own, since spellings may differ: with the term "api", the
// text "API and api" becomes "ZJX0Z and ZJX1Z" with slotTexts "API", "api". When nothing is
// accepted the text comes back as it was, with no slots.
MaskResult mask(std::string_view text, const std::vector<std::string>& terms) {
  MaskResult unchanged{std::string(text), {}};
  if (text.empty() || terms.empty()) return unchanged;
  auto working = normalize(terms);
  if (working.empty()) return unchanged;

  UnicodeString source = fromUtf8(text);
  Keyed folded = keyed(source, true);
  Keyed exact = keyed(source, false);
  const std::size_t clusters = folded.bounds.size() - 1;
  std::vector<Range> accepted;

  for (const auto& term : working) {
    UnicodeString t = fromUtf8(term);
    UnicodeString lower = t;
    lower.toLower(icu::Locale::getRoot());
    // A term without capitals matches any case; one with a capital matches only as written. So
    // "api" finds "API", but "API" does not find "api".
    const bool insensitive = (lower == t);
    const Keyed& hay = insensitive ? folded : exact;
    Keyed needle = keyed(t, insensitive);
    if (needle.key.isEmpty()) continue;
    const bool boundaries = !noSpaces(term);
    const bool termStartsWord = letterOrNumber(firstCodePoint(t, 0));
    // The second-to-last edge is where the last cluster starts. It exists because `normalize` lets
    // no empty term through.
    const bool termEndsWord = letterOrNumber(firstCodePoint(t, needle.bounds[needle.bounds.size() - 2]));

    int32_t from = 0;
    while (from < hay.key.length()) {
      int32_t at = hay.key.indexOf(needle.key, from);
      if (at < 0) break;
      std::size_t first = clusterAt(hay.keyBounds, at);
      std::size_t last = clusterAt(hay.keyBounds, at + needle.key.length());
      // Example: "é" has the key e plus a combining accent, with edges 0 and 2. The term "e" is
      // found at 0 but ends at 1, which is no edge, so it is turned down.
      if (first == std::string::npos || last == std::string::npos) {
        from = at + 1;  // lies inside a character: not an occurrence
        continue;
      }
      bool ok = true;
      if (boundaries) {
        // A side is tested only where the term itself has a letter or number there: "art" is
        // refused inside "start", while "C++" is accepted in "C++11".
        if (first > 0 && termStartsWord && letterOrNumber(firstCodePoint(source, hay.bounds[first - 1]))) ok = false;
        if (last < clusters && termEndsWord && letterOrNumber(firstCodePoint(source, hay.bounds[last]))) ok = false;
      }
      if (ok) {
        // Ranges that only touch do not overlap: 0 to 3 and 3 to 5 can both stand.
        for (const auto& r : accepted)
          if (first < r.end && r.start < last) ok = false;
      }
      if (ok) accepted.push_back({first, last});
      from = at + needle.key.length();
    }
  }
  if (accepted.empty()) return unchanged;

  // Ranges were accepted in term order. Sorting by position makes slot numbers rise from left to
  // right and lets the cursor below move only forward.
  std::sort(accepted.begin(), accepted.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  MaskResult out;
  int32_t cursor = 0;
  for (const auto& r : accepted) {
    int32_t start = folded.bounds[r.start], end = folded.bounds[r.end];
    out.text += toUtf8(qv::unicode::between(source, cursor, start));
    out.text += placeholder(out.slotTexts.size());
    out.slotTexts.push_back(toUtf8(qv::unicode::between(source, start, end)));
    cursor = end;
  }
  out.text += toUtf8(qv::unicode::from(source, cursor));
  return out;
}

// Looser than what `placeholder` writes, so that one an engine has respaced, lower-cased or
// widened is still recognised: "zjx 12 z" matches with index 12. Group 1 is the index, which
// `restore` reads.
const re2::RE2& slotPattern() {
  // The gaps accept one Unicode white-space character; RE2's \s alone is ASCII only.
  static const re2::RE2 pattern(
      "[ZzＺｚ][\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}]?[JjＪｊ][\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}]?[XxＸｘ]"
      "[\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}]?([0-9０-９]+)[\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}]?[ZzＺｚ]");
  if (!pattern.ok()) std::abort();  // a fixed pattern that does not compile is a programming error
  return pattern;
}

namespace {

// Full-width digits to ASCII; the pattern admits nothing else in the index.
std::string halfWidthDigits(std::string_view digits) {
  UnicodeString s = fromUtf8(digits);
  std::string out;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    UChar32 c = s.char32At(i);
    if (c >= 0xFF10 && c <= 0xFF19) c = '0' + (c - 0xFF10);
    if (c < '0' || c > '9') return {};
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

// Placeholders may come back in another order or more than once; each is filled by its index. One
// unknown index makes the whole result none rather than a partly restored text.
std::optional<std::string> restore(std::string_view text, const std::vector<std::string>& slotTexts) {
  if (slotTexts.empty()) return std::string(text);
  const re2::RE2& pattern = slotPattern();
  std::string result;
  std::vector<bool> used(slotTexts.size(), false);
  std::size_t usedCount = 0;
  std::size_t cursor = 0, pos = 0;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  while (pos <= text.size() && pattern.Match(input, pos, text.size(), re2::RE2::UNANCHORED, groups, 2)) {
    // The match groups point into the caller's text, so subtracting its start gives byte offsets.
    std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    std::size_t end = start + groups[0].size();
    std::string digits = halfWidthDigits(std::string_view(groups[1].data(), groups[1].size()));
    if (digits.empty()) return std::nullopt;
    long long index = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // An index too large for the integer ends up here as a failure. Leading zeros are accepted:
    // "ZJX00Z" is slot 0.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    if (index < 0 || static_cast<unsigned long long>(index) >= slotTexts.size()) return std::nullopt;
    // Counts distinct slots, so a repeated placeholder cannot make up for a lost one: with two
    // slots, a text holding ZJX0Z twice counts 1 and gives none.
    if (!used[static_cast<std::size_t>(index)]) {
      used[static_cast<std::size_t>(index)] = true;
      ++usedCount;
    }
    result.append(text.substr(cursor, start - cursor));
    result += slotTexts[static_cast<std::size_t>(index)];
    cursor = end;
    pos = end > start ? end : end + 1;
  }
  result.append(text.substr(cursor));
  if (usedCount != slotTexts.size()) return std::nullopt;
  return result;
}

// The placeholders contain letters themselves, so they must go before the test: "ZJX0Z 42!" leaves
// " 42!" and needs no translation.
bool needsTranslation(std::string_view maskedText) {
  std::string rest(maskedText);
  re2::RE2::GlobalReplace(&rest, slotPattern(), "");
  UnicodeString s = fromUtf8(rest);
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
    if (isLetter(s.char32At(i))) return true;
  return false;
}

}  // namespace qv::Glossary
