/*
 * Splits text into words, changes case, looks for letters and stems words, using ICU and
 * libstemmer. Text enters and leaves as UTF-8; words() and the case functions work on UTF-16
 * strings in between, so their positions count UTF-16 units, while hasLetter() walks the UTF-8
 * bytes directly. A Stemmer holds one libstemmer handle for its lifetime.
 */
#include "Platform/NaturalLanguage/NaturalLanguage.h"

#include <libstemmer.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace qv::nl {

namespace {

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The range check comes first, so a position outside the text simply counts as no letter.
bool isLetterAt(const icu::UnicodeString& s, int32_t i) { return i >= 0 && i < s.length() && u_isalpha(s.char32At(i)); }

}  // namespace

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  // One iterator per thread: creating one loads its rules, which costs far more than a text.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    // A failure is remembered as null for this thread, and words() then returns an empty list.
    return U_FAILURE(status) ? nullptr : std::move(b);
  }();
  if (!it) return out;
  it->setText(s);
  // The word pieces with their spans; pieces that are words (not spaces or punctuation) only.
  struct Piece {
    int32_t start, end;
  };
  std::vector<Piece> pieces;
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    if (it->getRuleStatus() >= UBRK_WORD_NONE_LIMIT) pieces.push_back({start, end});
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    Piece w = pieces[i];
    // Join "letters-letters" across a single hyphen-minus.
    while (i + 1 < pieces.size() && pieces[i + 1].start == w.end + 1 && s.charAt(w.end) == u'-' &&
           isLetterAt(s, w.end - 1) && isLetterAt(s, pieces[i + 1].start)) {
      // Extends the word over the next piece and skips that piece: "well-known-fact" has pieces
      // 0-4, 5-10 and 11-15, which become one word 0-15. "covid-19" stays two words, since a digit
      // follows the hyphen.
      w.end = pieces[++i].end;
    }
    out.push_back(utf8(s.tempSubStringBetween(w.start, w.end)));
  }
  return out;
}

std::string lower(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  // The root locale keeps the result independent of the user's language: "I" becomes "i" even on a
  // Turkish system.
  s.toLower(icu::Locale::getRoot());
  return utf8(s);
}

std::string upperFirst(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  if (s.isEmpty()) return {};
  // Steps over one whole code point, which may be two UTF-16 units, so a surrogate pair is not
  // cut.
  const int32_t end = s.moveIndex32(0, 1);
  icu::UnicodeString head = s.tempSubStringBetween(0, end);
  // The head may grow: "ß" becomes "SS".
  head.toUpper(icu::Locale::getRoot());
  return utf8(head) + utf8(s.tempSubStringBetween(end));
}

bool hasLetter(std::string_view text) {
  int32_t i = 0;
  const int32_t n = int32_t(text.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    // U8_NEXT advances i and gives a negative value for malformed bytes, which are passed over.
    if (c >= 0 && u_isalpha(c)) return true;
  }
  return false;
}

Stemmer::Stemmer(std::string_view baseLanguage) {
  const std::string code(baseLanguage);
  // Gives null for a language libstemmer does not know; stem() then returns words unchanged, as it
  // does for an empty code.
  if (!code.empty()) stemmer_ = sb_stemmer_new(code.c_str(), "UTF_8");
}

Stemmer::~Stemmer() {
  if (stemmer_) sb_stemmer_delete(stemmer_);
}

std::string Stemmer::stem(std::string_view word) const {
  if (!stemmer_ || word.empty()) return std::string(word);
  const sb_symbol* out = sb_stemmer_stem(stemmer_, reinterpret_cast<const sb_symbol*>(word.data()), int(word.size()));
  if (!out) return std::string(word);
  // The result lives in the stemmer's own buffer, which the next call overwrites, so it is copied
  // out here. One Stemmer must therefore not serve two threads at once.
  return std::string(reinterpret_cast<const char*>(out), std::size_t(sb_stemmer_length(stemmer_)));
}

}  // namespace qv::nl
