/*
 * Checks a talk timer that holds a plan of sections and derives its readings from stored start
 * instants and the instant passed in. The tests build a plan, set it running through started, move
 * it with tick, nextSection, previousSection, pause, resume and startQA, and then read remaining,
 * phase, progress and drift. Because the readings take the instant as an argument, hours of a talk
 * can be checked without waiting. The last group covers the JSON form, which carries the plan but
 * none of the running state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "Shared/TalkTimer.h"

namespace qv {
namespace {

// The base is a whole number of seconds, and many checks compare offsets from it exactly; those
// with fractions use a tolerance.
const Instant T = instantFromSecondsSince1970(1'700'000'000);

Instant atOffset(double offset) { return addSeconds(T, offset); }

// The owner's start: a copy of the plan set running at the given instant.
TalkTimer started(TalkTimer plan, Instant when = T) {
  // The plan arrives by value, so the caller's copy stays idle and can be compared with the
  // running one. Both starts get the same instant, which puts drift at zero at the beginning.
  plan.index = 0;
  plan.talkStart = when;
  plan.sectionStart = when;
  plan.qaStart.reset();
  plan.pausedAt.reset();
  return plan;
}

// Builds a plan with one section per entry, named S0, S1 and so on. The default sections have to
// be cleared first, or the given ones would follow Intro, Main part and Wrap-up.
TalkTimer planOf(std::vector<double> minutes, bool autoAdvance = false) {
  TalkTimer t;
  t.sections.clear();
  for (std::size_t i = 0; i < minutes.size(); ++i) t.sections.emplace_back("S" + std::to_string(i), minutes[i]);
  t.autoAdvance = autoAdvance;
  return t;
}

TEST(TalkTimer, DefaultPlanReadsIdleAtAnyInstant) {
  TalkTimer t;
  ASSERT_EQ(t.sections.size(), 3u);
  EXPECT_EQ(t.sections[0].name, "Intro");
  EXPECT_EQ(t.sections[0].minutes, 5);
  EXPECT_EQ(t.sections[1].name, "Main part");
  EXPECT_EQ(t.sections[1].minutes, 20);
  EXPECT_EQ(t.sections[2].name, "Wrap-up");
  EXPECT_EQ(t.sections[2].minutes, 5);
  EXPECT_NE(t.sections[0].id, t.sections[1].id);
  EXPECT_EQ(t.qaMinutes, 10);
  EXPECT_FALSE(t.autoAdvance);
  EXPECT_FALSE(t.amberLeft);
  EXPECT_FALSE(t.isRunning() || t.isPaused() || t.isQA());
  for (double offset : {-1e6, 0.0, 5000.0}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(t.phase(atOffset(offset)), TalkTimer::Phase::idle);
    // An idle timer shows the full first section, 5 minutes or 300 s, whatever instant it is asked
    // about, even one before the base.
    EXPECT_EQ(t.remaining(atOffset(offset)), 300);
    EXPECT_EQ(t.progress(atOffset(offset)), 0);
    EXPECT_EQ(t.drift(atOffset(offset)), 0);
  }
}

// Equality covers the run state as well as the plan, which is what lets later tests prove that a
// call changed nothing by comparing whole timers.
TEST(TalkTimer, StartedTimerIsNotEqualToItsPlan) {
  TalkTimer plan;
  TalkTimer copy = plan;
  EXPECT_EQ(copy, plan);
  EXPECT_NE(started(plan), plan);
  copy.sections[1].name = "Other";
  EXPECT_NE(copy, plan);
}

TEST(TalkTimer, PhaseAndRemainingThroughTheFirstSection) {
  struct Row {
    double offset;
    double remaining;
    TalkTimer::Phase phase;
  };
  const std::vector<Row> rows = {
      {0, 300, TalkTimer::Phase::neutral},   {179, 121, TalkTimer::Phase::neutral},
      {180, 120, TalkTimer::Phase::amber},   {299.5, 0.5, TalkTimer::Phase::amber},
      {300, 0, TalkTimer::Phase::red},       {375.4, -75.4, TalkTimer::Phase::red},
  };
  TalkTimer t = started(TalkTimer());
  // Both limits belong to the later phase: exactly 120 s left is already amber, and exactly 0 s
  // left is already red. Past the end, remaining goes negative instead of stopping at zero.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.offset);
    EXPECT_NEAR(t.remaining(atOffset(row.offset)), row.remaining, 1e-6);
    EXPECT_EQ(t.phase(atOffset(row.offset)), row.phase);
    // Automatic advance is off in the default plan, so even at 375.4 s tick stays in the first
    // section and lets it run over.
    EXPECT_FALSE(t.tick(atOffset(row.offset)));
    EXPECT_EQ(t.index, 0);
  }
  // The 75.4 s of overrun lose their fraction and read as 1:15, with the plus sign marking time
  // past the end.
  EXPECT_EQ(TalkTimer::format(t.remaining(atOffset(375.4))), "+1:15");
}

TEST(TalkTimer, AmberThresholdIsConfigurable) {
  TalkTimer plan;
  plan.amberLeft = 60;
  TalkTimer t = started(plan);
  EXPECT_EQ(t.phase(atOffset(300 - 61)), TalkTimer::Phase::neutral);
  EXPECT_EQ(t.phase(atOffset(300 - 60)), TalkTimer::Phase::amber);
  // At 180 s there are 120 s left, which is amber by default but still neutral once amberLeft is
  // 60.
  EXPECT_EQ(t.phase(atOffset(180)), TalkTimer::Phase::neutral);
}

TEST(TalkTimer, AutoAdvanceKeepsPlannedBoundaries) {
  struct Row {
    double offset;
    bool left;
    std::int64_t index;
    double sectionStart;
  };
  const std::vector<Row> rows = {
      {299, false, 0, 0},       {300, true, 1, 300},      {300.5, false, 1, 300},
      {1499, false, 1, 300},    {1500, true, 2, 1500},    {1800, false, 2, 1500},
      {99999, false, 2, 1500},
  };
  TalkTimer plan;
  plan.autoAdvance = true;
  TalkTimer t = started(plan);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.offset);
    // tick reports true only on the call that leaves a section. Section 1 lasts 1200 s from 300,
    // so it is left at 1500; the last section has no successor and runs on past its end at 1800.
    EXPECT_EQ(t.tick(atOffset(row.offset)), row.left);
    EXPECT_EQ(t.index, row.index);
    ASSERT_TRUE(t.sectionStart);
    EXPECT_EQ(*t.sectionStart, atOffset(row.sectionStart));
  }
  EXPECT_EQ(t.phase(atOffset(99999)), TalkTimer::Phase::red);
}

TEST(TalkTimer, OneTickPassesEverySectionThatHasGoneBy) {
  struct Row {
    const char* name;
    std::vector<double> minutes;
    double offset;
    std::int64_t index;
    double sectionStart;
  };
  // The new start is the sum of the lengths passed, not the instant of the tick: a tick at 1600
  // over sections of 300 and 1200 s gives 1500, so the 100 s of stall count as time already used.
  // Sections of no length are over at once and add nothing to the start.
  const std::vector<Row> rows = {
      {"stall over two sections", {5, 20, 5}, 1600, 2, 1500},
      {"two leading empty sections", {0, 0, 5, 5}, 0, 2, 0},
      {"stops at the last section", {1, 1, 1}, 10'000, 2, 120},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TalkTimer t = started(planOf(row.minutes, true));
    EXPECT_TRUE(t.tick(atOffset(row.offset)));
    EXPECT_EQ(t.index, row.index);
    EXPECT_EQ(*t.sectionStart, atOffset(row.sectionStart));
    // A repeat at the same instant finds nothing left to do, so the first call must have gone
    // through all finished sections.
    EXPECT_FALSE(t.tick(atOffset(row.offset)));
  }
}

TEST(TalkTimer, ManyFinishedSectionsAreLeftWithoutDeepCalls) {
  // A plan file can hold any number of empty sections; one tick must get through them all.
  TalkTimer plan = planOf({}, true);
  plan.sections.assign(200'000, TalkTimer::Section("Empty", 0));
  TalkTimer t = started(plan);
  EXPECT_TRUE(t.tick(atOffset(1)));
  // The index is that of the last section, which stays current although its own length is zero
  // too.
  EXPECT_EQ(t.index, 199'999);
}

TEST(TalkTimer, TickDoesNothingUnlessItApplies) {
  struct Row {
    const char* name;
    TalkTimer timer;
  };
  // By the tick at 1000 s a one-minute section is long over, so what holds each case back is its
  // own condition and not the time.
  TalkTimer autoPlan = planOf({1, 1}, true);
  TalkTimer paused = started(autoPlan);
  paused.pause(atOffset(10));
  TalkTimer qa = started(autoPlan);
  qa.startQA(atOffset(10));
  TalkTimer noSectionStart = started(autoPlan);
  noSectionStart.sectionStart.reset();
  TalkTimer badIndex = started(autoPlan);
  // An index outside the list must make tick return without reading a section.
  badIndex.index = -1;
  const std::vector<Row> rows = {
      {"automatic advance off", started(planOf({1, 1}, false))},
      {"not started", autoPlan},
      {"paused", paused},
      {"in Q&A", qa},
      {"no section start", noSectionStart},
      {"index outside", badIndex},
      {"single section", started(planOf({1}, true))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TalkTimer t = row.timer;
    EXPECT_FALSE(t.tick(atOffset(1000)));
    // Comparing the whole timer shows that a refused tick leaves the starts and the pause alone as
    // well as the index.
    EXPECT_EQ(t, row.timer);
  }
}

TEST(TalkTimer, PauseFreezesReadingsAndResumeMovesTheStarts) {
  TalkTimer t = started(TalkTimer());
  t.pause(atOffset(100));
  EXPECT_TRUE(t.isPaused());
  auto phaseAtPause = t.phase(atOffset(100));
  for (double offset : {100.0, 120.0, 149.0}) {
    SCOPED_TRACE(offset);
    // While paused, readings are taken at the pause instant: 100 s of 300 are used, so 200 stay
    // left however late the question comes.
    EXPECT_EQ(t.remaining(atOffset(offset)), 200);
    EXPECT_EQ(t.phase(atOffset(offset)), phaseAtPause);
  }
  t.pause(atOffset(120));  // already paused: ignored
  // Had the second pause moved pausedAt to 120, resume would shift the starts by 30 s instead of
  // 50 and lose the first 20 s of the break.
  EXPECT_EQ(*t.pausedAt, atOffset(100));
  t.resume(atOffset(150));
  EXPECT_FALSE(t.isPaused());
  // The break from 100 to 150 moves both starts by 50 s. Elapsed time at 200 is then 200 - 50 =
  // 150, the 100 s before the break and the 50 s after it.
  EXPECT_EQ(*t.talkStart, atOffset(50));
  EXPECT_EQ(*t.sectionStart, atOffset(50));
  // A Q&A start that was never set must stay unset, or resuming would turn the talk into Q&A.
  EXPECT_FALSE(t.qaStart);
  EXPECT_EQ(t.sectionElapsed(atOffset(200)), 150);
  TalkTimer before = t;
  t.resume(atOffset(300));  // not paused: ignored
  EXPECT_EQ(t, before);
}

TEST(TalkTimer, PauseMovesTheQaStartToo) {
  TalkTimer t = started(TalkTimer());
  t.startQA(atOffset(400));
  t.pause(atOffset(460));
  EXPECT_EQ(t.remaining(atOffset(1000)), 540);
  t.resume(atOffset(500));
  // Q&A had run 60 s when paused, and the 40 s break moves its start from 400 to 440, so 540 of
  // the 600 s remain on both sides of the break.
  EXPECT_EQ(*t.qaStart, atOffset(440));
  EXPECT_EQ(t.remaining(atOffset(500)), 540);
}

TEST(TalkTimer, SectionEnteredDuringAPauseStartsWhenThePauseEnds) {
  TalkTimer t = started(TalkTimer());
  t.pause(atOffset(100));
  t.nextSection(atOffset(130));
  EXPECT_EQ(t.index, 1);
  // The new section is stamped with the pause instant, not with 130, because resume later adds the
  // whole 60 s break: 100 + 60 = 160, the moment of resuming. A stamp of 130 would end up at 190
  // and give a negative elapsed time.
  EXPECT_EQ(*t.sectionStart, atOffset(100));
  t.resume(atOffset(160));
  EXPECT_EQ(t.sectionElapsed(atOffset(160)), 0);
  EXPECT_EQ(t.sectionElapsed(atOffset(170)), 10);
}

// Steps are refused at either end of the list, during Q&A and before the start, and a refused step
// must not restart the current section's countdown.
TEST(TalkTimer, SteppingOutsideItsRangeChangesNothing) {
  TalkTimer onLast = started(TalkTimer());
  onLast.index = 2;
  TalkTimer inQa = started(TalkTimer());
  inQa.startQA(atOffset(10));
  struct Row {
    const char* name;
    TalkTimer timer;
    bool next;
  };
  const std::vector<Row> rows = {
      {"next on the last section", onLast, true},
      {"next in Q&A", inQa, true},
      {"next before the start", TalkTimer(), true},
      {"previous on the first section", started(TalkTimer()), false},
      {"previous in Q&A", inQa, false},
      {"previous before the start", TalkTimer(), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TalkTimer t = row.timer;
    if (row.next) {
      t.nextSection(atOffset(50));
    } else {
      t.previousSection(atOffset(50));
    }
    EXPECT_EQ(t, row.timer);
  }
}

TEST(TalkTimer, PreviousSectionRestartsTheEarlierSection) {
  TalkTimer t = started(TalkTimer());
  t.nextSection(atOffset(200));
  t.previousSection(atOffset(260));
  EXPECT_EQ(t.index, 0);
  // Going back gives the earlier section its full length again from the moment of the step; the
  // 200 s it had already used are not restored.
  EXPECT_EQ(*t.sectionStart, atOffset(260));
  EXPECT_EQ(t.remaining(atOffset(260)), 300);
}

TEST(TalkTimer, DriftAgainstThePlan) {
  struct Row {
    const char* name;
    double nextAt;
    double readAt;
    double drift;
  };
  // Drift is the section's actual start minus its planned one, plus any overrun of the section.
  // Entered at 420 instead of 300 it is 120 late; its 1200 s end at 1620, so at 1720 another 100
  // make 220. Entered at 240 it is 60 early, which an overrun of 60 at 1500 cancels out.
  const std::vector<Row> rows = {
      {"late into section 1", 420, 420, 120},
      {"late and over time", 420, 1720, 220},
      {"early into section 1", 240, 300, -60},
      {"early, still within time", 240, 1440, -60},
      {"early, then over time", 240, 1500, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TalkTimer t = started(TalkTimer());
    t.nextSection(atOffset(row.nextAt));
    EXPECT_NEAR(t.drift(atOffset(row.readAt)), row.drift, 1e-6);
  }
  TalkTimer first = started(TalkTimer());
  EXPECT_EQ(first.drift(atOffset(200)), 0);
  EXPECT_EQ(first.drift(atOffset(350)), 50);
  first.index = 7;
  // An index outside the list has no planned start to compare with, so drift reads zero.
  EXPECT_EQ(first.drift(atOffset(350)), 0);
}

TEST(TalkTimer, ProgressOfSectionAndQa) {
  TalkTimer t = started(TalkTimer());
  EXPECT_EQ(t.progress(atOffset(150)), 0.5);
  // Progress stops at 1 once the section is over, while remaining goes on below zero.
  EXPECT_EQ(t.progress(atOffset(400)), 1);
  TalkTimer empty = started(planOf({0, 5}));
  // A section of no length counts as complete, which avoids dividing zero by zero.
  EXPECT_EQ(empty.progress(atOffset(0)), 1);
  TalkTimer qa = started(TalkTimer());
  qa.startQA(atOffset(1000));
  EXPECT_EQ(qa.progress(atOffset(1300)), 0.5);
  TalkTimer outside = started(TalkTimer());
  outside.index = 3;
  EXPECT_EQ(outside.progress(atOffset(10)), 1);
  EXPECT_EQ(outside.remaining(atOffset(10)), 0);
  TalkTimer endless = started(planOf({std::numeric_limits<double>::infinity()}));
  // Dividing the elapsed time by an infinite length gives 0, so the section never seems to move.
  EXPECT_EQ(endless.progress(atOffset(10)), 0);
}

TEST(TalkTimer, QaSegmentCountsDownAndIgnoresSectionSteps) {
  TalkTimer t = started(TalkTimer());
  // Automatic advance is switched on so that Q&A itself, and not the setting, is what stops the
  // tick at 5000.
  t.autoAdvance = true;
  t.startQA(atOffset(100));
  EXPECT_TRUE(t.isQA());
  TalkTimer before = t;
  t.nextSection(atOffset(200));
  t.previousSection(atOffset(200));
  EXPECT_FALSE(t.tick(atOffset(5000)));
  EXPECT_EQ(t, before);
  EXPECT_EQ(t.remaining(atOffset(100)), 600);
  EXPECT_EQ(t.phase(atOffset(100)), TalkTimer::Phase::neutral);
  // Q&A uses the same default amber limit: 480 of its 600 s are gone at 580, leaving 120.
  EXPECT_EQ(t.phase(atOffset(580)), TalkTimer::Phase::amber);
  EXPECT_EQ(t.phase(atOffset(700)), TalkTimer::Phase::red);
  EXPECT_EQ(t.remaining(atOffset(800)), -100);
  t.startQA(atOffset(800));  // a second call restarts the countdown
  EXPECT_EQ(t.remaining(atOffset(800)), 600);

  TalkTimer idle;
  idle.startQA(atOffset(10));
  // Q&A needs a started talk; on an idle timer the call is ignored.
  EXPECT_FALSE(idle.isQA());
}

TEST(TalkTimer, FormatTable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double seconds;
    const char* text;
  };
  // Fractions are cut toward zero and minutes are not split into hours. The sign comes from the
  // value before cutting, so -0.5 gives +0:00. The clamp is 2^63 - 1 seconds, which is
  // 153722867280912930 minutes and 7 seconds.
  const std::vector<Row> rows = {
      {0, "0:00"},
      {59.99, "0:59"},
      {-59.99, "+0:59"},
      {-0.5, "+0:00"},
      {3600, "60:00"},
      {3725, "62:05"},
      // Lengths no integer of seconds holds are clamped; a non-number shows nothing elapsed.
      {1e300 * 60, "153722867280912930:07"},
      {-1e300, "+153722867280912930:07"},
      {inf, "153722867280912930:07"},
      {-inf, "+153722867280912930:07"},
      {std::nan(""), "0:00"},
      {9223372036854774784.0, "153722867280912913:04"},  // the largest double below 2^63
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(TalkTimer::format(row.seconds), row.text);
  }
}

TEST(TalkTimer, HugePlannedLengthsStayDefined) {
  // 1e308 minutes times 60 is beyond the range of a double and becomes infinity, so the section
  // never ends, stays neutral and is clamped only when formatted.
  TalkTimer t = started(planOf({1e308, 5}, true));
  EXPECT_FALSE(t.tick(atOffset(1e9)));
  EXPECT_EQ(t.phase(atOffset(10)), TalkTimer::Phase::neutral);
  EXPECT_EQ(TalkTimer::format(t.remaining(atOffset(10))), "153722867280912930:07");
}

TEST(TalkTimerJson, DecodesThePlanOnly) {
  auto t = json::decodeText<TalkTimer>(R"({"sections":[],"qaMinutes":10,"auto":true})");
  // An empty section list is kept as given and not filled with the default sections.
  EXPECT_TRUE(t.sections.empty());
  EXPECT_EQ(t.qaMinutes, 10);
  EXPECT_TRUE(t.autoAdvance);
  EXPECT_FALSE(t.amberLeft);
  EXPECT_FALSE(t.isRunning());

  auto s = json::decodeText<TalkTimer>(
      R"({"sections":[{"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","name":"Intro","minutes":2.5}],)"
      R"("qaMinutes":7.5,"auto":false,"amberLeft":null})");
  ASSERT_EQ(s.sections.size(), 1u);
  // Identifiers are read in either case and written in upper case, so text that went in lower-case
  // comes back changed.
  EXPECT_EQ(s.sections[0].id.string(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  EXPECT_EQ(s.sections[0].minutes, 2.5);
  // A null amberLeft means the same as a missing one: no own threshold.
  EXPECT_FALSE(s.amberLeft);
}

TEST(TalkTimerJson, RequiredKeysFailTheWholeRecord) {
  const std::string id = R"("id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")";
  struct Row {
    std::string text;
    std::string path;
  };
  // Each text has one fault, so the reported path can point to nothing else. Values are not
  // converted: "10" is no number and 1 is no boolean. amberLeft may be absent, but when present it
  // must have the right type.
  const std::vector<Row> rows = {
      {R"({"sections":[],"qaMinutes":10})", "auto"},
      {R"({"sections":[],"auto":true})", "qaMinutes"},
      {R"({"qaMinutes":10,"auto":true})", "sections"},
      {R"({"sections":[],"qaMinutes":"10","auto":true})", "qaMinutes"},
      {R"({"sections":[],"qaMinutes":10,"auto":1})", "auto"},
      {R"({"sections":[],"qaMinutes":10,"auto":true,"amberLeft":"1"})", "amberLeft"},
      {R"({"sections":[{"name":"A","minutes":1}],"qaMinutes":10,"auto":true})", "sections[0].id"},
      {R"({"sections":[{)" + id + R"(,"minutes":1}],"qaMinutes":10,"auto":true})", "sections[0].name"},
      {R"({"sections":[{)" + id + R"(,"name":"A"}],"qaMinutes":10,"auto":true})", "sections[0].minutes"},
      {R"({"sections":[{"id":"not-a-uuid","name":"A","minutes":1}],"qaMinutes":10,"auto":true})", "sections[0].id"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    try {
      json::decodeText<TalkTimer>(row.text);
      // Reached only if decoding succeeded. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& e) {
      EXPECT_EQ(e.path(), row.path);
    }
  }
}

TEST(TalkTimerJson, EncodesNoRunState) {
  TalkTimer plan;
  json::Json plain = plan;
  EXPECT_FALSE(plain.contains("amberLeft"));
  plan.amberLeft = 90;
  // The timer is put into its fullest state, second section, Q&A and paused, so that any run field
  // written by mistake would show up among the keys.
  TalkTimer running = started(plan);
  running.nextSection(atOffset(10));
  running.startQA(atOffset(20));
  running.pause(atOffset(30));
  json::Json j = running;
  std::set<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.insert(it.key());
  EXPECT_EQ(keys, (std::set<std::string>{"amberLeft", "auto", "qaMinutes", "sections"}));
  EXPECT_EQ(j["amberLeft"], 90);
  EXPECT_EQ(j["sections"][0]["id"], plan.sections[0].id.string());
  EXPECT_EQ(j["sections"][0].size(), 3u);

  auto back = json::decodeAs<TalkTimer>(j);
  // Equality includes the section ids, so this also shows that they survive the round trip.
  EXPECT_EQ(back, plan);
  EXPECT_FALSE(back.isRunning());
  EXPECT_EQ(back.index, 0);
}

}  // namespace
}  // namespace qv
