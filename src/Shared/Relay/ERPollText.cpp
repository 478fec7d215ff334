/*
 * Folds free text to a comparable form and matches it against built-in term lists. The terms go
 * through the same composedLower that callers must apply to their text before isProfane, so both
 * sides compare byte for byte. normalize does that folding itself, and its result can go straight
 * to isProfane. The only shared state is the pair of term tables, built on the first test of a
 * non-empty text and read-only afterwards.
 */
#include "Shared/Relay/ERPollText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <unordered_set>
#include <vector>

#include "Shared/Relay/ERJSCoercions.h"

namespace qv::relay::ERPollText {

namespace {

struct TermList {
  const char* lang;
  std::vector<const char*> terms;
};

// Common swear words and slurs. Latin-script inflections and compounds are their own entries,
// since those terms match whole tokens only.
const std::vector<TermList>& profanity() {
  static const std::vector<TermList> lists = {
      {"en", {"fuck", "fucking", "shit", "bitch", "asshole", "bastard", "cunt", "dick", "cock", "pussy", "whore",
              "slut", "motherfucker", "bullshit", "faggot", "nigger", "retard", "wanker", "twat", "prick",
              "douchebag", "dumbass"}},
      {"th", {"ควย", "เหี้ย", "สัส", "เย็ด", "กะหรี่", "แม่ง", "ไอ้สัตว์", "ระยำ"}},
      {"es", {"puta", "puto", "mierda", "cabrón", "coño", "joder", "pendejo", "gilipollas", "maricón", "chingar",
              "chingada", "culero", "verga"}},
      {"de", {"scheiße", "scheisse", "arschloch", "fotze", "wichser", "hurensohn", "schlampe", "fick", "ficken",
              "missgeburt"}},
      {"fr", {"merde", "putain", "connard", "connasse", "salope", "enculé", "bordel", "pute", "nique", "batard",
              "pétasse"}},
      {"pt", {"porra", "caralho", "merda", "foda", "pau-no-cu", "buceta", "cacete", "viado", "arrombado", "puta"}},
      {"zh", {"肏", "傻逼", "妈的", "他妈的", "狗屎", "婊子", "王八蛋", "混蛋", "贱人"}},
  };
  return lists;
}

// The two ways a term can match: tokenTerms are looked up as whole tokens, substringTerms are
// searched for anywhere in the text.
struct Tables {
  std::unordered_set<std::string> tokenTerms;
  std::vector<std::string> substringTerms;
};

const Tables& tables() {
  static const Tables t = [] {
    Tables out;
    for (const auto& list : profanity()) {
      for (const char* term : list.terms) {
        // Folding here means a term may be listed in any case or accent encoding. Its characters
        // then choose the table, not its list's language, so a new term needs no further mark.
        std::string folded = composedLower(term);
        if (noSpaces(folded)) {
          out.substringTerms.push_back(std::move(folded));
        } else {
          out.tokenTerms.insert(std::move(folded));
        }
      }
    }
    return out;
  }();
  return t;
}

// Walks the scalars of well-formed UTF-8 (bad bytes come out as U+FFFD).
template <class Fn>
void eachScalar(std::string_view s, Fn&& fn) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past the scalar and sets c negative for malformed bytes. The callback still
    // gets the offset and length of the original bytes, so callers can copy them from s.
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) c = 0xFFFD;
    fn(static_cast<char32_t>(c), static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
}

bool isPunctuation(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

// Letters and numbers build tokens; combining marks do not. That is why isProfane needs composed
// text: a decomposed "coño" would break at the tilde into "con" and "o" and match nothing.
bool isWordScalar(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string composedLower(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  // If composition fails, the uncomposed text is still lower-cased and returned, so the caller
  // gets no error.
  if (U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(u, status);
    if (U_SUCCESS(status)) u = composed;
  }
  // The root locale keeps the result independent of the machine's language: "I" becomes "i" even
  // on a Turkish system.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string lowerCase(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// A single Thai, kana or Han character is enough, so mixed text such as "ok ครับ" counts too.
bool noSpaces(std::string_view s) {
  bool found = false;
  eachScalar(s, [&](char32_t c, std::size_t, std::size_t) {
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0x0E00 && c <= 0x0E7F) ||
        (c >= 0xF900 && c <= 0xFAFF)) {
      found = true;
    }
  });
  return found;
}

std::string normalize(std::string_view s) {
  const std::string folded = composedLower(s);
  // White-space runs become one space.
  std::string collapsed;
  collapsed.reserve(folded.size());
  bool inSpace = false;
  eachScalar(folded, [&](char32_t c, std::size_t at, std::size_t len) {
    if (erIsJSWhiteSpace(c)) {
      // Only the first white-space character of a run adds a space: "Hi \t there!" is "hi there!"
      // after this pass and "hi there" after the stripping below.
      if (!inSpace) collapsed.push_back(' ');
      inSpace = true;
      return;
    }
    inSpace = false;
    collapsed.append(folded, at, len);
  });
  // Strip punctuation and spaces from both ends.
  struct Scalar {
    char32_t c;
    std::size_t at, len;
  };
  // Keeping each scalar's byte offset lets the end be stripped backwards without cutting into a
  // multi-byte character. Symbols are not punctuation, so "C++" stays "c++".
  std::vector<Scalar> scalars;
  eachScalar(collapsed, [&](char32_t c, std::size_t at, std::size_t len) { scalars.push_back({c, at, len}); });
  auto strip = [](char32_t c) { return c == U' ' || isPunctuation(c); };
  std::size_t first = 0, last = scalars.size();
  while (first < last && strip(scalars[first].c)) ++first;
  while (last > first && strip(scalars[last - 1].c)) --last;
  // Text made only of punctuation and spaces, such as "?!", ends up empty.
  if (first == last) return {};
  const std::size_t from = scalars[first].at;
  // For "¡hola!" the opening mark takes bytes 0 and 1, so from is 2, to is 6 and the core is the
  // four bytes of "hola".
  const std::size_t to = scalars[last - 1].at + scalars[last - 1].len;
  const std::string_view core = std::string_view(collapsed).substr(from, to - from);
  // The cut can fall just after a word and leave a space at the end, hence the trim after the
  // slice.
  return std::string(erTrim(erSlice(core, 40)));
}

bool isProfane(std::string_view t) {
  if (t.empty()) return false;
  const Tables& tab = tables();
  // Looking up the whole text first catches a listed term that contains a hyphen, which the token
  // walk below would split.
  if (tab.tokenTerms.contains(std::string(t))) return true;
  bool hit = false;
  std::string token;
  // Ends the current token and records a match. Whole tokens are compared, so "cocktail" does not
  // match "cock". The walk has no early exit, so hit is read only after it.
  auto endToken = [&] {
    if (!token.empty() && tab.tokenTerms.contains(token)) hit = true;
    token.clear();
  };
  eachScalar(t, [&](char32_t c, std::size_t at, std::size_t len) {
    if (isWordScalar(c)) {
      token.append(t.substr(at, len));
    } else {
      endToken();
    }
  });
  // The last token has no separator after it when the text ends in a letter or digit, so it is
  // checked here.
  endToken();
  if (hit) return true;
  // On valid UTF-8 a byte search finds exactly the code-point matches.
  for (const std::string& term : tab.substringTerms) {
    if (t.find(term) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace qv::relay::ERPollText
