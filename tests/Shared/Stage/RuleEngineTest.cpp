/*
 * Feeds stage events to a RuleEngine and checks which rules fire, what their actions change in the
 * runtime and which commands come back. A trigger is judged against what the engine remembers of
 * earlier events, so the order of the events in a table is part of the case. An entry in the
 * engine's log is the sign that a rule fired, which is why tests compare the log's size before and
 * after an event or clear it first. The current time is passed in with the calls, so the results
 * don't depend on the machine's clock.
 */
#include "Shared/Stage/RuleEngine.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using T = RuleTrigger;
using C = RuleCondition;
using A = RuleAction;
using E = StageElement;
using Ev = StageEvent;

// In UTC this is 20:26:40 on 28 May 2026. The tests use it as a base for offsets, and none of them
// relies on its time of day.
const Instant noonRuleEngineTest = instantFromSecondsSince1970(1'780'000'000);  // a fixed moment

// A rule without actions still leaves a log entry when it fires, so trigger tests need no actions
// at all.
StageRule rule(RuleTrigger trigger, std::vector<RuleAction> actions = {}, std::optional<RuleCondition> c = {}) {
  StageRule r;
  r.name = "r";
  r.trigger = std::move(trigger);
  r.actions = std::move(actions);
  r.condition = std::move(c);
  return r;
}

// Feeds the events one by one and returns after which of them the single rule fired.
std::vector<bool> firings(RuleTrigger trigger, const std::vector<StageEvent>& events) {
  // One engine takes the whole list, so its memory carries over from event to event.
  RuleEngine engine({rule(std::move(trigger))}, StageCalendar::inZone("UTC"));
  std::vector<bool> fired;
  for (const auto& e : events) {
    // Comparing sizes works while the log is below its limit of 50 entries; beyond that it would
    // stop growing. The longest list here has five events.
    std::size_t before = engine.log.size();
    engine.handle(e, noonRuleEngineTest);
    fired.push_back(engine.log.size() > before);
  }
  return fired;
}

// For state triggers the starting memory matters. The engine begins on slide 0 with the Q&A
// segment closed, so a first event for slide 0 is no change and a first "closed" closes nothing.
// Reaching a slide is different: it fires on every matching event, even for the slide already
// shown.
TEST(RuleEngineTest, ThresholdEdges) {
  struct Case {
    const char* name;
    RuleTrigger trigger;
    std::vector<StageEvent> events;
    std::vector<bool> fired;
  };
  // Each of these helpers fills in some of the event's values and leaves the others empty, which
  // means "not known" and not zero.
  auto remaining = [](double r) { return Ev::Time{r, std::nullopt}; };
  auto elapsed = [](double e) { return Ev::Time{std::nullopt, e}; };
  auto live = [](double l) { return Ev::Clock{l, std::nullopt, std::nullopt}; };
  auto seg = [](double s, std::int64_t k) { return Ev::Clock{std::nullopt, s, k}; };
  // A threshold fires on the crossing, not while the value stays beyond it. The unanswered count
  // starts at 0, so 5 fires at once, but "at least 0" is already met and has nothing to cross.
  // Time remaining needs an earlier value above the limit: 100 as a first value is silent, 121
  // then 119 fires, and an empty event in between forgets the 121. Opening a poll restarts the
  // votes, and a new segment index restarts the segment time. Live time does not rearm: after 601,
  // going back to 30 and on to 700 stays silent.
  const std::vector<Case> cases{
      {"unanswered 3 then 5", T::UnansweredAtLeast{5}, {Ev::Unanswered{3}, Ev::Unanswered{5}}, {false, true}},
      {"unanswered 5 then 6", T::UnansweredAtLeast{5}, {Ev::Unanswered{5}, Ev::Unanswered{6}}, {true, false}},
      {"unanswered rearms", T::UnansweredAtLeast{5},
       {Ev::Unanswered{6}, Ev::Unanswered{4}, Ev::Unanswered{5}}, {true, false, true}},
      {"unanswered at least 0", T::UnansweredAtLeast{0}, {Ev::Unanswered{0}, Ev::Unanswered{3}}, {false, false}},
      {"votes", T::PollVotesAtLeast{10},
       {Ev::PollVotes{9}, Ev::PollVotes{10}, Ev::PollOpened{"p2"}, Ev::PollVotes{10}}, {false, true, false, true}},
      {"remaining first events", T::TimeRemainingBelow{120}, {remaining(100), remaining(99)}, {false, false}},
      {"remaining crossing", T::TimeRemainingBelow{120},
       {remaining(121), remaining(119), remaining(118), remaining(600), remaining(100)},
       {false, true, false, false, true}},
      {"remaining cleared", T::TimeRemainingBelow{120},
       {remaining(121), Ev::Time{}, remaining(100)}, {false, false, false}},
      {"elapsed first", T::ElapsedAtLeast{600}, {elapsed(700), elapsed(800)}, {true, false}},
      {"live", T::LiveElapsedAtLeast{600}, {live(590), live(601), live(30), live(500), live(700)},
       {false, true, false, false, false}},
      {"live no value", T::LiveElapsedAtLeast{0}, {Ev::Clock{}, live(0)}, {false, true}},
      {"segment any", T::SegmentElapsedAtLeast{300, std::nullopt},
       {seg(299, 0), seg(301, 0), seg(0, 1), seg(300, 1), seg(400, -1)}, {false, true, false, true, true}},
      {"segment 1 only", T::SegmentElapsedAtLeast{300, 1},
       {seg(301, 0), seg(301, 1), seg(302, 1), seg(301, 2)}, {false, true, false, false}},
      {"qa twice", T::QaSegmentOpened{}, {Ev::QaSegment{true}, Ev::QaSegment{true}}, {true, false}},
      {"qa closed at start", T::QaSegmentClosed{}, {Ev::QaSegment{false}}, {false}},
      {"slide reached twice", T::SlideReached{3}, {Ev::Slide{3, false}, Ev::Slide{3, false}}, {true, true}},
      {"slide changed once", T::SlideChanged{}, {Ev::Slide{3, false}, Ev::Slide{3, false}}, {true, false}},
      {"first slide 0", T::SlideChanged{}, {Ev::Slide{0, false}}, {false}},
      {"first slide 0 reached", T::SlideReached{0}, {Ev::Slide{0, false}}, {true}},
      {"last slide", T::LastSlide{}, {Ev::Slide{4, false}, Ev::Slide{5, true}}, {false, true}},
      {"section", T::SectionReached{1}, {Ev::Section{0}, Ev::Section{1}}, {false, true}},
      {"next", T::NextPressed{StageScene::qa}, {Ev::Next{StageScene::slides}, Ev::Next{StageScene::qa}}, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firings(c.trigger, c.events), c.fired);
  }
}

TEST(RuleEngineTest, ClockTimeInTheEnginesZone) {
  // 2026-03-29 is the spring change in Berlin: 02:00 CET becomes 03:00 CEST (01:00 UTC).
  const double change = 1'774'746'000;  // 2026-03-29T01:00:00Z
  auto at = [&](double offset) { return instantFromSecondsSince1970(change + offset); };
  struct Case {
    const char* name;
    std::int64_t minutes;
    std::vector<double> offsets;
    std::vector<bool> fired;
  };
  // Offset -60 is 01:59, minute 119, and offset 0 is 03:00, minute 180. Minute 120 is skipped that
  // night, and its rule does not fire late. Minute 181 fires when the engine has already seen an
  // earlier minute, but not when its first event falls inside it.
  const std::vector<Case> cases{
      {"01:59 CET then 03:00 CEST", 180, {-60, 0, 30}, {false, true, false}},
      {"02:00 never happens", 120, {-60, 0, 60}, {false, false, false}},
      {"first event in the minute", 181, {60, 90}, {false, false}},
      {"the minute after the first", 181, {0, 60, 90}, {false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuleEngine engine({rule(T::ClockTime{c.minutes})}, StageCalendar::inZone("Europe/Berlin"));
    std::vector<bool> fired;
    for (double o : c.offsets) {
      auto before = engine.log.size();
      // The event carries no value. It just gives the engine an occasion to look at the time
      // passed along with it.
      engine.handle(Ev::Time{}, at(o));
      fired.push_back(engine.log.size() > before);
    }
    EXPECT_EQ(fired, c.fired);
  }
  EXPECT_EQ(StageCalendar::inZone("Europe/Berlin").minuteOfDay(at(-1)), 2 * 60 - 1);
  EXPECT_EQ(StageCalendar::inZone("Europe/Berlin").minuteOfDay(at(0)), 3 * 60);
  EXPECT_EQ(StageCalendar::inZone("UTC").minuteOfDay(at(0)), 60);
}

TEST(RuleEngineTest, RulesSeeEarlierRulesAndUpdatedMemory) {
  auto fires = [](std::vector<StageRule> rules, StageEvent event, std::vector<StageEvent> before = {}) {
    RuleEngine engine(std::move(rules), StageCalendar::inZone("UTC"));
    for (const auto& e : before) engine.handle(e, noonRuleEngineTest);
    // Clearing the log drops the firings of the preparing events, so the count covers the last
    // event alone.
    engine.log.clear();
    engine.handle(event, noonRuleEngineTest);
    return engine.log.size();
  };
  StageRule hide = rule(T::PollOpened{}, {A::Hide{E::captions}});
  StageRule visible = rule(T::PollOpened{}, {}, C::ElementVisible{E::captions, true});
  // Rules run in list order and see each other's effects. With "hide" first, the captions are gone
  // when the second condition is checked, so one rule fires; the other way round both do.
  EXPECT_EQ(fires({hide, visible}, Ev::PollOpened{"p"}), 1u);
  EXPECT_EQ(fires({visible, hide}, Ev::PollOpened{"p"}), 2u);
  EXPECT_EQ(fires({rule(T::PollOpened{}, {}, C::Poll{true})}, Ev::PollOpened{"p"}), 1u);
  EXPECT_EQ(fires({rule(T::SlideReached{5}, {}, C::SlideBetween{5, 5})}, Ev::Slide{5, false}), 1u);
  // Memory is updated before conditions are checked. The closing event has already marked the
  // segment as closed, so a condition asking for an open one fails.
  EXPECT_EQ(fires({rule(T::QaSegmentClosed{}, {}, C::QaSegment{true})}, Ev::QaSegment{false}, {Ev::QaSegment{true}}),
            0u);
  StageRule disabled = rule(T::QuestionNew{});
  disabled.enabled = false;
  EXPECT_EQ(fires({disabled}, Ev::QuestionNew{"q"}), 0u);

  // A missed crossing is not remembered.
  RuleEngine engine({rule(T::UnansweredAtLeast{5}, {}, C::Poll{true})}, StageCalendar::inZone("UTC"));
  // The count crosses 5 while no poll is open, so the condition blocks the rule. Opening the poll
  // does not bring the crossing back, and 5 to 6 is no new one.
  engine.handle(Ev::Unanswered{5}, noonRuleEngineTest);
  engine.handle(Ev::PollOpened{"p"}, noonRuleEngineTest);
  engine.handle(Ev::Unanswered{6}, noonRuleEngineTest);
  EXPECT_TRUE(engine.log.empty());
}

TEST(RuleEngineTest, ConditionsOnTheRuntime) {
  RuleEngine engine;
  auto holds = [&](RuleCondition c) { return engine.conditionHolds(c, noonRuleEngineTest); };
  EXPECT_TRUE(engine.conditionHolds(std::nullopt, noonRuleEngineTest));
  for (std::int64_t i : {4, 1, 5}) {
    engine.runtime.slideIndex = i;
    // Bounds in the wrong order are not swapped: {4, 1} matches slide 4 and nothing else tried
    // here, while {1, 4} includes both its ends.
    EXPECT_EQ(holds(C::SlideBetween{4, 1}), i == 4) << i;
    EXPECT_EQ(holds(C::SlideBetween{1, 4}), i != 5) << i;
  }
  EXPECT_FALSE(holds(C::LiveElapsedBetween{60, 120}));
  // The lower bound belongs to the range and the upper does not, so neighbouring ranges such as 60
  // to 120 and 120 to 180 would not overlap.
  for (auto [mark, expected] : std::vector<std::pair<double, bool>>{{59.9, false}, {60, true}, {119.9, true}, {120, false}}) {
    engine.runtime.lastLive = mark;
    EXPECT_EQ(holds(C::LiveElapsedBetween{60, 120}), expected) << mark;
  }
  Uuid layout = Uuid::random();
  EXPECT_FALSE(holds(C::LayoutIs{layout}));
  engine.apply({A::SwitchLayout{layout}}, std::nullopt, noonRuleEngineTest);
  EXPECT_FALSE(holds(C::LayoutIs{layout}));  // only what the controller rendered counts
  engine.runtime.currentLayout = layout;
  EXPECT_TRUE(holds(C::LayoutIs{layout}));
  EXPECT_FALSE(holds(C::ElementVisible{E::qaBlurb, true}));
  EXPECT_TRUE(holds(C::ElementVisible{E::timer, true}));
  EXPECT_TRUE(holds(C::SceneIs{StageScene::slides}));
}

TEST(RuleEngineTest, ActionsAndExpiry) {
  RuleEngine engine;
  auto later = [](double s) { return addSeconds(noonRuleEngineTest, s); };
  // A reference into the engine, so later calls show through it; the "before" further down is a
  // real copy.
  auto& rt = engine.runtime;

  auto commands = engine.apply({A::OpenPoll{}, A::Show{E::joinQR}, A::PinTopQuestion{}, A::StartQASegment{},
                                A::StartTimer{}},
                               std::nullopt, noonRuleEngineTest);
  // Commands come back in the order of the actions. Showing an element yields none, because it
  // changes the runtime directly.
  EXPECT_EQ(commands, (std::vector<StageCommand>{StageCommand::OpenPoll{}, StageCommand::PinTopQuestion{},
                                                 StageCommand::StartQASegment{}, StageCommand::StartTimer{}}));
  // The order matters: hiding comes last and removes the flash, which would otherwise keep the
  // timer on screen for its 120 seconds.
  engine.apply({A::Flash{E::timer, 120}, A::Hide{E::timer}}, std::nullopt, noonRuleEngineTest);
  EXPECT_TRUE(rt.flashes.empty());
  EXPECT_FALSE(rt.isVisible(E::timer, true, noonRuleEngineTest));

  // An element switched off by hand beats the rule: the blurb action then leaves the whole runtime
  // as it was. The entry is erased afterwards because the blurbs below must appear.
  rt.visibility[E::qaBlurb] = false;
  StageRuntime before = rt;
  EXPECT_TRUE(engine.apply({A::ShowBlurb{8}}, std::string("q"), noonRuleEngineTest).empty());
  EXPECT_EQ(rt, before);
  rt.visibility.erase(E::qaBlurb);

  engine.apply({A::ShowScene{StageScene::qa}}, std::nullopt, noonRuleEngineTest);
  // Showing the scene that is already up must not restart its transition, so both the origin and
  // the start time stay those of the first call.
  engine.apply({A::ShowScene{StageScene::qa}}, std::nullopt, later(5));
  EXPECT_EQ(rt.sceneFrom, StageScene::slides);
  EXPECT_EQ(rt.sceneSince, noonRuleEngineTest);

  engine.apply({A::Flash{E::poll, 10}}, std::nullopt, noonRuleEngineTest);
  // An effect ends exactly at its end time: 9.999 seconds is still inside a flash of 10, and 10 is
  // not.
  engine.expire(later(9.999));
  EXPECT_TRUE(rt.flashes.count(E::poll));
  engine.expire(later(10));
  EXPECT_FALSE(rt.flashes.count(E::poll));

  // The question of the event reaches the blurb; a blurb from another trigger has none.
  engine.rules = {rule(T::QuestionNew{}, {A::ShowBlurb{8}}), rule(T::LastSlide{}, {A::ShowBlurb{8}})};
  engine.handle(Ev::QuestionNew{"q1"}, noonRuleEngineTest);
  ASSERT_TRUE(rt.blurb);
  EXPECT_EQ(rt.blurb->questionID, "q1");
  engine.handle(Ev::Slide{3, true}, noonRuleEngineTest);
  EXPECT_EQ(rt.blurb->questionID, std::nullopt);
  engine.expire(later(8));
  EXPECT_FALSE(rt.blurb);

  engine.rules = {rule(T::QuestionNew{})};
  engine.log.clear();
  // The 51st entry pushes out the oldest, so the log starts with the event at second 1.
  for (int i = 0; i < 51; ++i) engine.handle(Ev::QuestionNew{"q"}, later(i));
  ASSERT_EQ(engine.log.size(), 50u);
  EXPECT_EQ(engine.log.front().at, later(1));
}

TEST(StageRuntimeTest, Visibility) {
  StageRuntime rt;
  auto at = [](double s) { return addSeconds(noonRuleEngineTest, s); };
  for (E e : allStageElements) {
    // The blurb is left out because it needs a running blurb to be seen, whatever the passed
    // default says.
    if (e == E::qaBlurb) continue;
    EXPECT_TRUE(rt.isVisible(e, true, noonRuleEngineTest));
    EXPECT_FALSE(rt.isVisible(e, false, noonRuleEngineTest));
  }
  EXPECT_FALSE(rt.isVisible(E::qaBlurb, true, noonRuleEngineTest));
  // A running flash wins over a hidden state. At second 9 the timer shows, and at second 10 the
  // flash is over and the hidden state counts again.
  rt.flashes[E::timer] = at(10);
  rt.visibility[E::timer] = false;
  EXPECT_TRUE(rt.isVisible(E::timer, true, at(9)));
  EXPECT_FALSE(rt.isVisible(E::timer, true, at(10)));
  // The blurb is bound to its own end time. Switched on, it still disappears at second 8; switched
  // off, it stays hidden while running; with no entry, it shows even against a default of false.
  rt.blurb = StageBlurb{std::nullopt, noonRuleEngineTest, at(8)};
  rt.visibility[E::qaBlurb] = true;
  EXPECT_TRUE(rt.isVisible(E::qaBlurb, false, at(7)));
  EXPECT_FALSE(rt.isVisible(E::qaBlurb, true, at(8)));
  rt.visibility[E::qaBlurb] = false;
  EXPECT_FALSE(rt.isVisible(E::qaBlurb, true, at(7)));
  rt.visibility.erase(E::qaBlurb);
  EXPECT_TRUE(rt.isVisible(E::qaBlurb, false, at(7)));
  rt.blurb.reset();
  // A flash cannot stand in for a blurb, so without one there is nothing to show.
  rt.flashes[E::qaBlurb] = at(100);
  EXPECT_FALSE(rt.isVisible(E::qaBlurb, true, noonRuleEngineTest));
  rt.visibility[E::captions] = true;
  EXPECT_TRUE(rt.isVisible(E::captions, false, noonRuleEngineTest));
  StageRuntime other = rt;
  // Equality covers the remembered values too, not just what is visible, so comparing two runtimes
  // also reveals a change in trigger memory.
  other.lastVotes = 1;
  EXPECT_NE(other, rt);
}

}  // namespace
}  // namespace qv
