/*
 * Checks the language helpers on short texts: splitting into words, case changes beyond ASCII,
 * counting characters as a reader sees them, and stemming for known and unknown languages.
 */
#include <gtest/gtest.h>

#include "Platform/NaturalLanguage/NaturalLanguage.h"
#include "Shared/Foundation/Text.h"

using namespace qv::nl;

TEST(NaturalLanguage, WordsJoinHyphenatedLettersAndDropPunctuation) {
  struct Row {
    const char* text;
    std::vector<std::string> words;
  };
  // A hyphen joins only when letters stand on both sides: "e-mail" stays one word, while "3-4",
  // "a--b" and a hyphen at either end of a word come apart.
  for (const Row& r : std::vector<Row>{
           {"Can I get the e-mail, please?", {"Can", "I", "get", "the", "e-mail", "please"}},
           {"state-of-the-art 3-4 rounds", {"state-of-the-art", "3", "4", "rounds"}},
           {"a--b end- -start", {"a", "b", "end", "start"}},
           {"¿Qué pasa con el vídeo?", {"Qué", "pasa", "con", "el", "vídeo"}},
           {"", {}},
       }) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(words(r.text), r.words);
  }
}

TEST(NaturalLanguage, CaseCharactersAndStems) {
  EXPECT_EQ(lower("ÉCOLE Straße"), "école straße");
  EXPECT_EQ(upperFirst("école"), "École");
  // The thumb and its skin tone are two code points but one grapheme, so the count is 3 and a cut
  // never parts them.
  EXPECT_EQ(qv::graphemeCount("👍🏽ab"), 3u);
  EXPECT_EQ(qv::firstGraphemes("👍🏽abc", 2), "👍🏽a");
  EXPECT_TRUE(hasLetter("3d"));
  EXPECT_FALSE(hasLetter("42"));
  Stemmer en("en");
  ASSERT_TRUE(en.available());
  EXPECT_EQ(en.stem("questions"), "question");
  // Compares two stems with each other, because a stem need not be a real word.
  EXPECT_EQ(en.stem("presentation"), en.stem("presentations"));
  // A language without a stemmer is no error: words come back unchanged.
  Stemmer none("xx");
  EXPECT_FALSE(none.available());
  EXPECT_EQ(none.stem("words"), "words");
  EXPECT_TRUE(Stemmer("de").available());
}
