/*
 * Checks how a talk plan is applied to a stage show. Each test starts from a fresh show, fills in
 * part of a plan and calls configure, or one of the narrower steps for scenes and cues, then looks
 * at the show, which is changed in place. Fields the plan leaves out must not disturb the show,
 * and values it can't use are passed over without an error. Several tests apply a second plan to
 * the same show, since repeating the step must not pile up rules.
 */
#include <gtest/gtest.h>

#include "Prep/PlanStage.h"
#include "Shared/Stage/StageTemplates.h"

namespace qv {
namespace {

StageShow newShow() { return StageTemplates::newShow("Talk", 16.0 / 9.0, instantFromSecondsSince1970(1'780'000'000)); }

// The pointer leads into show.rules, so it must be looked up again after any call that may add or
// remove rules.
const StageRule* preset(const StageShow& show, const std::string& id) {
  for (const auto& r : show.rules)
    if (r.preset == id) return &r;
  return nullptr;
}

TEST(PlanStage, AnEmptyPlanLeavesTheShowAlone) {
  StageShow show = newShow();
  const StageShow before = show;
  TalkPlan plan;
  // A section that is present but has no values counts as nothing to apply.
  plan.talk = TalkPlan::Talk{};
  PlanStage::configure(show, plan, std::nullopt);
  EXPECT_EQ(show, before);
}

TEST(PlanStage, StageSettings) {
  StageShow show = newShow();
  // Choosing qa-focus must select a layout the show already has, so the count stays the same.
  const auto layouts = show.layouts.size();
  TalkPlan plan;
  plan.stage = TalkPlan::StagePlan{};
  plan.stage->template_ = "qa-focus";
  plan.stage->style = "editorial";
  plan.stage->lowerThird = true;
  // Given in lower case with underscores, and expected as zh-Hant-TW in every captions zone of
  // every layout.
  plan.stage->captionAlsoLanguages = std::vector<std::string>{"zh_hant_tw"};
  PlanStage::configure(show, plan, Uuid::random());
  EXPECT_EQ(show.layouts.size(), layouts);
  EXPECT_EQ(show.defaultLayoutID, PlanStage::layoutID(show, "qa-focus"));
  EXPECT_EQ(show.look, StageLook::paper);
  EXPECT_TRUE(show.overlays.lowerThird);
  EXPECT_TRUE(show.deckID);
  for (const auto& l : show.layouts)
    for (const auto& z : l.zones)
      if (z.element == StageElement::captions) {
        EXPECT_EQ(z.style.alsoLanguages, std::vector<std::string>{"zh-Hant-TW"});
      }

  plan.stage->style = "Signal";  // wrong case: the look stays
  plan.stage->template_ = "pip-camera";  // stream only: passed over
  const auto defaultBefore = show.defaultLayoutID;
  PlanStage::configure(show, plan, std::nullopt);
  EXPECT_EQ(show.look, StageLook::paper);
  EXPECT_EQ(show.layouts.size(), layouts);
  EXPECT_EQ(show.defaultLayoutID, defaultBefore);
}

TEST(PlanStage, ScenesAndPresets) {
  StageShow show = newShow();
  // With no rules left, applyScenes has to add the preset itself.
  show.rules.clear();
  TalkPlan::ScenesPlan scenes;
  // 5 minutes become 300 seconds; the preset keeps its id whatever the time.
  scenes.qrFirstMinutes = 5;
  PlanStage::applyScenes(show, scenes);
  const StageRule* qr = preset(show, "qr-10min");
  ASSERT_TRUE(qr);
  EXPECT_TRUE(qr->enabled);
  EXPECT_EQ(std::get<RuleTrigger::LiveElapsedAtLeast>(qr->trigger.value).seconds, 300);
  const auto count = show.rules.size();
  // Zero turns the rule off but leaves its 300 seconds in place.
  scenes.qrFirstMinutes = 0;
  PlanStage::applyScenes(show, scenes);
  EXPECT_EQ(show.rules.size(), count);  // never added twice
  EXPECT_FALSE(preset(show, "qr-10min")->enabled);
  EXPECT_EQ(std::get<RuleTrigger::LiveElapsedAtLeast>(preset(show, "qr-10min")->trigger.value).seconds, 300);

  TalkPlan::ScenesPlan end;
  end.endScreen = TalkPlan::EndScreenPlan{};
  // The first link has an unknown kind and no qr value: it becomes custom with the code shown.
  // Only an explicit false hides it.
  end.endScreen->links = std::vector<TalkPlan::LinkPlan>{{std::string("forum"), std::nullopt, "https://a.example", {}},
                                                         {std::nullopt, std::string("Site"), "https://b.example", false}};
  PlanStage::applyScenes(show, end);
  ASSERT_EQ(show.scenes.end.links.size(), 2u);
  EXPECT_EQ(show.scenes.end.links[0].kind, EndLink::Kind::custom);
  EXPECT_TRUE(show.scenes.end.links[0].qr);
  EXPECT_FALSE(show.scenes.end.links[1].qr);
}

TEST(PlanStage, TimerAndPolls) {
  StageShow show = newShow();
  TalkPlan plan;
  plan.timer = TalkPlan::TimerPlan{};
  // Segments of kind qa don't become sections. The first one sets the question time, so the result
  // is 10, not 4 or the sum 14.
  plan.timer->segments = std::vector<TalkPlan::Segment>{
      {"Intro", 5, "talk"}, {"Questions", 10, "qa"}, {"Outro", 3, std::nullopt}, {"More", 4, "qa"}};
  // An unknown kind falls back to single, slide 1 is stored as index 0, and a missing closing time
  // becomes 0.
  plan.polls = std::vector<TalkPlan::PollPlan>{{"quiz", "Q?", std::nullopt, std::nullopt, std::nullopt, 1}};
  PlanStage::configure(show, plan, std::nullopt);
  ASSERT_EQ(show.sections.size(), 2u);
  EXPECT_EQ(show.sections[0].name, "Intro");
  EXPECT_EQ(show.sections[1].name, "Outro");
  EXPECT_EQ(show.qaMinutes, 10);
  ASSERT_EQ(show.polls.size(), 1u);
  EXPECT_EQ(show.polls[0].kind, PollKind::single);
  EXPECT_EQ(show.polls[0].slide, 0);
  EXPECT_EQ(show.polls[0].duration, 0);
}

TEST(PlanStage, Cues) {
  using When = TalkPlan::CueWhen;
  struct Case {
    When when;
    std::optional<RuleTrigger> expected;
  };
  // Minutes become whole seconds: 2.5 gives 150, 0.0083 (0.498 s) gives 0, and 1e300 stops at the
  // largest 64-bit value instead of overflowing. Segments and slides count from 1 in the plan and
  // from 0 in the trigger. A missing minute value, unknown scene or unknown kind gives no trigger.
  const std::vector<Case> cases = {
      {{"minutes_since_live", 2.5, {}, {}, {}}, RuleTrigger::LiveElapsedAtLeast{150}},
      {{"minutes_since_live", 0.0083, {}, {}, {}}, RuleTrigger::LiveElapsedAtLeast{0}},
      {{"minutes_since_live", 1e300, {}, {}, {}}, RuleTrigger::LiveElapsedAtLeast{std::numeric_limits<std::int64_t>::max()}},
      {{"minutes_since_live", {}, {}, {}, {}}, std::nullopt},
      {{"minutes_into_segment", 1, 2, {}, {}}, RuleTrigger::SegmentElapsedAtLeast{60, 1}},
      {{"next_on_scene", {}, {}, std::string("qa"), {}}, RuleTrigger::NextPressed{StageScene::qa}},
      {{"next_on_scene", {}, {}, std::string("lobby"), {}}, std::nullopt},
      {{"slide_reached", {}, {}, {}, 3}, RuleTrigger::SlideReached{2}},
      {{"last_slide", {}, {}, {}, {}}, RuleTrigger::LastSlide{}},
      {{"whenever", {}, {}, {}, {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when.kind);
    EXPECT_EQ(PlanStage::trigger(c.when), c.expected);
  }

  StageShow show = newShow();
  StageRule manual;
  // The name prefix alone marks a rule as coming from a plan, so this one is replaced along with
  // the rest.
  manual.name = "Plan cue: by hand";
  manual.trigger = RuleTrigger::LastSlide{};
  manual.actions = {RuleAction::ShowScene{StageScene::end}};
  show.rules.push_back(manual);
  const auto before = show.rules.size();
  using Action = TalkPlan::CueAction;
  std::vector<TalkPlan::CuePlan> cues = {
      {std::string("  Wrap up \n"), {"last_slide", {}, {}, {}, {}}, {Action{"flash", {}, std::string("timer"), {}}}},
      {std::nullopt, {"qa_closed", {}, {}, {}, {}}, {Action{"show_scene", std::string("end"), {}, {}}}},
      {std::string("camera"), {"last_slide", {}, {}, {}, {}}, {Action{"show", {}, std::string("camera"), {}}}},
  };
  PlanStage::applyCues(show, cues);
  // The manual rule goes and two of three cues arrive; the camera cue is left out.
  ASSERT_EQ(show.rules.size(), before - 1 + 2);
  const StageRule& wrap = show.rules[show.rules.size() - 2];
  EXPECT_EQ(wrap.name, "Plan cue: Wrap up");
  // The plan gave no seconds for the flash, so it gets 10.
  EXPECT_EQ(std::get<RuleAction::Flash>(wrap.actions[0].value).seconds, 10);
  const StageRule& unnamed = show.rules.back();
  EXPECT_EQ(unnamed.name, "Plan cue: " + unnamed.sentence());
  // An empty list still clears the earlier plan cues, and leaves the show's other rules.
  PlanStage::applyCues(show, {});
  EXPECT_EQ(show.rules.size(), before - 1);
}

}  // namespace
}  // namespace qv
