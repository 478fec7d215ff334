/*
 * Finds questions that ask much the same thing by comparing their wording. Each text is split into
 * words, reduced to lemmas and stripped of stop words; the remaining words and their neighbouring
 * pairs become numeric ids, and the result is cached by text. While ids are handed out, soft
 * matches between words are recorded, so scoring two questions needs no text comparison. Grouping
 * links every pair that reaches the threshold and joins the links into clusters; themes then gives
 * the clusters titles and collects the rest. The vocabulary, the links and the cache are kept
 * between calls and grow with new texts.
 */
#include "QA/QuestionSimilarity.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "Platform/NaturalLanguage/NaturalLanguage.h"
#include "Shared/Foundation/Text.h"

namespace qv {

namespace {

const std::unordered_set<std::string>& stopList() {
  static const std::unordered_set<std::string> words = {
      "be",    "do",     "have",   "can",    "will",     "would",    "could", "should", "get",  "make",
      "way",   "good",   "best",   "many",   "much",     "there",    "this",  "that",   "what", "how",
      "why",   "where",  "when",   "who",    "which",    "you",      "i",     "we",     "they", "it",
      "a",     "an",     "the",    "is",     "are",      "of",       "to",    "in",     "on",   "for",
      "with",  "about",  "any",    "some",   "thing",    "lot",      "really", "please", "also", "just",
      "actually", "possible", "think", "know", "use",   "like",     "question", "go",   "going"};
  return words;
}

// Irregular forms whose stem is not their base word.
const std::unordered_map<std::string, std::string>& irregular() {
  // Every base form in this table is also in the stop list, so in entry() these words drop out
  // instead of counting as content: "went" is not a stop word itself, but its lemma "go" is.
  static const std::unordered_map<std::string, std::string> forms = {
      {"am", "be"},      {"is", "be"},       {"are", "be"},      {"was", "be"},     {"were", "be"},
      {"been", "be"},    {"being", "be"},    {"does", "do"},     {"did", "do"},     {"done", "do"},
      {"doing", "do"},   {"has", "have"},    {"had", "have"},    {"having", "have"}, {"got", "get"},
      {"gotten", "get"}, {"made", "make"},   {"went", "go"},     {"gone", "go"},    {"goes", "go"},
      {"thought", "think"}, {"knew", "know"}, {"known", "know"},  {"better", "good"}, {"things", "thing"},
      {"lots", "lot"},   {"ways", "way"},    {"questions", "question"}};
  return forms;
}

std::string unhyphenated(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '-') out += c;
  return out;
}

// Content similarity over any word type, with a word similarity function.
template <class W, class Sim>
double contentScore(const std::vector<W>& a, const std::vector<W>& allA, const std::vector<W>& b,
                    const std::vector<W>& allB, Sim sim) {
  // Without content words there is nothing to compare, and the averages below would divide by
  // zero.
  if (a.empty() || b.empty()) return 0;
  auto best = [&](const W& x, const std::vector<W>& in) {
    double m = 0;
    for (const W& y : in) {
      m = std::max(m, sim(x, y));
      // No word similarity exceeds 1, so the search can stop there.
      if (m >= 1) break;
    }
    return m;
  };
  double m1 = 0, m2 = 0;
  for (const W& x : a) m1 += best(x, allB);
  for (const W& y : b) m2 += best(y, allA);
  m1 /= double(a.size());
  m2 /= double(b.size());
  // The better direction weighs 0.75 and the weaker 0.25, so a short question contained in a
  // longer one still scores high. If both of 2 words are found and 2 of the other 4, the averages
  // are 1 and 0.5 and the score is 0.5 + 0.375 = 0.875.
  return 0.5 * std::max(m1, m2) + 0.5 * (m1 + m2) / 2;
}

// Neighbours are joined without a space, so "data" and "base" in one question can match "database"
// in another. Pairs only serve as something to be matched; the averages run over single words.
std::vector<std::string> withPairs(const std::vector<std::string>& words) {
  std::vector<std::string> all = words;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) all.push_back(words[i] + words[i + 1]);
  return all;
}

}  // namespace

// The stemmer is built from language_, not from the parameter, which has been moved from by then.
// This needs language_ to be declared before stemmer_.
QuestionSimilarity::QuestionSimilarity(std::string language)
    : language_(std::move(language)), stemmer_(std::make_unique<nl::Stemmer>(language_)) {}

QuestionSimilarity::~QuestionSimilarity() = default;

