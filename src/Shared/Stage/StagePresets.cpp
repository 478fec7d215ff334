/*
 * Builds the cue presets afresh on each call, each one a bundle of rules with a title and a detail
 * text. Rules are made by `rule` and stamped with their preset's id by `preset`. Two layout
 * presets are added only when the caller has a layout id for them. The numbers in the texts are
 * typed by hand, so a changed duration must be changed in the texts too.
 */
#include "Shared/Stage/StagePresets.h"

namespace qv::StagePresets {

namespace {

using T = RuleTrigger;
using C = RuleCondition;
using A = RuleAction;
using E = StageElement;

StageRule rule(std::string name, RuleTrigger trigger, std::vector<RuleAction> actions,
               std::optional<RuleCondition> condition = std::nullopt) {
  StageRule r;
  r.id = Uuid::random();
  r.name = std::move(name);
  r.enabled = true;
  r.trigger = std::move(trigger);
  r.condition = std::move(condition);
  r.actions = std::move(actions);
  return r;
}

Preset preset(std::string id, std::string title, std::string detail, bool enabled, std::vector<StageRule> rules) {
  // Each rule takes its copy of the id here, before the next line moves the id away.
  for (auto& r : rules) r.preset = id;
  return Preset{std::move(id), std::move(title), std::move(detail), enabled, std::move(rules)};
}

}  // namespace

std::vector<Preset> all(const std::optional<Uuid>& qaFocus, const std::optional<Uuid>& poll) {
  std::vector<Preset> presets;
  presets.push_back(preset("blurb-new", "Show new questions", "A blurb pops up for 8 s when a question arrives.", true,
                           {rule("New question blurb", T::QuestionNew{}, {A::ShowBlurb{8.0}})}));
  presets.push_back(preset("blurb-pinned", "Pinned question on stage",
                           "Pinning a question shows it for 15 s and opens the rail.", true,
                           {rule("Pinned question", T::QuestionPinned{}, {A::ShowBlurb{15.0}, A::Show{E::qaRail}})}));
  presets.push_back(preset("qr-end", "Join QR on the last slide",
                           "The join code appears when you reach the last slide.", true,
                           {rule("QR at the end", T::LastSlide{}, {A::Show{E::joinQR}})}));
  // Two rules work as a pair: one hides the captions on opening, the other shows them again on
  // closing. Both share the preset id, so they can be switched together.
  presets.push_back(preset("captions-poll", "Hide captions during polls", "Keeps the stage calm while people vote.",
                           false,
                           {rule("Poll hides captions", T::PollOpened{}, {A::Hide{E::captions}}),
                            rule("Captions back after poll", T::PollClosed{}, {A::Show{E::captions}})}));
  // Trigger and flash both count in seconds: 120 left in the section starts a flash of 120.0 s,
  // which spans the rest of it.
  presets.push_back(preset("timer-2min", "Public timer for the last 2 minutes",
                           "Flashes the timer when 2 minutes remain in a section.", false,
                           {rule("2 minutes left", T::TimeRemainingBelow{120}, {A::Flash{E::timer, 120.0}})}));
  // The rule only hides the code, once 600 s (10 min) have passed since going live. Bringing it
  // back is not a rule of this preset.
  presets.push_back(preset("qr-10min", "QR: first 10 min, then on demand",
                           "The join QR shows for the first 10 minutes after going live, then hides. Q (or the QR "
                           "chip) brings it back.",
                           true, {rule("QR hides after 10 min", T::LiveElapsedAtLeast{600}, {A::Hide{E::joinQR}})}));
  // Moves to the qa scene, which is the scene the "end-after-qa" rules look for.
  presets.push_back(preset("qa-after-slides", "Q&A scene after the last slide",
                           "Next on the last slide shows the full-screen Q&A wall and starts the Q&A countdown.", true,
                           {rule("End of slides \u2192 Q&A", T::NextPressed{StageScene::slides},
                                 {A::ShowScene{StageScene::qa}, A::StartQASegment{}})}));
  // The second rule needs its scene condition: a Q&A segment can close while the slides are
  // showing, and that must not bring up the end screen.
  presets.push_back(preset("end-after-qa", "End screen after Q&A",
                           "Next on the Q&A wall, or closing the Q&A segment, shows the end screen.", true,
                           {rule("Next on Q&A \u2192 End", T::NextPressed{StageScene::qa}, {A::ShowScene{StageScene::end}}),
                            rule("Q&A closes \u2192 End", T::QaSegmentClosed{}, {A::ShowScene{StageScene::end}},
                                 C::SceneIs{StageScene::qa})}));
  // SwitchLayout carries a concrete layout id, so without one the whole preset is left out.
  if (qaFocus) {
    presets.push_back(preset("qa-layout", "Q&A segment layout",
                             "Opening the Q&A segment switches to Q&A focus; closing it goes back.", true,
                             {rule("Q&A opens", T::QaSegmentOpened{}, {A::SwitchLayout{*qaFocus}}),
                              rule("Q&A closes", T::QaSegmentClosed{}, {A::RestoreLayout{}})}));
  }
  // Changing slides restores the layout only when no poll is on; during a running poll the poll
  // layout stays.
  if (poll) {
    presets.push_back(preset("poll-layout", "Poll focus",
                             "Opening a poll switches to Poll focus; the next slide goes back.", true,
                             {rule("Poll opens", T::PollOpened{}, {A::SwitchLayout{*poll}}),
                              rule("Slides win", T::SlideChanged{}, {A::RestoreLayout{}}, C::Poll{false})}));
  }
  return presets;
}

}  // namespace qv::StagePresets
