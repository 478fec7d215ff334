/*
 * Checks how questions are compared and clustered, from single words up to titled themes. Word
 * similarity feeds a score between two lists of content words; questions scoring at or above a
 * threshold are linked, and chains of links become groups or themes. The word lists come from
 * features(), which caches them per text inside one QuestionSimilarity object, so the tests that
 * use it build their own. The last test works out the groups a second way, by scoring every pair,
 * and requires the same answer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "QA/QuestionSimilarity.h"

using qv::QuestionSimilarity;
using Item = QuestionSimilarity::Item;

TEST(QuestionSimilarity, WordSimilarityRules) {
  struct Row {
    const char* x;
    const char* y;
    double expect;
  };
  // A hyphen makes no difference, and a word that begins the other scores 0.9 in either order. The
  // beginning must be long enough: four letters (live) count, three (app) do not.
  for (const Row& r : std::vector<Row>{{"email", "e-mail", 1},
                                       {"present", "presentation", 0.9},
                                       {"presentation", "present", 0.9},
                                       {"app", "apple", 0},
                                       {"live", "livestream", 0.9},
                                       {"battery", "charge", 0},
                                       {"same", "same", 1}}) {
    SCOPED_TRACE(std::string(r.x) + " / " + r.y);
    EXPECT_DOUBLE_EQ(QuestionSimilarity::wordSimilarity(r.x, r.y), r.expect);
  }
}

TEST(QuestionSimilarity, ContentScoreOnWordsGivenDirectly) {
  struct Row {
    const char* name;
    std::vector<std::string> a, b;
    double expect;
  };
  // The score isn't the plain average of the two sides. In the row "half" that would be 0.75, but
  // a short question wholly contained in a longer one is rated higher, at 0.875.
  for (const Row& r : std::vector<Row>{
           {"identical", {"record", "talk"}, {"record", "talk"}, 1},
           {"empty side", {}, {"record"}, 0},
           {"disjoint", {"battery"}, {"slides"}, 0},
           // livestream meets the pair live+stream: m1 = 1; m2 = (0.9 + 0) / 2, live begins livestream.
           {"compound", {"livestream"}, {"live", "stream"}, 0.5 * 1 + 0.5 * (1 + 0.45) / 2},
           // m1 = 1 (record found), m2 = 0.5 (slides not found): 0.5 + 0.375.
           {"half", {"record"}, {"record", "slides"}, 0.875},
       }) {
    SCOPED_TRACE(r.name);
    EXPECT_NEAR(QuestionSimilarity::contentSimilarity(r.a, r.b), r.expect, 1e-9);
  }
}

TEST(QuestionSimilarity, FeaturesStemAndDropStopWords) {
  QuestionSimilarity sim("en");
  // f refers to what features() returned, so it is checked before another text is added to the
  // cache.
  const auto& f = sim.features("Will the slides be shared? Is the recording available?");
  // The expected stems come from lemma() itself, so the test fixes which words are kept and their
  // order, not how a stem is spelled. content and surface run in parallel, stem beside written
  // word.
  EXPECT_EQ(f.content, (std::vector<std::string>{sim.lemma("slides"), sim.lemma("shared"), sim.lemma("recording"),
                                                 sim.lemma("available")}));
  EXPECT_EQ(f.surface, (std::vector<std::string>{"slides", "shared", "recording", "available"}));
  EXPECT_FALSE(f.vector.has_value());
  // Stop words, numbers and single letters all fall away, which leaves a question with no content.
  EXPECT_TRUE(sim.features("What is it? 42 a b").content.empty());
  EXPECT_EQ(sim.lemma("was"), "be");
  EXPECT_EQ(sim.lemma("does"), "do");
  sim.features("Will the slides be shared? Is the recording available?");
  // Three calls but two different texts: the repeated one was found in the cache, and lemma() adds
  // no entry.
  EXPECT_EQ(sim.cacheSize(), 2u);
}

TEST(QuestionSimilarity, GroupsAreTransitiveAndOrdered) {
  QuestionSimilarity sim("en");
  EXPECT_TRUE(sim.groups({}, 0.8).empty());
  // A group needs at least two members, so a lone question gives none.
  EXPECT_TRUE(sim.groups({{"a", "Will the slides be shared?"}}, 0.8).empty());
  std::vector<Item> items = {
      {"q1", "Battery life"},
      {"q2", "Will the slides be shared?"},
      {"q3", "Can you share the slides?"},
      {"q4", "How long is the battery life"},
      {"q5", "Sharing the slides afterwards"},
      {"q6", "Completely unrelated topic here"},
      {"q7", "battery life when charging"},
      {"q8", "slides shared"},
  };
  auto groups = sim.groups(items, 0.6);
  // The larger cluster first, although the smaller one holds the first item.
  ASSERT_EQ(groups.size(), 2u);
  // Ids keep the order of the input. q6 resembles no other question and appears in neither group.
  EXPECT_EQ(groups[0], (std::vector<std::string>{"q2", "q3", "q5", "q8"}));
  EXPECT_EQ(groups[1], (std::vector<std::string>{"q1", "q4", "q7"}));
  // Warm: the same result from the cache.
  EXPECT_EQ(sim.groups(items, 0.6), groups);
  // A threshold of 0 links everything.
  EXPECT_EQ(sim.groups(items, 0).size(), 1u);
  // Scores end at 1, so not even identical questions could be linked at 1.01.
  EXPECT_TRUE(sim.groups(items, 1.01).empty());
}

TEST(QuestionSimilarity, ChainsLinkThroughTheMiddle) {
  QuestionSimilarity sim("en");
  // A-B and B-C share words, A-C share none.
  std::vector<Item> items = {{"a", "kubernetes clusters"}, {"b", "clusters scaling"}, {"c", "scaling databases"}};
  EXPECT_LT(QuestionSimilarity::contentSimilarity(sim.features("kubernetes clusters").content,
                                                  sim.features("scaling databases").content),
            0.5);
  // a and b share one of two words on both sides: 0.5 * 0.5 + 0.5 * (0.5 + 0.5) / 2 = 0.5. That
  // just meets the threshold, so the comparison must include equality.
  auto groups = sim.groups(items, 0.5);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], (std::vector<std::string>{"a", "b", "c"}));
}

TEST(QuestionSimilarity, ThemesTitleWithSurfaceFormsAndOther) {
  QuestionSimilarity sim("en");
  EXPECT_TRUE(sim.themes({}, 0.55).empty());
  // Unlike groups(), themes() drops nobody: a question without a partner goes to "Other".
  auto one = sim.themes({{"x", "Anything"}}, 0.55);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (QuestionSimilarity::Theme{"Other", {"x"}}));

  std::vector<Item> items = {{"b1", "battery charge"},
                             {"b2", "charge battery"},
                             {"s1", "Are the recordings online"},
                             {"s2", "recordings online soon"},
                             {"z", "Completely different"}};
  auto themes = sim.themes(items, 0.55);
  ASSERT_EQ(themes.size(), 3u);
  // Equal counts: alphabetical, shown as the words people wrote, never a stem ("batteri").
  EXPECT_EQ(themes[0].title, "Battery \u00B7 Charge");
  EXPECT_EQ(themes[0].ids, (std::vector<std::string>{"b1", "b2"}));
  // online and recordings occur in both questions, soon in one, so soon stays out of the title.
  EXPECT_EQ(themes[1].title, "Online \u00B7 Recordings");
  EXPECT_EQ(themes[2], (QuestionSimilarity::Theme{"Other", {"z"}}));
  // Every id in exactly one theme.
  std::vector<std::string> all;
  for (const auto& t : themes) all.insert(all.end(), t.ids.begin(), t.ids.end());
  // Sorted, because themes list ids by cluster. A lost id or one placed twice would make the lists
  // differ.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"b1", "b2", "s1", "s2", "z"}));
}

// The scored pairs are only those whose bound can reach the threshold: the groups must be those
// of scoring every pair.
TEST(QuestionSimilarity, PrunedGroupsEqualScoringEveryPair) {
  // Plurals, a hyphen and a compound give partial scores near the thresholds, where a bound set
  // too low would drop a pair.
  const std::vector<std::string> words = {"battery", "batteries", "slides", "slide", "e-mail", "email",  "live",
                                          "stream",  "livestream", "record", "recording", "offline", "scale", "scaling"};
  // A fixed seed, with plain remainders instead of a library distribution, gives the same
  // questions on every platform.
  std::mt19937 rng(7);
  std::vector<Item> items;
  for (int i = 0; i < 80; ++i) {
    std::string text;
    const int n = 1 + int(rng() % 4);
    for (int k = 0; k < n; ++k) text += words[rng() % words.size()] + " ";
    items.push_back({"i" + std::to_string(i), text});
  }
  for (double threshold : {0.5, 0.7, 0.82, 0.95}) {
    SCOPED_TRACE(threshold);
    QuestionSimilarity sim("en");
    std::vector<std::size_t> parent(items.size());
    std::iota(parent.begin(), parent.end(), 0);
    // Follows parents up to the item that is its own parent, which stands for the whole cluster.
    std::function<std::size_t(std::size_t)> root = [&](std::size_t x) { return parent[x] == x ? x : root(parent[x]); };
    // Scores all 80 * 79 / 2 = 3160 pairs and joins the clusters of those that reach the
    // threshold.
    for (std::size_t i = 0; i < items.size(); ++i)
      for (std::size_t j = i + 1; j < items.size(); ++j)
        if (QuestionSimilarity::contentSimilarity(sim.features(items[i].text).content,
                                                  sim.features(items[j].text).content) >= threshold)
          parent[root(j)] = root(i);
    std::map<std::size_t, std::vector<std::string>> byRoot;
    // Going through the items in order keeps ids in input order, as groups() does, so the lists
    // can be compared directly.
    for (std::size_t i = 0; i < items.size(); ++i) byRoot[root(i)].push_back(items[i].id);
    std::set<std::vector<std::string>> expect;
    for (auto& [r, ids] : byRoot)
      if (ids.size() > 1) expect.insert(ids);
    auto got = sim.groups(items, threshold);
    // Compared as sets, since the order of the groups isn't at issue here.
    EXPECT_EQ(std::set<std::vector<std::string>>(got.begin(), got.end()), expect);
  }
}