bool QuestionSimilarity::isStopWord(const std::string& word) { return stopList().count(word) > 0; }

// Expects a lower-case word. The irregular table goes before the stemmer, and a word whose stem is
// empty stands for itself.
std::string QuestionSimilarity::lemma(const std::string& lowerWord) const {
  if (auto it = irregular().find(lowerWord); it != irregular().end()) return it->second;
  std::string s = stemmer_->stem(lowerWord);
  return s.empty() ? lowerWord : s;
}

double QuestionSimilarity::wordSimilarity(const std::string& x, const std::string& y) {
  if (x == y) return 1;
  const bool xShorter = graphemeCount(x) < graphemeCount(y);
  const std::string& shorter = xShorter ? x : y;
  const std::string& longer = xShorter ? y : x;
  // Length is counted in characters as a reader sees them, not bytes. "test" and "testing" give
  // 0.9, while "cat" and "cats" give 0 because three characters are too few. "e-mail" and "email"
  // reach the next test and give 1.
  if (graphemeCount(shorter) >= 4 && longer.starts_with(shorter)) return 0.9;
  if (unhyphenated(x) == unhyphenated(y)) return 1;
  return 0;  // no word embedding on this platform
}

double QuestionSimilarity::contentSimilarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return contentScore(a, withPairs(a), b, withPairs(b), &QuestionSimilarity::wordSimilarity);
}

