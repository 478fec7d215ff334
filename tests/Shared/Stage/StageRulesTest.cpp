/*
 * Pins the wording, JSON form and equality of stage rules, from single triggers, conditions and
 * actions up to whole rules and the preset catalogue. Table cases build a value, compare its
 * label, then pass it to expectRoundTrip, which encodes it, checks the shape and decodes it again.
 * The same labels reappear inside rule and preset sentences, so rewording one label can break
 * tests further down as well. Reading is strict here: malformed payloads must throw
 * json::DecodingError instead of falling back to a default.
 */
#include "Shared/Stage/StagePresets.h"
#include "Shared/Stage/StageRules.h"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

using json::Json;
using T = RuleTrigger;
using C = RuleCondition;
using A = RuleAction;
using E = StageElement;

// Fits a type whose JSON is an object with its kind() as the one key, such as
// {"unansweredAtLeast":{"count":5}}. A failed ASSERT returns from this helper only, so the
// caller's loop goes on with its next case. The size check also guards begin(), which needs a
// non-empty object.
template <class V>
void expectRoundTrip(const V& v) {
  Json j = json::encode(v);
  ASSERT_TRUE(j.is_object());
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j.begin().key(), v.kind());
  EXPECT_EQ(json::decodeAs<V>(j), v) << j.dump();
}

TEST(RuleTriggerTest, LabelsKindsAndRoundTrips) {
  struct Case {
    RuleTrigger trigger;
    std::string label;
  };
  // Slide and section indexes count from zero but are shown from one, so SlideReached{0} reads
  // "slide 1" and SectionReached{2} reads "section 3". The largest int64 index must show as
  // 9223372036854775808, so adding the one must not overflow a signed integer. Clock times are
  // minutes after midnight: 545 is 9 * 60 + 5, shown as 09:05, while 1500 shows as 25:00 without
  // wrapping into the next day.
  const std::vector<Case> cases{
      {T::QuestionNew{}, "a new question arrives"},
      {T::QuestionPinned{}, "a question is pinned"},
      {T::UnansweredAtLeast{5}, "5+ questions are unanswered"},
      {T::QaSegmentOpened{}, "the Q&A segment opens"},
      {T::QaSegmentClosed{}, "the Q&A segment closes"},
      {T::SlideChanged{}, "the slide changes"},
      {T::SlideReached{0}, "slide 1 is reached"},
      {T::SlideReached{std::numeric_limits<std::int64_t>::max()}, "slide 9223372036854775808 is reached"},
      {T::SectionReached{2}, "section 3 starts"},
      {T::LastSlide{}, "the last slide is reached"},
      {T::PollOpened{}, "a poll opens"},
      {T::PollClosed{}, "a poll closes"},
      {T::PollVotesAtLeast{-3}, "a poll reaches -3 votes"},
      {T::TimeRemainingBelow{120}, "2 min remain in the section"},
      {T::ElapsedAtLeast{90}, "1 min 30 s of the talk have passed"},
      {T::ClockTime{545}, "it is 09:05"},
      {T::ClockTime{0}, "it is 00:00"},
      {T::ClockTime{1500}, "it is 25:00"},
      {T::LiveElapsedAtLeast{3605}, "60 min 5 s have passed since going live"},
      {T::SegmentElapsedAtLeast{90, std::nullopt}, "1 min 30 s into a segment"},
      {T::SegmentElapsedAtLeast{300, 0}, "5 min into section 1"},
      {T::NextPressed{StageScene::slides}, "the presenter presses Next after the last slide"},
      {T::NextPressed{StageScene::join}, "the presenter presses Next on the Join QR scene"},
      {T::NextPressed{StageScene::qa}, "the presenter presses Next on the Q&A scene"},
  };
  for (const auto& c : cases) {
    // Names the case in failures raised inside expectRoundTrip, where the reported source line is
    // the same for every case.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.trigger.label(), c.label);
    expectRoundTrip(c.trigger);
  }
  EXPECT_EQ(RuleTrigger(T::SlideReached{7}).kind(), "slideReached");
  // A duration splits into minutes and leftover seconds, drops a part that is zero and has no hour
  // unit: 61 gives "1 min 1 s" and 3600 gives "60 min". Zero itself still gives "0 s", and -30
  // keeps its sign.
  for (auto [s, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "0 s"}, {59, "59 s"}, {60, "1 min"}, {61, "1 min 1 s"}, {3600, "60 min"}, {-30, "-30 s"}, {45, "45 s"}}) {
    EXPECT_EQ(RuleTrigger::duration(s), text);
  }
  // Segment 0 is the first section, while nullopt means whichever segment is running, so the two
  // must not compare equal.
  EXPECT_NE(RuleTrigger(T::SegmentElapsedAtLeast{60, 0}), RuleTrigger(T::SegmentElapsedAtLeast{60, std::nullopt}));
  EXPECT_EQ(std::hash<RuleTrigger>{}(T::UnansweredAtLeast{4}), std::hash<RuleTrigger>{}(T::UnansweredAtLeast{4}));
}

