/*
 * Checks how an alert list orders, replaces and merges what is posted to it. The tests build their
 * own AlertCenter, post alerts at fixed offsets from one base instant and read its public fields
 * afterwards. Ready-made alerts go in through post, while question takes just an instant and
 * either posts a new alert or adds to the running count. The tests read no clock, so both edges of
 * the question window can be hit exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Shared/AlertCenter.h"

namespace qv {
namespace {

using Kind = AlertCenter::Kind;

const Instant TAlertCenterTest = instantFromSecondsSince1970(1'700'000'000);

Instant atAlertCenterTest(double offset) { return addSeconds(TAlertCenterTest, offset); }

std::vector<Kind> kinds(const AlertCenter& c) {
  std::vector<Kind> out;
  for (const auto& a : c.active) out.push_back(a.kind);
  return out;
}

std::vector<std::string> messages(const AlertCenter& c) {
  std::vector<std::string> out;
  for (const auto& a : c.active) out.push_back(a.message);
  return out;
}

TEST(AlertCenter, StartsEmpty) {
  AlertCenter c;
  EXPECT_TRUE(c.active.empty());
  EXPECT_FALSE(c.lastQuestionAlert);
  EXPECT_EQ(c.pendingQuestions, 0);
}

TEST(AlertCenter, PostReplacesItsKindButKeepsEveryProblem) {
  AlertCenter c;
  c.post(AlertCenter::Alert::make(Kind::overtime, "Intro is over time", atAlertCenterTest(0)));
  auto second = AlertCenter::Alert::make(Kind::overtime, "Main part is over time", atAlertCenterTest(5));
  // Posting hands back the alert it was given, and the newer overtime alert takes the older one's
  // place, so one entry remains.
  EXPECT_EQ(c.post(second), second);
  ASSERT_EQ(c.active.size(), 1u);
  EXPECT_EQ(c.active[0], second);

  c.post(AlertCenter::Alert::make(Kind::problem, "Mic is silent", atAlertCenterTest(6)));
  c.post(AlertCenter::Alert::make(Kind::problem, "Relay disconnected", atAlertCenterTest(7)));
  c.post(AlertCenter::Alert::make(Kind::problem, "Mic is silent", atAlertCenterTest(8)));
  // Problems are exempt from replacement even when their text repeats: both silent-mic alerts
  // stay, oldest first, ahead of the overtime alert.
  EXPECT_EQ(messages(c), (std::vector<std::string>{"Mic is silent", "Relay disconnected", "Mic is silent",
                                                   "Main part is over time"}));
  EXPECT_EQ(c.active[0].at, atAlertCenterTest(6));
  EXPECT_EQ(c.active[2].at, atAlertCenterTest(8));
}

TEST(AlertCenter, ListIsSortedByKindInAnyPostingOrder) {
  std::vector<Kind> order = {Kind::pollMilestone, Kind::problem, Kind::qaEnding};
  // next_permutation stops after the last sorted order, so the loop visits all six orders only if
  // it starts from the first.
  std::sort(order.begin(), order.end());
  do {
    AlertCenter c;
    for (Kind k : order) c.post(AlertCenter::Alert::make(k, "x", atAlertCenterTest(0)));
    EXPECT_EQ(kinds(c), (std::vector<Kind>{Kind::problem, Kind::qaEnding, Kind::pollMilestone}));
  } while (std::next_permutation(order.begin(), order.end()));

  AlertCenter all;
  for (Kind k : {Kind::questions, Kind::problem, Kind::pollMilestone, Kind::overtime, Kind::qaEnding, Kind::problem}) {
    all.post(AlertCenter::Alert::make(k, "x", atAlertCenterTest(0)));
  }
  // The list runs from the highest raw value to the lowest: problem is 4 and leads, pollMilestone
  // is 0 and comes last.
  EXPECT_EQ(kinds(all), (std::vector<Kind>{Kind::problem, Kind::problem, Kind::qaEnding, Kind::overtime,
                                           Kind::questions, Kind::pollMilestone}));
}

TEST(AlertCenter, QuestionsWithinTheWindowFoldIntoOneAlert) {
  struct Row {
    double offset;
    bool posts;
    std::int64_t count;
    const char* message;
  };
  // The window runs from the alert's first posting: merging never moves it.
  const std::vector<Row> rows = {
      {0, true, 1, "New question"},    {5, false, 2, "2 new questions"}, {19.9, false, 3, "3 new questions"},
      {20, true, 1, "New question"},   {39, false, 2, "2 new questions"}, {40, true, 1, "New question"},
  };
  AlertCenter c;
  c.post(AlertCenter::Alert::make(Kind::problem, "Mic is silent", atAlertCenterTest(0)));
  std::optional<AlertCenter::Alert> current;
  // The alert of 0 s still takes the question at 19.9 s as its third, but at 20 s a new alert
  // starts at one. That alert is 19 s old at 39 s and merges, then 20 s old at 40 s and gives way.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.offset);
    auto posted = c.question(atAlertCenterTest(row.offset));
    EXPECT_EQ(posted.has_value(), row.posts);
    if (posted) {
      EXPECT_EQ(posted->at, atAlertCenterTest(row.offset));
      if (current) {
        EXPECT_NE(posted->id, current->id);
      }
      current = posted;
    }
    ASSERT_EQ(c.active.size(), 2u);  // the problem and one question alert
    const auto& alert = c.active[1];
    EXPECT_EQ(alert.kind, Kind::questions);
    // A merged question keeps the id and time of the alert it joined; only count and text change.
    EXPECT_EQ(alert.id, current->id);
    EXPECT_EQ(alert.at, current->at);
    EXPECT_EQ(alert.count, row.count);
    EXPECT_EQ(alert.message, row.message);
    EXPECT_EQ(c.pendingQuestions, row.count);
    EXPECT_EQ(*c.lastQuestionAlert, current->at);
  }
}

// Emptying the list does not end the window: the question at 10 s posts nothing but raises
// pendingQuestions to 2. At 20 s the window is over, so an alert appears again and its count
// restarts at 1.
TEST(AlertCenter, QuestionAfterTheAlertWasDismissedIsOnlyCounted) {
  AlertCenter c;
  ASSERT_TRUE(c.question(atAlertCenterTest(0)));
  c.active.clear();  // the presenter dismissed it
  EXPECT_FALSE(c.question(atAlertCenterTest(10)));
  EXPECT_TRUE(c.active.empty());
  EXPECT_EQ(c.pendingQuestions, 2);
  auto fresh = c.question(atAlertCenterTest(20));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->message, "New question");
  EXPECT_EQ(fresh->count, 1);
  EXPECT_EQ(c.active.size(), 1u);
}

TEST(AlertCenter, QuestionText) {
  struct Row {
    std::int64_t count;
    const char* text;
  };
  for (const auto& row : std::vector<Row>{{1, "New question"}, {2, "2 new questions"}, {7, "7 new questions"},
                                          {120, "120 new questions"}}) {
    SCOPED_TRACE(row.count);
    EXPECT_EQ(AlertCenter::questionText(row.count), row.text);
  }
}

TEST(AlertCenter, KindFromRawValue) {
  EXPECT_EQ(alertKindFromRaw(0), Kind::pollMilestone);
  EXPECT_EQ(alertKindFromRaw(1), Kind::questions);
  EXPECT_EQ(alertKindFromRaw(2), Kind::overtime);
  EXPECT_EQ(alertKindFromRaw(3), Kind::qaEnding);
  EXPECT_EQ(alertKindFromRaw(4), Kind::problem);
  // Values just outside 0 to 4 give an empty result, not the nearest kind.
  EXPECT_FALSE(alertKindFromRaw(5));
  EXPECT_FALSE(alertKindFromRaw(-1));
}

}  // namespace
}  // namespace qv
