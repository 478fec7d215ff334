/*
 * Splits texts into sentences with ICU, drops repeats, scores each remaining sentence by how many
 * sentences share its content words, and returns the best in spoken order. summarize() drives this
 * through sentences(), dedupKey() and wordsWith(), which filters tokens against the stop words.
 * When ICU can't supply an iterator the work degrades instead of failing: whole texts count as
 * sentences, no words are found, all scores are 0 and the earliest sentences win.
 */
#include "Shared/ExtractiveSummarizer.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/Language/UnicodeText.h"

namespace qv::ExtractiveSummarizer {

namespace {

// stopwords() splits this at spaces and line feeds, so each literal needs its trailing separator;
// without it "this" and "that" would merge into one word. The languages share one set whatever
// lang is, so "die" is dropped from English text too.
constexpr const char* stopwordText =
    "a an the and or but if then so of to in on at by for with from as is are was were be been being it its this "
    "that these those i you he she we they me him her us them my your our their mine yours what which who whom "
    "when where why how all any both each few more most other some such no nor not only own same than too very "
    "can will just don should now do does did done have has had having there here about into over under again "
    "further once also really like get got going gonna want okay ok yeah well um uh let let's i'm you're it's "
    "that's we're they're don't can't i've we've thing things lot kind sort right one two\n"
    "der die das und oder aber ist sind war ein eine einen nicht mit von zu auf für im den dem des es ich du wir "
    "sie auch so dann\n"
    "el la los las y o pero es son fue un una unos unas no con de del a en por para que se lo como más muy ya\n"
    "le la les et ou mais est sont était un une des pas avec de du à en pour que qui ce se sur au aux plus très";

std::unique_ptr<icu::BreakIterator> iterator(bool sentence, const std::string& lang) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale(Lang::base(lang).c_str());
  std::unique_ptr<icu::BreakIterator> it(sentence ? icu::BreakIterator::createSentenceInstance(locale, status)
                                                  : icu::BreakIterator::createWordInstance(locale, status));
  // Callers must handle null, which stands for an iterator that ICU couldn't create.
  if (U_FAILURE(status)) return nullptr;
  return it;
}

// Takes the same word twice: as UTF-16 to inspect its characters and as UTF-8 for the count and
// the lookup. "2024" fails for lack of a letter and "go" for its length, but a two-character
// Chinese word passes, because a character above U+024F lifts the three-character minimum.
bool isContentWord(const icu::UnicodeString& lower, const std::string& text) {
  bool wide = false;
  bool letter = false;
  for (int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    if (c > 0x024F) wide = true;
    if (u_isalpha(c)) letter = true;
    i += U16_LENGTH(c);
  }
  if (!letter) return false;
  if (!wide && graphemeCount(text, 3) < 3) return false;
  return !stopwords().count(text);
}

std::vector<std::string> wordsWith(icu::BreakIterator* it, std::string_view sentence) {
  std::vector<std::string> out;
  const icu::UnicodeString text = unicode::fromUtf8(sentence);
  if (!it) return out;
  // ICU keeps a reference to this string, so it must stay alive and unchanged during the walk. A
  // reused iterator gets its new text here before it moves again.
  it->setText(text);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    // The status describes the segment that next() has just ended. Skipping still moves start
    // forward in the loop header.
    if (it->getRuleStatus() == UBRK_WORD_NONE) continue;  // spaces and punctuation
    icu::UnicodeString token(text, start, end - start);
    // The root locale keeps the result independent of the machine's language; Turkish rules would
    // turn "I" into a dotless i and miss stop words.
    token.toLower(icu::Locale::getRoot());
    std::string word = unicode::toUtf8(token);
    if (isContentWord(token, word)) out.push_back(std::move(word));
  }
  return out;
}

// Lower case with everything but letters and numbers removed.
std::string dedupKey(const std::string& sentence) {
  // "Thank you!" and "thank you" both become "thankyou", while a sentence of punctuation alone
  // gives an empty key.
  icu::UnicodeString lower = unicode::fromUtf8(sentence);
  lower.toLower(icu::Locale::getRoot());
  icu::UnicodeString key;
  for (int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    const int8_t type = u_charType(c);
    if (u_isalpha(c) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) {
      key.append(c);
    }
    i += U16_LENGTH(c);
  }
  return unicode::toUtf8(key);
}

}  // namespace