// The id is the word's index in both vocab_ and related_, so the two must grow together. The new
// word enters sorted_ and unhyphenated_ only after the search, which keeps it from being its own
// candidate there.
std::uint32_t QuestionSimilarity::intern(const std::string& word) {
  if (auto it = ids_.find(word); it != ids_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(vocab_.size());
  vocab_.push_back(word);
  ids_.emplace(word, id);
  related_.emplace_back();
  // The words that may match softly: longer words it begins, shorter words that begin it, and
  // words equal to it once hyphens are removed. The word similarity decides.
  std::vector<std::uint32_t> candidates;
  // In sorted order the words that begin with this one stand together from lower_bound on, so the
  // loop can stop at the first that does not.
  for (auto it = sorted_.lower_bound(word); it != sorted_.end() && it->starts_with(word); ++it)
    if (*it != word) candidates.push_back(ids_.at(*it));
  for (std::size_t len = 1; len < word.size(); ++len) {
    if ((static_cast<unsigned char>(word[len]) & 0xC0) == 0x80) continue;  // inside a character
    if (auto it = ids_.find(word.substr(0, len)); it != ids_.end() && it->second != id) candidates.push_back(it->second);
  }
  const std::string flat = unhyphenated(word);
  if (auto it = unhyphenated_.find(flat); it != unhyphenated_.end())
    candidates.insert(candidates.end(), it->second.begin(), it->second.end());
  std::sort(candidates.begin(), candidates.end());
  // Several searches can find the same word; it must be linked only once.
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (std::uint32_t c : candidates) {
    const double s = wordSimilarity(word, vocab_[c]);
    // Candidates can still score 0, such as a beginning of fewer than four characters. Only
    // positive scores are stored, and on both sides, so sim() can look from either word.
    if (s <= 0) continue;
    related_[id].emplace_back(c, s);
    related_[c].emplace_back(id, s);
  }
  sorted_.insert(word);
  unhyphenated_[flat].push_back(id);
  return id;
}

double QuestionSimilarity::sim(std::uint32_t x, std::uint32_t y) const {
  if (x == y) return 1;
  for (const auto& [other, s] : related_[x])
    if (other == y) return s;
  return 0;
}

// groups() keeps pointers to these entries while it adds more, so cache_ has to be a container
// whose elements stay in place on insertion. Words linked later do not make an entry stale,
// because links are stored by id outside it.
const QuestionSimilarity::Entry& QuestionSimilarity::entry(const std::string& text) {
  if (auto it = cache_.find(text); it != cache_.end()) return it->second;
  Entry e;
  for (const std::string& w : nl::words(text)) {
    const std::string lw = nl::lower(w);
    std::string lem = lemma(lw);
    if (lem.empty()) lem = lw;
    // Both the word and its lemma are tested against the stop list. The two vectors below are
    // filled together, so the same index gives a lemma and the form it came from; themes() relies
    // on that.
    if (graphemeCount(lem) <= 1 || !nl::hasLetter(lem) || isStopWord(lw) || isStopWord(lem)) continue;
    e.features.content.push_back(lem);
    e.features.surface.push_back(lw);
  }
  for (const std::string& c : e.features.content) e.words.push_back(intern(c));
  // Three content words give five ids here: the three words, then two pairs. Pairs are formed
  // after filtering, so words that had a stop word between them also count as neighbours.
  e.all = e.words;
  for (std::size_t i = 0; i + 1 < e.features.content.size(); ++i)
    e.all.push_back(intern(e.features.content[i] + e.features.content[i + 1]));
  return cache_.emplace(text, std::move(e)).first->second;
}

const QuestionSimilarity::Features& QuestionSimilarity::features(const std::string& text) {
  return entry(text).features;
}

double QuestionSimilarity::score(const Entry& a, const Entry& b) const {
  return contentScore(a.words, a.all, b.words, b.all, [this](std::uint32_t x, std::uint32_t y) { return sim(x, y); });
}

// Links carry over: if A matches B and B matches C, all three form one group even when A and C
// score below the threshold. With a positive threshold, a question without content words joins no
// group.
std::vector<std::vector<std::string>> QuestionSimilarity::groups(const std::vector<Item>& items, double threshold) {
  const std::size_t n = items.size();
  if (n < 2) return {};
  std::vector<const Entry*> entries;
  entries.reserve(n);
  // All entries are made first, so every word of these items has its id and its links before any
  // pair is examined.
  for (const Item& item : items) entries.push_back(&entry(item.text));

  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](std::size_t i) {
    while (parent[i] != i) {
      // Shortens the path on the way up, which keeps later lookups quick.
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  auto unite = [&](std::size_t i, std::size_t j) { parent[find(j)] = find(i); };

  if (threshold <= 0) {
    // Every score is at least 0: all items are linked.
    for (std::size_t j = 1; j < n; ++j) unite(0, j);
  } else {
    // A pair can reach a positive threshold only when some word of one matches a word or a
    // pair of the other; and its score is at most what the counts of such matches allow. Only
    // pairs whose bound reaches the threshold are scored.
    // inAll: the items whose words or pairs hold an id; inWords: the items whose words hold it,
    // with how often.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> inAll;
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> inWords;
    for (std::size_t j = 0; j < n; ++j) {
      for (std::uint32_t v : entries[j]->all) {
        auto& list = inAll[v];
        // Items are visited in rising order, so a look at the last element is enough to list each
        // item once.
        if (list.empty() || list.back() != j) list.push_back(static_cast<std::uint32_t>(j));
      }
      for (std::uint32_t v : entries[j]->words) {
        auto& list = inWords[v];
        if (!list.empty() && list.back().first == j) {
          ++list.back().second;
        } else {
          list.emplace_back(static_cast<std::uint32_t>(j), 1);
        }
      }
    }
    // Shared by all rounds of the loop below. Each round resets only the places it touched,
    // instead of clearing n values every time.
    std::vector<double> hits1(n, 0), hits2(n, 0);
    std::vector<char> isCandidate(n, 0);
    std::vector<std::uint32_t> touched, candidates, expanded;
    auto mark = [&](std::uint32_t j) {
      if (!isCandidate[j]) {
        isCandidate[j] = 1;
        candidates.push_back(j);
      }
    };
    for (std::size_t i = 0; i < n; ++i) {
      candidates.clear();
      const Entry& a = *entries[i];
      // hits1[j]: the positions of i's words that match a word or pair of j.
      for (std::uint32_t x : a.words) {
        touched.clear();
        auto reach = [&](std::uint32_t u) {
          auto it = inAll.find(u);
          if (it == inAll.end()) return;
          for (std::uint32_t j : it->second)
            if (j > i) touched.push_back(j);
        };
        reach(x);
        for (const auto& [other, sc] : related_[x]) reach(other);
        std::sort(touched.begin(), touched.end());
        // One word may reach the same item by several links but counts once; otherwise hits1 could
        // exceed the number of words and the bound would be meaningless.
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (std::uint32_t j : touched) {
          mark(j);
          hits1[j] += 1;
        }
      }
      // hits2[j]: the positions of j's words that match a word or pair of i.
      expanded.assign(a.all.begin(), a.all.end());
      for (std::uint32_t y : a.all)
        for (const auto& [other, sc] : related_[y]) expanded.push_back(other);
      std::sort(expanded.begin(), expanded.end());
      expanded.erase(std::unique(expanded.begin(), expanded.end()), expanded.end());
      for (std::uint32_t u : expanded) {
        auto it = inWords.find(u);
        if (it == inWords.end()) continue;
        for (const auto& [j, times] : it->second)
          if (j > i) {
            mark(j);
            hits2[j] += times;
          }
      }
      std::sort(candidates.begin(), candidates.end());
      for (std::uint32_t j : candidates) {
        const Entry& b = *entries[j];
        const double u1 = a.words.empty() ? 0 : hits1[j] / double(a.words.size());
        const double u2 = b.words.empty() ? 0 : hits2[j] / double(b.words.size());
        // Cleared before the early exit below, since the next round expects zeros for skipped
        // pairs too.
        hits1[j] = hits2[j] = 0;
        isCandidate[j] = 0;
        // Every matched word scores at most 1 and every other word 0: the score's upper bound.
        if (0.5 * std::max(u1, u2) + 0.25 * (u1 + u2) < threshold - 1e-9) continue;
        if (score(a, b) >= threshold) unite(i, j);
      }
    }
  }

  std::vector<std::vector<std::size_t>> clusters;
  std::unordered_map<std::size_t, std::size_t> byRoot;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = find(i);
    // The current cluster count is the index a new root would get; a known root keeps its old one.
    // Roots 0, 1, 0 give the clusters {0, 2} and {1}.
    auto [it, fresh] = byRoot.emplace(r, clusters.size());
    if (fresh) clusters.emplace_back();
    clusters[it->second].push_back(i);
  }
  std::erase_if(clusters, [](const auto& c) { return c.size() < 2; });
  // Formed in order of their first index, so a stable sort by size keeps that order for ties.
  std::stable_sort(clusters.begin(), clusters.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::vector<std::vector<std::string>> out;
  out.reserve(clusters.size());
  for (const auto& c : clusters) {
    std::vector<std::string> ids;
    ids.reserve(c.size());
    for (std::size_t i : c) ids.push_back(items[i].id);
    out.push_back(std::move(ids));
  }
  return out;
}

std::vector<QuestionSimilarity::Theme> QuestionSimilarity::themes(const std::vector<Item>& items, double threshold) {
  std::vector<Theme> out;
  std::map<std::string, std::size_t> firstIndex;
  // emplace leaves an existing key alone, so a repeated id refers to its first item.
  for (std::size_t i = 0; i < items.size(); ++i) firstIndex.emplace(items[i].id, i);
  std::set<std::string> covered;
  for (const auto& cluster : groups(items, threshold)) {
    std::map<std::string, int> count;                        // lemma -> questions using it
    std::map<std::string, std::map<std::string, int>> forms;  // lemma -> surface form -> uses
    for (const std::string& id : cluster) {
      auto at = firstIndex.find(id);
      if (at == firstIndex.end()) continue;
      const Features& f = features(items[at->second].text);
      // The set makes a lemma count once per question however often it is repeated there; the
      // surface forms below count every use.
      std::set<std::string> distinct(f.content.begin(), f.content.end());
      for (const std::string& w : distinct) ++count[w];
      for (std::size_t k = 0; k < f.content.size(); ++k) ++forms[f.content[k]][f.surface[k]];
    }
    // Each lemma is shown as its most frequent surface form (alphabetical on a tie), never a stem.
    struct Word {
      std::string shown;
      int count;
    };
    std::vector<Word> words;
    for (const auto& [lem, n] : count) {
      const auto& f = forms[lem];
      auto best = std::max_element(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
      words.push_back({best->first, n});
    }
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
      return a.count != b.count ? a.count > b.count : a.shown < b.shown;
    });
    std::string title;
    // The title takes up to two words, those used by the most questions first. With "price" and
    // "plan" in three questions and "team" in one, it names Plan, then Price.
    for (std::size_t k = 0; k < std::min<std::size_t>(2, words.size()); ++k)
      title += (k ? " \u00B7 " : "") + nl::upperFirst(words[k].shown);
    // Reached when no question in the group has a content word, which a threshold of 0 or less
    // allows.
    if (title.empty()) title = "Related";
    out.push_back({title, cluster});
    covered.insert(cluster.begin(), cluster.end());
  }
  // Holds the questions outside every group in their given order, comes last and is left out when
  // empty. A single item ends up here, since groups() needs at least two.
  Theme other{"Other", {}};
  for (const Item& item : items)
    if (!covered.count(item.id)) other.ids.push_back(item.id);
  if (!other.ids.empty()) out.push_back(std::move(other));
  return out;
}

}  // namespace qv
