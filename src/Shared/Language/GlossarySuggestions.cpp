/*
 * Proposes glossary terms by scoring words found in running texts and slide titles. `suggestions`
 * splits each string with `tokens`, cuts every word into grapheme clusters, and weighs it by its
 * shape (`productLike`), its capital and its place in the sentence. Known, ignored, common and
 * overlong words are left out before they score. Scores add up across texts and titles, and equal
 * scores keep the order of first appearance.
 */
#include <unicode/uchar.h>

#include <algorithm>
#include <map>

#include "Shared/Language/Glossary.h"
#include "Shared/Language/UnicodeText.h"

namespace qv::Glossary {
namespace {

using icu::UnicodeString;
using namespace qv::unicode;

// In grapheme clusters; a word of exactly 40 can still be proposed.
constexpr std::size_t kMaxCandidate = 40;

// A word cut into characters (grapheme clusters).
struct Word {
  UnicodeString text;
  std::vector<UnicodeString> chars;
};

Word cut(const UnicodeString& s) {
  Word w{s, {}};
  auto bounds = graphemeBoundaries(s);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) w.chars.push_back(qv::unicode::between(s, bounds[i], bounds[i + 1]));
  return w;
}

// A character of one case: one with the property, or one that only the other case's mapping
// changes (a cluster with marks).
bool isCased(const UnicodeString& c, bool upper) {
  // The property answers for a single code point; a cluster with marks falls through to the
  // mappings. "E" plus a combining accent changes when lowered but not when raised, so it is upper
  // case. Digits change in neither direction and have no case.
  if (c.countChar32() == 1 && u_hasBinaryProperty(c.char32At(0), upper ? UCHAR_UPPERCASE : UCHAR_LOWERCASE))
    return true;
  UnicodeString up = c, low = c;
  up.toUpper(icu::Locale::getRoot());
  low.toLower(icu::Locale::getRoot());
  return upper ? (up == c && low != c) : (low == c && up != c);
}

bool isUpperChar(const UnicodeString& c) { return isCased(c, true); }
bool isLowerChar(const UnicodeString& c) { return isCased(c, false); }

bool letterChar(const UnicodeString& c) { return isLetter(c.char32At(0)); }
bool numberChar(const UnicodeString& c) { return isNumber(c.char32At(0)); }

// The full stop is left out on purpose of this set's use in `tokens`, which treats a final dot
// separately; a leading one stays, as in ".5".
bool trimmedChar(UChar32 c) {
  switch (c) {
    case 0x22: case 0x27: case 0x201C: case 0x201D: case 0x2018: case 0x2019:
    case '(': case ')': case '[': case ']': case '{': case '}': case '<': case '>':
    case ',': case ';': case ':': case '!': case '?': case 0xBF: case 0xA1: case 0x2026: case ' ':
      return true;
    default:
      return false;
  }
}

bool sentencePunctuation(UChar32 c) {
  return c == '.' || c == '!' || c == '?' || c == 0x3002 || c == 0xFF01 || c == 0xFF1F;
}

struct Token {
  std::string word;
  bool sentenceStart;
};

// Splits at white space, strips surrounding punctuation and marks the words that open a sentence,
// where a capital says nothing about the word. No token is empty, so callers may read its first
// character.
std::vector<Token> tokens(std::string_view text) {
  UnicodeString s = fromUtf8(text);
  std::vector<UnicodeString> pieces;
  int32_t start = -1;
  // Runs one step past the last character so that a word ending the text is closed too. The index
  // no longer advances by code point there, hence the plain increment that ends the loop.
  for (int32_t i = 0; i <= s.length(); i = (i < s.length() ? s.moveIndex32(i, 1) : i + 1)) {
    bool white = i == s.length() || isWhite(s.char32At(i));
    if (white && start >= 0) {
      pieces.push_back(qv::unicode::between(s, start, i));
      start = -1;
    } else if (!white && start < 0) {
      start = i;
    }
  }
  std::vector<Token> out;
  bool flag = true;
  for (const auto& piece : pieces) {
    int32_t a = 0, b = piece.length();
    while (a < b && trimmedChar(piece.char32At(a))) a = piece.moveIndex32(a, 1);
    while (b > a && trimmedChar(piece.char32At(piece.moveIndex32(b, -1)))) b = piece.moveIndex32(b, -1);
    UnicodeString word = qv::unicode::between(piece, a, b);
    // A final dot is dropped only when it is the word's only one: "end." becomes "end", while
    // "U.S." stays whole.
    if (word.endsWith(UnicodeString(u'.'))) {
      UnicodeString head = qv::unicode::from(word, 0, word.length() - 1);
      if (head.indexOf(u'.') < 0) word = head;
    }
    if (!word.isEmpty()) out.push_back({toUtf8(word), flag});
    // Looks at the piece before trimming, because trimming removes "!" and "?". It also runs when
    // nothing was left of the piece, so a lone "!" still opens a new sentence.
    flag = sentencePunctuation(piece.char32At(piece.moveIndex32(piece.length(), -1)));
  }
  return out;
}

// The tests run from strongest to weakest sign. "eBook" passes on its inner capital, "H2O" on its
// digit, "API" as a short run of capitals and "C#" on its symbol after a leading letter. "2024"
// fails for want of a letter, and "WARNING" because seven capitals are too many.
bool productLike(const Word& w) {
  if (w.chars.size() < 2) return false;
  if (std::none_of(w.chars.begin(), w.chars.end(), letterChar)) return false;
  bool upperAfterFirst = std::any_of(w.chars.begin() + 1, w.chars.end(), isUpperChar);
  bool anyLower = std::any_of(w.chars.begin(), w.chars.end(), isLowerChar);
  if (upperAfterFirst && anyLower) return true;
  if (std::any_of(w.chars.begin(), w.chars.end(), numberChar)) return true;
  if (w.chars.size() < 7 &&
      std::all_of(w.chars.begin(), w.chars.end(), [](const UnicodeString& c) { return isUpperChar(c) || numberChar(c); }))
    return true;
  if (w.text.indexOf(u'.') >= 0 || w.text.indexOf(u'#') >= 0 || w.text.indexOf(u'+') >= 0) return letterChar(w.chars[0]);
  return false;
}

}  // namespace

