#pragma once

// On-device similarity of attendee questions in one language: content words (stems, stop words
// removed) matched softly across word variants and compounds. This platform has no word or
// sentence embeddings, so a text never has a vector and the content score decides alone.
//
// Words are interned to numbers once per instance; the pairs of words that match softly are
// found once per new word, so scoring two questions compares small integer lists.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv::nl {
class Stemmer;
}

namespace qv {

class QuestionSimilarity {
 public:
  struct Item {
    std::string id;
    std::string text;
    bool operator==(const Item&) const = default;
  };
  struct Features {
    std::optional<std::vector<double>> vector;  // always absent here: no embeddings
    std::vector<std::string> content;           // lemmas, in text order, duplicates kept
    std::vector<std::string> surface;           // the lower-cased word each lemma came from
  };
  struct Theme {
    std::string title;
    std::vector<std::string> ids;
    bool operator==(const Theme&) const = default;
  };

  // `language`: a base language code ("en", "de"); its Snowball stem serves as the lemma.
  explicit QuestionSimilarity(std::string language);
  ~QuestionSimilarity();

  const std::string& language() const { return language_; }

  std::vector<std::vector<std::string>> groups(const std::vector<Item>& items, double threshold);
  std::vector<Theme> themes(const std::vector<Item>& items, double threshold);
  const Features& features(const std::string& text);

  // The content score of two content-word lists (0 to 1), and of two words.
  static double contentSimilarity(const std::vector<std::string>& a, const std::vector<std::string>& b);
  static double wordSimilarity(const std::string& x, const std::string& y);
  // The lemma of a lower-cased word: the irregular form's base, else the stem.
  std::string lemma(const std::string& lowerWord) const;
  static bool isStopWord(const std::string& word);

  std::size_t cacheSize() const { return cache_.size(); }

 private:
  struct Entry {
    Features features;
    std::vector<std::uint32_t> words;  // content word ids
    std::vector<std::uint32_t> all;    // content word ids, then the ids of neighbouring pairs
  };
  const Entry& entry(const std::string& text);
  std::uint32_t intern(const std::string& word);
  double score(const Entry& a, const Entry& b) const;
  double sim(std::uint32_t x, std::uint32_t y) const;

  std::string language_;
  std::unique_ptr<nl::Stemmer> stemmer_;
  std::unordered_map<std::string, Entry> cache_;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::string> vocab_;
  std::set<std::string> sorted_;                             // the vocabulary, for prefix search
  std::unordered_map<std::string, std::vector<std::uint32_t>> unhyphenated_;
  std::vector<std::vector<std::pair<std::uint32_t, double>>> related_;  // soft matches per word
};

}  // namespace qv