TEST(RuleTriggerTest, OneKeyForm) {
  EXPECT_EQ(json::decodeAs<RuleTrigger>(json::parse(R"({"questionNew":{}})")), RuleTrigger(T::QuestionNew{}));
  // Unknown keys are ignored both beside the kind key and inside its payload, so extra data does
  // not stop a trigger from being read.
  EXPECT_EQ(json::decodeAs<RuleTrigger>(json::parse(R"({"questionNew":{},"note":1})")), RuleTrigger(T::QuestionNew{}));
  EXPECT_EQ(json::decodeAs<RuleTrigger>(json::parse(R"({"questionNew":{"x":1}})")), RuleTrigger(T::QuestionNew{}));
  // Only recognised kind keys count towards the required one. The first two texts hold none, since
  // "note" is no trigger, and the third holds two.
  for (const char* text : {"{}", R"({"note":{}})", R"({"questionNew":{},"lastSlide":{}})"}) {
    SCOPED_TRACE(text);
    try {
      json::decodeAs<RuleTrigger>(json::parse(text));
      // Without this line a decode that succeeds would leave the try block quietly and the test
      // would pass.
      ADD_FAILURE() << "read";
    } catch (const json::DecodingError& e) {
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
      // The message is reachable both through the standard what() and through problem(), and both
      // must carry the same text.
      EXPECT_EQ(e.problem(), "Invalid number of keys found, expected one.");
    }
  }
  // Each text breaks one payload rule: a trigger without parameters still needs an object, a
  // required count may not be missing, fractional, quoted or beyond the int64 range, a scene is
  // given by its stored name and not its label, and the outer value must be an object.
  for (const char* text : {R"({"questionNew":true})", R"({"unansweredAtLeast":{}})",
                           R"({"unansweredAtLeast":{"count":1.5}})", R"({"unansweredAtLeast":{"count":"1"}})",
                           R"({"unansweredAtLeast":{"count":1e30}})", R"({"nextPressed":{"scene":"Q&A"}})", "[]"}) {
    EXPECT_THROW(json::decodeAs<RuleTrigger>(json::parse(text)), json::DecodingError) << text;
  }
  // A null optional reads the same as a missing one, and writing leaves the key out, so null does
  // not survive a read and write.
  auto noSegment = json::decodeAs<RuleTrigger>(json::parse(R"({"segmentElapsedAtLeast":{"seconds":60,"segment":null}})"));
  EXPECT_EQ(noSegment, RuleTrigger(T::SegmentElapsedAtLeast{60, std::nullopt}));
  EXPECT_EQ(json::encode(noSegment), json::parse(R"({"segmentElapsedAtLeast":{"seconds":60}})"));
  EXPECT_EQ(json::encode(RuleTrigger(T::NextPressed{StageScene::qa})), json::parse(R"({"nextPressed":{"scene":"qa"}})"));
}

