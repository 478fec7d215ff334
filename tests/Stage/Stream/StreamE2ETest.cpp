// The stream caption hook's pin requests: which question is asked for, and no more than once a
// second each while the relay has not echoed the pin.

#include <gtest/gtest.h>

#include "Shared/RoomRecords.h"
#include "Stage/Stream/StreamE2E.h"

using namespace qv;

namespace {

QuestionFull question(std::string id, bool answered = false, bool hidden = false, bool pinned = false) {
  QuestionFull q;
  q.id = std::move(id);
  q.answered = answered;
  q.hidden = hidden;
  q.pinned = pinned;
  return q;
}

}  // namespace

TEST(StreamE2E, PinTargetIsTheFirstOpenQuestionUnlessOneIsPinned) {
  struct Row {
    const char* name;
    std::vector<QuestionFull> questions;
    std::optional<std::string> target;
  };
  for (const Row& row : std::vector<Row>{
           {"none", {}, std::nullopt},
           {"answered, hidden, open", {question("a", true), question("h", false, true), question("o")}, "o"},
           {"all closed", {question("a", true), question("h", false, true)}, std::nullopt},
           {"one pinned", {question("o"), question("p", true, false, true)}, std::nullopt},
           {"list order", {question("second"), question("first")}, "second"},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StreamE2E::pinTarget(row.questions), row.target);
  }
}

TEST(StreamE2E, APinIsAskedAtMostOnceASecondPerQuestion) {
  StreamE2E hook;
  const Instant t0 = instantFromSecondsSince1970(1'800'000'000.0);
  const auto at = [&](double s) { return t0 + Seconds(s); };
  EXPECT_TRUE(hook.mayAskPin("q1", at(0)));
  // Stream ticks come every 0.2 s: the ones within the second send nothing.
  for (double s : {0.2, 0.4, 0.6, 0.8, 0.99}) EXPECT_FALSE(hook.mayAskPin("q1", at(s))) << s;
  // Another question is paced on its own.
  EXPECT_TRUE(hook.mayAskPin("q2", at(0.5)));
  EXPECT_TRUE(hook.mayAskPin("q1", at(1.0)));
  EXPECT_FALSE(hook.mayAskPin("q1", at(1.5)));
  EXPECT_FALSE(hook.mayAskPin("q2", at(1.4)));
  EXPECT_TRUE(hook.mayAskPin("q2", at(1.5)));
  // A clock set back does not silence the hook.
  EXPECT_TRUE(hook.mayAskPin("q1", at(-10)));
}
