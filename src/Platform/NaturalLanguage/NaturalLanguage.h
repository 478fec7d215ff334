#pragma once

// The natural-language layer: the words of a text by ICU's word boundaries, lower case by the
// Unicode default mapping, and each word's Snowball stem in one language (libstemmer). There is
// no tagger and no embedding on this platform: callers treat every word as untagged and every
// text as having no vector.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sb_stemmer;

namespace qv::nl {

// The words of a text in order: runs of letters, digits or ideographs as ICU's word boundaries
// find them (spaces and punctuation left out). Letters linked by a single "-" stay one word
// ("e-mail"), which ICU would split.
std::vector<std::string> words(std::string_view text);

// Lower case by the Unicode default mapping, independent of the user's locale.
std::string lower(std::string_view text);

// The first character upper-cased by the Unicode default mapping, the rest unchanged.
std::string upperFirst(std::string_view text);

// Whether the text holds at least one letter.
bool hasLetter(std::string_view text);

// The Snowball stemmer of one language. A language without a stemmer gives the word back as it
// came (available() tells). One instance is used from one thread at a time.
class Stemmer {
 public:
  explicit Stemmer(std::string_view baseLanguage);
  ~Stemmer();
  Stemmer(const Stemmer&) = delete;
  Stemmer& operator=(const Stemmer&) = delete;

  bool available() const { return stemmer_ != nullptr; }
  // The stem of a lower-cased word.
  std::string stem(std::string_view word) const;

 private:
  sb_stemmer* stemmer_ = nullptr;
};

}  // namespace qv::nl
