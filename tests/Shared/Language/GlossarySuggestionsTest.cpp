/*
 * Checks how glossary terms are picked: productLike judges a single word by its shape, and
 * suggestions scores the words of texts and titles, leaves out excluded ones and returns the best
 * first, up to a limit.
 */
#include <gtest/gtest.h>

#include "Shared/Language/Glossary.h"

using namespace qv;
using Strings = std::vector<std::string>;

TEST(GlossarySuggestions, ProductLike) {
  struct Case {
    std::string word;
    bool product;
  };
  // One leading capital is not enough, so "Kafka" fails where "GitHub" and "OK" pass. Digits need
  // a letter beside them: "GPT4" but not "42". All-capital "ÉCOLE" passes with five letters,
  // "ABCDEFG" with seven does not.
  std::vector<Case> cases = {{"iPhone", true},   {"GitHub", true},   {"macOS", true},   {"GPT4", true},
                             {"H264", true},     {"3D", true},       {"API", true},     {"NASA", true},
                             {"ABCDEFG", false}, {"Node.js", true},  {"Nova+", true},   {".NET", false},
                             {"#tag", false},    {"A", false},       {"42", false},     {"Kafka", false},
                             {"OK", true},       {"ÉCOLE", true},    {"hello", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Glossary::productLike(c.word), c.product);
  }
}

TEST(GlossarySuggestions, Scoring) {
  auto none = std::set<std::string>{};
  EXPECT_TRUE(Glossary::suggestions({}, {}, none, none, 12).empty());
  EXPECT_EQ(Glossary::suggestions({"We run Kafka daily. Kafka scales."}, {}, none, none, 12), (Strings{"Kafka"}));
  // Product-like words score 2 each, sentence start included; ".NET" never qualifies.
  EXPECT_EQ(Glossary::suggestions({"API calls. API and GPT4 on .NET with Kafka"}, {}, none, none, 12),
            (Strings{"API", "GPT4", "Kafka"}));
  // GPT4 comes from the later title yet leads, because its shape scores higher; the other three
  // tie and keep their reading order.
  EXPECT_EQ(Glossary::suggestions({}, {"Scaling Kafka", "Using GPT4"}, none, none, 12),
            (Strings{"GPT4", "Scaling", "Kafka", "Using"}));
  // Texts score before titles; equal scores keep first-scored order.
  EXPECT_EQ(Glossary::suggestions({"see Redis and Kafka"}, {"Kafka"}, none, none, 12), (Strings{"Kafka", "Redis"}));
  // Both words tie, so a limit of 1 keeps the one seen first.
  EXPECT_EQ(Glossary::suggestions({"see Redis and Kafka"}, {}, none, none, 1), (Strings{"Redis"}));
  EXPECT_TRUE(Glossary::suggestions({"see Redis"}, {}, none, none, 0).empty());
}

TEST(GlossarySuggestions, Exclusions) {
  auto none = std::set<std::string>{};
  // An excluded phrase rules out each of its words, whereas the exclusion in the next call is
  // case-sensitive and lets "KAFKA" through.
  EXPECT_TRUE(Glossary::suggestions({"I bought Apple Vision Pro glasses"}, {}, {"Apple Vision Pro"}, none, 12).empty());
  EXPECT_EQ(Glossary::suggestions({"use Kafka and KAFKA"}, {}, none, {"Kafka"}, 12), (Strings{"KAFKA"}));
  EXPECT_TRUE(Glossary::suggestions({"see Questions, Demo and Agenda. Thanks"}, {"Questions"}, none, none, 12).empty());
  // 2 + 39 = 41 characters: refused for its length, although a capital beside a digit looks like a
  // product, as in "H264".
  std::string longWord = "X1" + std::string(39, 'a');
  EXPECT_TRUE(Glossary::suggestions({longWord}, {}, none, none, 12).empty());
  // Both words have two letters; only the product-like "OK" is kept.
  EXPECT_EQ(Glossary::suggestions({"say Ab and OK"}, {}, none, none, 12), (Strings{"OK"}));
}

TEST(GlossarySuggestions, Trimming) {
  auto none = std::set<std::string>{};
  EXPECT_EQ(Glossary::suggestions({"they said “Kafka…”"}, {}, none, none, 12), (Strings{"Kafka"}));
  // A word with a dot inside keeps its closing full stop, while "Inc." below loses it.
  EXPECT_EQ(Glossary::suggestions({"we use Node.js. Then"}, {}, none, none, 12), (Strings{"Node.js."}));
  EXPECT_EQ(Glossary::suggestions({"ask Acme Inc. today"}, {}, none, none, 12), (Strings{"Acme", "Inc"}));
}
