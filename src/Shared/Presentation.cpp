/*
 * Turns a slide deck into plain text and derives two things from it: length-limited slide texts as
 * JSON for agents, and a ranked list of hint words for speech recognition. fromDeck fills the
 * slide and note lists; recognizerHints joins them into one string and passes it to keywords,
 * which splits it with ICU, filters, counts and ranks. Lengths are counted in grapheme clusters
 * throughout, not in bytes.
 */
#include "Shared/Presentation.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"

#include "Shared/Language/UnicodeText.h"
#include "Shared/Slides/SlideText.h"

namespace qv {

std::string cutToCharacters(std::string_view text, std::size_t limit) { return firstGraphemes(text, limit); }

json::Json Presentation::mcpSlides() const {
  json::Json out = json::Json::array();
  std::int64_t number = 0;
  for (const std::string& text : slides) {
    out.push_back({{"slide", ++number}, {"text", cutToCharacters(text, agentTextLimit)}});
  }
  return out;
}

// Skipping empty notes breaks the pairing by index: a deck of three slides with notes on the third
// alone gives three slides and one note, so notes[0] belongs to slides[2].
Presentation Presentation::fromDeck(const SlideDeck& deck) {
  Presentation p;
  p.fileName = deck.sourceName;
  for (const Slide& s : deck.slides) {
    p.slides.push_back(s.text);
    if (!s.notes.empty()) p.notes.push_back(s.notes);
  }
  return p;
}

std::vector<std::string> Presentation::recognizerHints() const {
  std::string all;
  bool first = true;
  // The flag, not all.empty(), decides on the separator, so an empty first slide still gets its
  // line feed: "" and "Qt" join to "\nQt".
  for (const auto* list : {&slides, &notes}) {
    for (const std::string& text : *list) {
      if (!first) all += '\n';
      all += text;
      first = false;
    }
  }
  return keywords(all, hintLimit);
}

std::vector<std::string> Presentation::keywords(std::string_view text, std::size_t limit) {
  // Matched by exact spelling, so "The" is dropped while "THE" counts as a word of its own.
  static const std::set<std::string, std::less<>> stop = {"The",  "This", "That", "With", "From",
                                                          "What", "When", "Where", "Your", "Our",
                                                          "And",  "For",  "How",  "Why",  "Slide"};
  if (limit == 0 || text.empty()) return {};
  const icu::UnicodeString wide = unicode::fromUtf8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !words) return {};
  // ICU keeps a reference to the string, so wide must stay alive and unchanged while words is in
  // use.
  words->setText(wide);
  std::map<std::string, std::size_t> counts;
  for (int32_t start = words->first(), end = words->next(); end != icu::BreakIterator::DONE;
       start = end, end = words->next()) {
    if (words->getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;  // spaces and punctuation
    const icu::UnicodeString word = unicode::between(wide, start, end);
    bool marked = false;
    // Steps by code point, so a surrogate pair is tested as one character. The mark may stand
    // anywhere in the word: "mRNA" passes, "deck" does not.
    for (int32_t i = 0; i < word.length() && !marked; i = word.moveIndex32(i, 1)) {
      const UChar32 c = word.char32At(i);
      marked = u_isUUppercase(c) || unicode::isNumber(c);
    }
    if (!marked) continue;
    const std::string utf8 = unicode::toUtf8(word);
    if (stop.count(utf8)) continue;
    // There is one boundary more than there are characters: "AI" has 3, giving 2, and is dropped;
    // "GPU" has 4, giving 3, and stays.
    if (unicode::graphemeBoundaries(word).size() - 1 <= 2) continue;
    ++counts[utf8];
  }
  std::vector<std::pair<std::string, std::size_t>> ranked;  // canonical form for ordering
  std::map<std::string, std::string> canonical;
  for (const auto& [w, n] : counts) {
    ranked.emplace_back(w, n);
    // Worked out once per word because the sort below may compare the same word many times. It
    // only breaks ties between equal counts; the hint itself keeps its spelling from the text.
    canonical[w] = canonicalForm(w);
  }
  std::sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return canonical[a.first] < canonical[b.first];
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ranked.size() && i < limit; ++i) out.push_back(ranked[i].first);
  return out;
}

QV_JSON_CODING(Presentation,
    req("fileName", &R::fileName),
    req("slides", &R::slides),
    req("notes", &R::notes))

}  // namespace qv
