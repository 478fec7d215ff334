/*
 * Fixes the observable behaviour of the extractive summarizer from word list to finished Markdown.
 * The tests go from the small steps, splitting into sentences and picking out content words, to
 * the full path, where summarize() scores the sentences and markdown() turns the chosen ones into
 * a list. Expected scores and counts are worked by hand, so a new stop word can change which
 * sentences win.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Shared/ExtractiveSummarizer.h"

namespace qv {
namespace {

namespace ES = ExtractiveSummarizer;
using Texts = std::vector<std::string>;

TEST(ExtractiveSummarizer, StopWordListsAsWritten) {
  EXPECT_EQ(ES::stopwords().size(), 208u);
  for (const char* w : {"let's", "gonna", "für", "más", "très", "dann"}) EXPECT_TRUE(ES::stopwords().count(w)) << w;
}

TEST(ExtractiveSummarizer, NothingUsableGivesNothing) {
  EXPECT_TRUE(ES::summarize({}, "en", 5).empty());
  EXPECT_TRUE(ES::summarize({"  ", "\n\t"}, "en", 5).empty());
  EXPECT_TRUE(ES::summarize({"...", "?!"}, "en", 5).empty());
  EXPECT_EQ(ES::markdown({}), "");
  EXPECT_TRUE(ES::summarize({"Databases replicate logs."}, "en", 0).empty());
}

TEST(ExtractiveSummarizer, SentencesStayInsideTheirSegment) {
  EXPECT_EQ(ES::sentences({"  First one. Second one?  ", "", "no boundary here"}, "en"),
            (Texts{"First one.", "Second one?", "no boundary here"}));
}

TEST(ExtractiveSummarizer, ContentWords) {
  struct Case {
    std::string sentence;
    std::string lang;
    Texts words;
  };
  // Repeats stay in the list, a bare number goes but "3am" stays, and "de-AT" uses the German stop
  // words. Short Latin words such as "ox" are dropped while one-character Chinese words are kept.
  const std::vector<Case> cases = {
      {"The THE Cats and cats, in 2024 or at 3am.", "en", {"cats", "cats", "3am"}},
      {"We go to Oslo by ox", "en", {"oslo"}},
      {"数据 很 快", "zh", {"数据", "很", "快"}},
      {"Die Daten sind für uns wichtig", "de-AT", {"daten", "uns", "wichtig"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(ES::words(c.sentence, c.lang), c.words);
  }
}

TEST(ExtractiveSummarizer, PicksTheMostSharedSentencesInSpokenOrder) {
  const Texts texts = {
      "Caching reduces database load.",     // (2 + 1 + 2 + 3) / sqrt 4 = 4
      "Hello everyone.",                    // 2 / sqrt 2
      "caching reduces database load!",     // a repeat of the first: dropped
      "Database load grows with traffic.",  // 4 as well, but later than the first
      "Traffic spikes need caching and load shedding.",  // 10 / sqrt 6: the best
      "Thanks.",                            // one content word: 0
  };
  // Five distinct sentences give two points, in spoken order.
  const Texts points = ES::summarize(texts, "en", 5);
  // The second point scores 10 / sqrt 6, about 4.08, against 4 for the first, yet it comes second
  // because output follows the order of speech.
  EXPECT_EQ(points, (Texts{"Caching reduces database load.", "Traffic spikes need caching and load shedding."}));
  EXPECT_EQ(ES::markdown(points), "- Caching reduces database load.\n- Traffic spikes need caching and load shedding.");
}

TEST(ExtractiveSummarizer, PointCounts) {
  Texts texts;
  for (int i = 0; i < 20; ++i) texts.push_back("Sentence number " + std::string(1, static_cast<char>('a' + i)) + "x here.");
  // The count is a third of the sentences rounded up, held to the limit: 7 / 3 gives 3, 13 / 3
  // gives 5, and 20 / 3 would give 7 but stops at 5.
  const std::vector<std::pair<int, std::size_t>> cases = {{1, 1}, {3, 1}, {4, 2}, {7, 3}, {12, 4}, {13, 5}, {20, 5}};
  for (const auto& [n, k] : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ES::summarize(Texts(texts.begin(), texts.begin() + n), "en", 5).size(), k);
  }
  EXPECT_EQ(ES::summarize(texts, "en", 2).size(), 2u);
}

TEST(ExtractiveSummarizer, TiesGoToTheEarlierSentenceAndASingleSentenceIsKept) {
  EXPECT_EQ(ES::summarize({"Alpha beta gamma.", "Delta epsilon zeta.", "Theta iota kappa."}, "en", 5),
            (Texts{"Alpha beta gamma."}));
  EXPECT_EQ(ES::summarize({"Hi."}, "en", 5), (Texts{"Hi."}));
}

}  // namespace
}  // namespace qv