const std::unordered_set<std::string>& stopwords() {
  // Built on the first call and then shared; the language makes this initialization safe across
  // threads.
  static const std::unordered_set<std::string> set = [] {
    const std::vector<std::string> words = piecesBetween(stopwordText, " \n");
    return std::unordered_set<std::string>(words.begin(), words.end());
  }();
  return set;
}

std::vector<std::string> sentences(const std::vector<std::string>& texts, const std::string& lang) {
  std::vector<std::string> out;
  std::unique_ptr<icu::BreakIterator> it = iterator(true, lang);
  for (const std::string& raw : texts) {
    const std::string trimmed = trimmedWhitespaceAndNewlines(raw);
    if (trimmed.empty()) continue;
    bool any = false;
    if (it) {
      const icu::UnicodeString text = unicode::fromUtf8(trimmed);
      it->setText(text);
      int32_t start = it->first();
      for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string sentence =
            trimmedWhitespaceAndNewlines(unicode::toUtf8(icu::UnicodeString(text, start, end - start)));
        if (sentence.empty()) continue;
        out.push_back(std::move(sentence));
        any = true;
      }
    }
    // Without an iterator, or when it yields nothing, the whole trimmed text stands as one
    // sentence.
    if (!any) out.push_back(trimmed);
  }
  return out;
}

std::vector<std::string> words(std::string_view sentence, const std::string& lang) {
  // Creates an iterator on each call, which is why summarize() uses wordsWith() directly.
  std::unique_ptr<icu::BreakIterator> it = iterator(false, lang);
  return wordsWith(it.get(), sentence);
}

std::vector<std::string> summarize(const std::vector<std::string>& texts, const std::string& lang, int maxPoints) {
  const std::vector<std::string> all = sentences(texts, lang);
  // Points into all, which must therefore stay unchanged until the result is copied out.
  std::vector<const std::string*> kept;
  std::unordered_set<std::string> seen;
  for (const std::string& s : all) {
    std::string key = dedupKey(s);
    // The first of several equal sentences stays, and those without a letter or number are
    // dropped.
    if (key.empty() || !seen.insert(std::move(key)).second) continue;
    kept.push_back(&s);
  }
  const std::size_t n = kept.size();
  // Must come before maxPoints is cast to an unsigned type below, where a negative value would
  // turn huge.
  if (n == 0 || maxPoints <= 0) return {};

  // One word iterator for the whole call: the bags are the same as with one per sentence.
  std::unique_ptr<icu::BreakIterator> it = iterator(false, lang);
  std::vector<std::vector<std::string>> bags;
  std::vector<std::vector<std::string>> distincts;
  bags.reserve(n);
  distincts.reserve(n);
  std::unordered_map<std::string, int> frequency;
  for (const std::string* s : kept) {
    bags.push_back(wordsWith(it.get(), *s));
    std::vector<std::string> distinct = bags.back();
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Counts sentences, not occurrences: a word said three times in one sentence adds 1.
    for (const std::string& w : distinct) ++frequency[w];
    distincts.push_back(std::move(distinct));
  }

  std::vector<std::pair<std::size_t, double>> scores;
  scores.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::string>& distinct = distincts[i];
    double score = 0;
    // A sentence with fewer than two different content words keeps score 0, so one common word
    // alone can't put it on top.
    if (distinct.size() >= 2) {
      double sum = 0;
      for (const std::string& w : distinct) sum += frequency[w];
      // Dividing by the root of the length, repeats included, stops long sentences from winning by
      // size. Four content words, three of them different with frequencies 3, 2 and 1, give 6 / 2
      // = 3.
      score = sum / std::sqrt(static_cast<double>(bags[i].size()));
    }
    scores.emplace_back(i, score);
  }
  // Stable, so among equal scores the earlier sentence ranks first.
  std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  // Seven sentences give 3, so k is 3 with maxPoints 5 and 2 with maxPoints 2. k never exceeds n,
  // which keeps the indexing below in range.
  const std::size_t third = std::max<std::size_t>(1, (n + 2) / 3);
  const std::size_t k = std::min(third, static_cast<std::size_t>(maxPoints));
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < k; ++i) chosen.push_back(scores[i].first);
  // Goes from rank order back to transcript order.
  std::sort(chosen.begin(), chosen.end());
  std::vector<std::string> out;
  for (std::size_t i : chosen) out.push_back(*kept[i]);
  return out;
}

std::string markdown(const std::vector<std::string>& points) {
  std::string out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The separator precedes each point but the first, so there is no trailing line feed and no
    // points give an empty string.
    if (i) out += '\n';
    out += "- " + points[i];
  }
  return out;
}

}  // namespace qv::ExtractiveSummarizer