TEST(RuleConditionTest, LabelsAndForms) {
  struct Case {
    RuleCondition condition;
    std::string label;
  };
  const std::vector<Case> cases{
      {C::QaSegment{true}, "the Q&A segment is open"},
      {C::QaSegment{false}, "the Q&A segment is closed"},
      {C::LayoutIs{Uuid::random()}, "a specific layout is showing"},
      {C::SlideBetween{2, 4}, "the slide is 3\u20135"},
      {C::SlideBetween{0, 0}, "the slide is 1\u20131"},
      {C::SlideBetween{4, 1}, "the slide is 5\u20132"},
      {C::Poll{true}, "a poll is on"},
      {C::Poll{false}, "no poll is on"},
      {C::ElementVisible{E::timer, true}, "Public timer is visible"},
      {C::ElementVisible{E::qaRail, false}, "Q&A rail is hidden"},
      {C::SceneIs{StageScene::join}, "the Join QR scene shows"},
      {C::LiveElapsedBetween{300, std::nullopt}, "5 min have passed since going live"},
      {C::LiveElapsedBetween{300, 600}, "it is 5 min\u201310 min after going live"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.condition.label(), c.label);
    expectRoundTrip(c.condition);
  }
  // The null upper bound becomes an open range and the unknown "x" is dropped, so the encoded form
  // below holds neither.
  auto open = json::decodeAs<RuleCondition>(json::parse(R"({"liveElapsedBetween":{"from":300,"to":null,"x":1}})"));
  EXPECT_EQ(open, RuleCondition(C::LiveElapsedBetween{300, std::nullopt}));
  EXPECT_FALSE(json::encode(open)["liveElapsedBetween"].contains("to"));
  EXPECT_NE(RuleCondition(C::ElementVisible{E::poll, true}), RuleCondition(C::ElementVisible{E::poll, false}));
  // An id that is not a UUID fails the read, and so does an elementVisible that names an element
  // without saying whether it should be visible. No default is assumed for either.
  EXPECT_THROW(json::decodeAs<RuleCondition>(json::parse(R"({"layoutIs":{"id":"nope"}})")), json::DecodingError);
  EXPECT_THROW(json::decodeAs<RuleCondition>(json::parse(R"({"elementVisible":{"element":"camera"}})")),
               json::DecodingError);
}

TEST(RuleActionTest, LabelsAndForms) {
  struct Case {
    RuleAction action;
    std::string label;
  };
  // Labels cut seconds towards zero instead of rounding: 2.9 shows as 2, 0.5 as 0 and -2.5 as -2.
  // The 1e30 case expects all digits of the nearest double, a value far outside int64, so the
  // label cannot go through an integer conversion. OpenPoll without an id means the next poll, and
  // with an id a particular one.
  const std::vector<Case> cases{
      {A::SwitchLayout{Uuid::random()}, "switch layout"},
      {A::RestoreLayout{}, "back to the slide layout"},
      {A::Show{E::joinQR}, "show Join QR"},
      {A::Hide{E::captions}, "hide Captions"},
      {A::Flash{E::poll, 20.0}, "show Poll results for 20 s"},
      {A::Flash{E::camera, 2.9}, "show Camera for 2 s"},
      {A::ShowBlurb{8.0}, "show the question for 8 s"},
      {A::ShowBlurb{0.5}, "show the question for 0 s"},
      {A::ShowBlurb{-2.5}, "show the question for -2 s"},
      {A::ShowBlurb{1e30}, "show the question for 1000000000000000019884624838656 s"},
      {A::OpenPoll{}, "open the next poll"},
      {A::OpenPoll{Uuid::random()}, "open a poll"},
      {A::PinTopQuestion{}, "pin the top question"},
      {A::StartQASegment{}, "start the Q&A segment"},
      {A::StartTimer{}, "start the timer"},
      {A::ShowScene{StageScene::end}, "show the full-screen End scene"},
      {A::ShowScene{StageScene::qa}, "show the full-screen Q&A scene"},
      {A::ShowScene{StageScene::slides}, "go back to the slides"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.action.label(), c.label);
    expectRoundTrip(c.action);
  }
  // Infinity and NaN are checked for their label only, outside the table. JSON has no literal for
  // them, and NaN is not equal to itself, so expectRoundTrip could not hold.
  EXPECT_EQ(RuleAction(A::ShowBlurb{std::numeric_limits<double>::infinity()}).label(), "show the question for inf s");
  EXPECT_EQ(RuleAction(A::ShowBlurb{std::nan("")}).label(), "show the question for nan s");
  EXPECT_EQ(json::encode(RuleAction(A::OpenPoll{})), json::parse(R"({"openPoll":{}})"));
  EXPECT_EQ(json::decodeAs<RuleAction>(json::parse(R"({"openPoll":{"id":null}})")), RuleAction(A::OpenPoll{}));
  EXPECT_EQ(json::decodeAs<RuleAction>(json::parse(R"({"startTimer":{"a":1}})")), RuleAction(A::StartTimer{}));
  // The cut to whole seconds belongs to the label; the stored value keeps its fraction.
  EXPECT_EQ(json::encode(RuleAction(A::Flash{E::camera, 2.9}))["flash"]["seconds"], 2.9);
  EXPECT_NE(RuleAction(A::Flash{E::poll, 1}), RuleAction(A::Flash{E::poll, 2}));
  // An action without parameters ignores extra keys in its payload, but the payload must still be
  // an object, so an array fails.
  EXPECT_THROW(json::decodeAs<RuleAction>(json::parse(R"({"restoreLayout":[]})")), json::DecodingError);
}