bool productLike(std::string_view word) { return productLike(cut(fromUtf8(word))); }

// Looked up with the lower-cased word, so an entry containing a capital would never match.
const std::set<std::string>& common() {
  static const std::set<std::string> words = {
      "a",      "an",    "and",     "are",   "as",     "at",     "be",           "but",     "by",      "can",
      "do",     "does",  "for",     "from",  "has",    "have",   "how",          "i",       "if",      "in",
      "into",   "is",    "it",      "its",   "my",     "new",    "no",           "not",     "of",      "on",
      "or",     "our",   "so",      "than",  "that",   "the",    "their",        "then",    "there",   "these",
      "this",   "to",    "up",      "us",    "was",    "we",     "what",         "when",    "where",   "which",
      "who",    "why",   "will",    "with",  "would",  "you",    "your",         "yes",     "thanks",  "thank",
      "hello",  "hi",    "q&a",     "slide", "slides", "talk",   "intro",        "introduction", "summary", "conclusion",
      "agenda", "questions", "demo", "part", "chapter", "next",  "today",        "good",    "great",   "best",
      "more",   "less",  "about",   "all",   "any",    "some"};
  return words;
}

std::vector<std::string> suggestions(const std::vector<std::string>& texts, const std::vector<std::string>& titles,
                                     const std::set<std::string>& known, const std::set<std::string>& ignored,
                                     std::size_t limit) {
  // Each word of a known term is left out as well: once "New York" is known, "York" is not
  // proposed. Ignored terms are compared only as a whole.
  std::set<std::string> knownWords;
  for (const auto& term : known) {
    std::size_t from = 0;
    while (from <= term.size()) {
      std::size_t space = term.find(' ', from);
      std::string part = term.substr(from, space == std::string::npos ? std::string::npos : space - from);
      // Doubled, leading or trailing spaces give empty parts, which are skipped.
      if (!part.empty()) knownWords.insert(part);
      if (space == std::string::npos) break;
      from = space + 1;
    }
  }
  auto excluded = [&](const std::string& word, const Word& w) {
    if (known.count(word) || knownWords.count(word) || ignored.count(word)) return true;
    UnicodeString lower = w.text;
    lower.toLower(icu::Locale::getRoot());
    if (common().count(toUtf8(lower))) return true;
    return w.chars.size() > kMaxCandidate;
  };

  // The map holds the totals; the vector remembers first appearance, which the map's sorted keys
  // would lose and the ranking needs for ties.
  std::map<std::string, long> scores;
  std::vector<std::string> order;
  auto score = [&](const std::string& word, long weight) {
    auto [it, fresh] = scores.emplace(word, 0);
    if (fresh) order.push_back(word);
    it->second += weight;
  };

  for (const auto& text : texts) {
    for (const auto& token : tokens(text)) {
      Word w = cut(fromUtf8(token.word));
      if (productLike(w)) {
        if (!excluded(token.word, w)) score(token.word, 2);
      } else if (!token.sentenceStart && isUpperChar(w.chars[0])) {
        if (w.chars.size() >= 3 && std::all_of(w.chars.begin(), w.chars.end(), letterChar) && !excluded(token.word, w))
          score(token.word, 1);
      }
    }
  }
  for (const auto& title : titles) {
    for (const auto& token : tokens(title)) {
      Word w = cut(fromUtf8(token.word));
      // Titles weigh more and ignore the sentence position, but ask for a leading capital even of
      // product-like words, so "eBook" gains nothing here.
      if (isUpperChar(w.chars[0]) && w.chars.size() >= 3 && !excluded(token.word, w))
        score(token.word, productLike(w) ? 3 : 2);
    }
  }
  // Stable, so words with equal scores stay in order of appearance, those from texts before those
  // seen only in titles. Every word in the vector has a score, so the lookup adds no entries while
  // sorting.
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) { return scores[a] > scores[b]; });
  if (order.size() > limit) order.resize(limit);
  return order;
}

}  // namespace qv::Glossary
