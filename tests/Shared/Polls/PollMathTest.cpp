/*
 * Checks how a poll and its tally become display rows. Choice and scale rows come from the poll,
 * so they exist even without votes; word cloud rows come from the answers, grouped by their
 * presenter form. Percentages are measured against the tally's total, while word cloud fractions
 * are measured against the largest visible cluster.
 */
#include <gtest/gtest.h>

#include "Shared/PollMath.h"

using namespace qv;

namespace {

// Ids run o1, o2 and so on, and the "-de" suffix lets a test see which language a label was read
// from.
PollFull choicePoll(std::vector<std::string> labels) {
  PollFull p;
  p.id = "p1";
  p.type = PollKind::single;
  p.question = {{"en", "Q"}};
  for (std::size_t i = 0; i < labels.size(); ++i)
    p.options.push_back({"o" + std::to_string(i + 1), {{"en", labels[i]}, {"de", labels[i] + "-de"}}});
  return p;
}

// The total is passed in, not summed from the results, so the two may disagree.
PollTally tally(std::int64_t total, std::vector<PollResult> results) {
  PollTally t;
  t.id = "p1";
  t.state = "open";
  t.total = total;
  t.results = std::move(results);
  return t;
}

PollResult option(const char* id, std::int64_t count) { return {std::string(id), std::nullopt, count}; }
PollResult word(const char* w, std::int64_t count) { return {std::nullopt, std::string(w), count}; }

}  // namespace

TEST(PollMath, ChoiceRows) {
  PollFull p = choicePoll({"Yes", "No"});
  std::vector<PollRow> none = PollMath::rows(p, std::nullopt, "en", {}, {});
  ASSERT_EQ(none.size(), 2u);
  for (const PollRow& r : none) {
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.fraction, 0);
    EXPECT_EQ(r.percent, 0);
  }
  // Repeated ids add up; unknown ids and results without an id are ignored; order never changes.
  std::vector<PollRow> rows = PollMath::rows(
      p, tally(8, {option("o2", 2), option("o2", 3), option("o9", 4), word("x", 1), option("o1", 1)}), "de", {}, {});
  // o2 gets 2 + 3 = 5 of 8. o1 gets 1 of 8, 12.5%, which rounds up to 13. The dropped results do
  // not lower the total used as divisor.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "o1");
  EXPECT_EQ(rows[0].label, "Yes-de");
  EXPECT_EQ(rows[0].count, 1);
  EXPECT_EQ(rows[0].percent, 13);
  EXPECT_EQ(rows[1].count, 5);
  EXPECT_DOUBLE_EQ(rows[1].fraction, 5.0 / 8.0);
  EXPECT_TRUE(rows[1].words.empty());
  EXPECT_FALSE(rows[1].hidden);
}

TEST(PollMath, Percents) {
  struct Case {
    std::int64_t count, total, percent;
  };
  // Halves round up (1/200 is 0.5%, giving 1), a zero total gives 0 instead of dividing, and
  // values above 100 are not capped.
  for (const Case& c : std::vector<Case>{{1, 3, 33}, {2, 3, 67}, {1, 8, 13}, {1, 200, 1}, {1, 0, 0}, {3, 2, 150}}) {
    SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.total));
    EXPECT_EQ(PollMath::percent(c.count, c.total), c.percent);
  }
}

TEST(PollMath, ScaleAlwaysFiveStarRows) {
  PollFull p;
  p.type = PollKind::scale;
  // Option "7" is off the scale and gets no row; option "5" has 2 of the total 2, hence 100%.
  std::vector<PollRow> rows = PollMath::rows(p, tally(2, {option("5", 2), option("7", 1)}), "en", {}, {});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].label, "\u2605");
  EXPECT_EQ(rows[4].label, "\u2605\u2605\u2605\u2605\u2605");
  EXPECT_EQ(rows[4].count, 2);
  EXPECT_EQ(rows[4].percent, 100);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i].id, std::to_string(i + 1));
}

TEST(PollMath, WordClusters) {
  PollFull p;
  p.type = PollKind::wordcloud;
  EXPECT_TRUE(PollMath::rows(p, std::nullopt, "en", {}, {}).empty());

  // Equal counts keep first-appearance order.
  std::vector<PollRow> order = PollMath::clusters({word("a", 3), word("b", 5), word("c", 3)}, {}, {}, 11);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].label, "b");
  EXPECT_EQ(order[1].label, "a");
  EXPECT_EQ(order[2].label, "c");
  // The fraction is 3 / 5, against the largest cluster, but the percentage is 3 / 11, about 27.3,
  // against the total.
  EXPECT_DOUBLE_EQ(order[1].fraction, 0.6);
  EXPECT_EQ(order[1].percent, 27);

  // Presenter forms that differ only in case share one row with the first label.
  std::vector<PollRow> merged = PollMath::clusters({word("rapidez", 2), word("Speed", 1), word("velocitat", 1)},
                                                   {{"rapidez", "Speed"}, {"Speed", "speed"}, {"velocitat", "SPEED"}}, {}, 4);
  ASSERT_EQ(merged.size(), 1u);
  // The id is the lower-cased form, which is what merges the three; words keeps the answers as
  // they were typed.
  EXPECT_EQ(merged[0].id, "speed");
  EXPECT_EQ(merged[0].label, "Speed");
  EXPECT_EQ(merged[0].count, 4);
  EXPECT_EQ(merged[0].words, (std::vector<std::string>{"rapidez", "Speed", "velocitat"}));
}

TEST(PollMath, HiddenClusters) {
  const std::vector<PollResult> results = {word("big", 6), word("small", 3), word("tiny", 1), word("wee", 1)};
  // "tiny" joins "small" for 3 + 1 = 4, and "big" has no entry, so it forms its own cluster.
  const std::map<std::string, std::string> forms = {{"tiny", "small"}, {"wee", "mini"}};
  std::vector<PollRow> rows = PollMath::clusters(results, forms, {"big"}, 11);
  ASSERT_EQ(rows.size(), 3u);
  // A hidden cluster keeps its place in the order, and its fraction may exceed 1: 6 / 4 = 1.5.
  EXPECT_TRUE(rows[0].hidden);
  EXPECT_DOUBLE_EQ(rows[0].fraction, 1.5);  // against the largest visible cluster (4)
  EXPECT_DOUBLE_EQ(rows[1].fraction, 1.0);

  // One hidden answer of two leaves the cluster shown.
  rows = PollMath::clusters(results, forms, {"tiny"}, 11);
  // A cluster is hidden only once all its answers are.
  EXPECT_FALSE(rows[1].hidden);

  rows = PollMath::clusters(results, forms, {"big", "small", "tiny", "wee"}, 11);
  for (const PollRow& r : rows) {
    EXPECT_TRUE(r.hidden);
    // With no visible cluster there is nothing to divide by, so fractions become 0.
    EXPECT_EQ(r.fraction, 0);
  }
}

TEST(PollMath, AccessibilityText) {
  PollRow r;
  r.label = "Yes";
  r.count = 1;
  r.percent = 50;
  EXPECT_EQ(r.accessibilityText(), "Yes: 1 vote, 50%");
  r.count = 2;
  r.percent = 100;
  EXPECT_EQ(r.accessibilityText(), "Yes: 2 votes, 100%");
}