TEST(StageRuleTest, SentenceAndStrictReading) {
  StageRule rule;
  rule.trigger = T::QuestionNew{};
  // The sentence is put together from the trigger, an optional "if" part and the actions joined
  // with ", then ". With no actions the frame stays, which leaves the comma directly before the
  // full stop.
  EXPECT_EQ(rule.sentence(), "When a new question arrives, .");
  rule.actions = {A::ShowBlurb{8}};
  EXPECT_EQ(rule.sentence(), "When a new question arrives, show the question for 8 s.");
  rule.trigger = T::LastSlide{};
  rule.condition = C::Poll{false};
  rule.actions = {A::Show{E::joinQR}, A::StartTimer{}};
  EXPECT_EQ(rule.sentence(), "When the last slide is reached, if no poll is on, show Join QR, then start the timer.");
  EXPECT_EQ(json::decodeAs<StageRule>(json::encode(rule)), rule);

  Json stored = json::encode(rule);
  // A null preset reads as no preset, and the key is gone when the rule is written again.
  stored["preset"] = nullptr;
  auto read = json::decodeAs<StageRule>(stored);
  EXPECT_FALSE(read.preset);
  EXPECT_FALSE(json::encode(read).contains("preset"));
  // Unlike preset, enabled is required. Its absence fails the rule, and one such rule fails the
  // whole vector even though the rule before it is valid.
  stored.erase("enabled");
  EXPECT_THROW(json::decodeAs<StageRule>(stored), json::DecodingError);
  EXPECT_THROW(json::decodeAs<std::vector<StageRule>>(Json::array({json::encode(rule), stored})), json::DecodingError);
}

TEST(StagePresetsTest, CatalogueAndSentences) {
  // Called without layout ids, the catalogue leaves out the presets that switch to a layout. A Q&A
  // layout id and a poll layout id each add one entry at the end, Q&A first, which gives 8, 9 or
  // 10 presets and keeps the first eight positions stable.
  auto base = StagePresets::all();
  ASSERT_EQ(base.size(), 8u);
  EXPECT_EQ(base.front().id, "blurb-new");
  EXPECT_EQ(base.back().id, "end-after-qa");
  auto withPoll = StagePresets::all(std::nullopt, Uuid::random());
  ASSERT_EQ(withPoll.size(), 9u);
  EXPECT_EQ(withPoll.back().id, "poll-layout");
  Uuid qa = Uuid::random();
  auto both = StagePresets::all(qa, Uuid::random());
  ASSERT_EQ(both.size(), 10u);
  EXPECT_EQ(both[8].id, "qa-layout");
  EXPECT_EQ(both[8].rules[0].actions[0], RuleAction(A::SwitchLayout{qa}));

  auto again = StagePresets::all();
  for (std::size_t i = 0; i < base.size(); ++i) {
    EXPECT_EQ(base[i].title, again[i].title);
    EXPECT_EQ(base[i].enabledByDefault, again[i].enabledByDefault);
    // Each call makes new rule ids, so rules taken from two calls can be told apart although their
    // titles and defaults match.
    EXPECT_NE(base[i].rules[0].id, again[i].rules[0].id);
    for (const auto& r : base[i].rules) {
      // The rules say enabled even in a preset that is off by default. That default lives in
      // enabledByDefault, so code that turns presets into show rules has to carry it over, as the
      // new show test expects for "captions-poll" and "timer-2min".
      EXPECT_TRUE(r.enabled);
      EXPECT_EQ(r.preset, base[i].id);
    }
  }
  EXPECT_FALSE(base[3].enabledByDefault);
  EXPECT_FALSE(base[4].enabledByDefault);
  EXPECT_EQ(base[0].rules[0].sentence(), "When a new question arrives, show the question for 8 s.");
  EXPECT_EQ(base[4].rules[0].sentence(), "When 2 min remain in the section, show Public timer for 120 s.");
  EXPECT_EQ(base[6].rules[0].name, "End of slides \u2192 Q&A");
  EXPECT_EQ(base[7].rules[1].sentence(),
            "When the Q&A segment closes, if the Q&A scene shows, show the full-screen End scene.");
  EXPECT_EQ(json::encode(base[4].rules[0].actions[0])["flash"]["seconds"].get<double>(), 120.0);
}

}  // namespace
}  // namespace qv
