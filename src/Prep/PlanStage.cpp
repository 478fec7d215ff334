/*
 * Turns a plan into edits on a show that the caller owns. configure drives the rest: deck first,
 * then template layout, style and overlays, then scenes and cues, and last the timer sections and
 * polls. The order matters where one step reads what an earlier one wrote: presets look up
 * layouts, and caption languages go into the zones of the layouts present by then. Small mappers
 * turn plan words into show types and give nullopt or a default for words they don't know.
 * Sections, polls, end links and the plan's own cue rules are replaced rather than added to, so
 * applying a plan twice leaves no duplicates.
 */
#include "Prep/PlanStage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Prep/PlanVocabulary.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/Stage/StagePresets.h"
#include "Shared/Stage/StageTemplates.h"

namespace qv::PlanStage {

namespace {

// Marks the rules that came from a plan. applyCues finds its earlier rules by this start of the
// name, so with another text it would no longer replace the ones already stored in shows.
constexpr const char* cuePrefix = "Plan cue: ";

// Minutes as whole seconds; a value too large for them is held at the largest.
std::int64_t seconds(double minutes) {
  // Rounds to the nearest second: 2.5 minutes give 150, and 1.51 give 90.6 and so 91. The bound
  // 9.2e18 lies just under 2^63, so the cast gets a value that fits; casting one outside the range
  // would be undefined.
  const double s = std::round(minutes * 60.0);
  if (!std::isfinite(s) || s >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (s <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(s);
}

// The plan's scene words are the scenes' own raw texts.
std::optional<StageScene> scene(const std::optional<std::string>& name) {
  return name ? fromRawText<StageScene>(*name) : std::nullopt;
}

// An unknown or absent word gives nullopt, which makes action() drop that one action.
std::optional<StageElement> element(const std::optional<std::string>& word) {
  if (!word) return std::nullopt;
  if (*word == "join_qr") return StageElement::joinQR;
  if (*word == "captions") return StageElement::captions;
  if (*word == "qa_rail") return StageElement::qaRail;
  if (*word == "poll") return StageElement::poll;
  if (*word == "brand_strip") return StageElement::brandStrip;
  if (*word == "timer") return StageElement::timer;
  return std::nullopt;
}

std::optional<RuleAction> action(const TalkPlan::CueAction& a) {
  // Tested first because a scene action carries no element, and the lookup below would turn it
  // away.
  if (a.kind == "show_scene") {
    if (const auto s = scene(a.scene)) return RuleAction(RuleAction::ShowScene{*s});
    return std::nullopt;
  }
  const auto e = element(a.element);
  if (!e) return std::nullopt;
  if (a.kind == "show") return RuleAction(RuleAction::Show{*e});
  if (a.kind == "hide") return RuleAction(RuleAction::Hide{*e});
  if (a.kind == "flash") return RuleAction(RuleAction::Flash{*e, a.seconds.value_or(10)});
  return std::nullopt;
}

// An absent kind equals none of these words, so a link without one becomes custom, just as an
// unknown word does.
EndLink::Kind linkKind(const std::optional<std::string>& kind) {
  if (kind == "whatsapp") return EndLink::Kind::whatsapp;
  if (kind == "newsletter") return EndLink::Kind::newsletter;
  if (kind == "website") return EndLink::Kind::website;
  if (kind == "social") return EndLink::Kind::social;
  return EndLink::Kind::custom;
}

PollKind pollKind(const std::string& kind) {
  if (kind == "multi") return PollKind::multi;
  if (kind == "scale") return PollKind::scale;
  if (kind == "wordcloud") return PollKind::wordcloud;
  return PollKind::single;
}

}  // namespace

std::optional<Uuid> layoutID(const StageShow& show, const std::string& templateID) {
  for (const auto& l : show.layouts)
    if (l.templateKey == templateID && l.purpose == StagePurpose::projector) return l.id;
  return std::nullopt;
}

// Switches every rule of one preset on or off, first adding the preset's rules if the show has
// none of them. An ID that no preset has changes nothing. The focus layouts are looked up just
// when rules are added; rules already there aren't built again.
void setPreset(StageShow& show, const std::string& presetID, bool on, std::optional<double> minutes) {
  const bool present =
      std::any_of(show.rules.begin(), show.rules.end(), [&](const StageRule& r) { return r.preset == presetID; });
  if (!present)
    for (auto& preset : StagePresets::all(layoutID(show, "qa-focus"), layoutID(show, "poll-focus")))
      if (preset.id == presetID) show.rules.insert(show.rules.end(), preset.rules.begin(), preset.rules.end());
  for (auto& r : show.rules) {
    if (r.preset != presetID) continue;
    r.enabled = on;
    // Minutes change just the rules triggered by time since going live, so 15 becomes 900 seconds
    // there; without minutes the stored time stays.
    if (minutes && std::holds_alternative<RuleTrigger::LiveElapsedAtLeast>(r.trigger.value))
      r.trigger.value = RuleTrigger::LiveElapsedAtLeast{seconds(*minutes)};
  }
}

void applyScenes(StageShow& show, const TalkPlan::ScenesPlan& s) {
  // Zero or less switches the preset off. No minutes are passed then, so its rule keeps the time
  // it had.
  if (s.qrFirstMinutes) {
    if (*s.qrFirstMinutes > 0) setPreset(show, "qr-10min", true, static_cast<double>(*s.qrFirstMinutes));
    else setPreset(show, "qr-10min", false, std::nullopt);
  }
  if (s.qaAfterSlides) setPreset(show, "qa-after-slides", *s.qaAfterSlides, std::nullopt);
  if (s.endAfterQa) setPreset(show, "end-after-qa", *s.endAfterQa, std::nullopt);
  if (s.joinHeadline) show.scenes.joinHeadline = *s.joinHeadline;
  if (s.qaTitle) show.scenes.qaTitle = *s.qaTitle;
  if (s.endScreen) {
    // An end screen in the plan switches to the designed mode even when all its fields are absent;
    // texts it leaves out keep the show's values.
    EndScreen& end = show.scenes.end;
    end.mode = EndScreen::Mode::designed;
    if (s.endScreen->title) end.title = *s.endScreen->title;
    if (s.endScreen->subtitle) end.subtitle = *s.endScreen->subtitle;
    if (s.endScreen->inRecap) end.inRecap = *s.endScreen->inRecap;
    if (s.endScreen->links) {
      // The list replaces the show's links as a whole: an empty list removes them, an absent one
      // keeps them.
      end.links.clear();
      for (const auto& l : *s.endScreen->links) {
        EndLink link;
        link.kind = linkKind(l.kind);
        link.label = l.label.value_or("");
        link.url = l.url;
        link.qr = l.qr.value_or(true);
        end.links.push_back(std::move(link));
      }
    }
  }
}

// Gives nullopt for an unknown kind or when a value the kind needs is absent, and applyCues then
// skips the whole cue. Segments and slides count from 1 in the plan and from 0 in the show, so
// slide 3 becomes index 2.
std::optional<RuleTrigger> trigger(const TalkPlan::CueWhen& w) {
  if (w.kind == "minutes_since_live") {
    if (!w.minutes) return std::nullopt;
    return RuleTrigger{RuleTrigger::LiveElapsedAtLeast{seconds(*w.minutes)}};
  }
  if (w.kind == "minutes_into_segment") {
    if (!w.minutes) return std::nullopt;
    // An absent segment is passed on as empty, not as index 0, which would mean the first segment.
    std::optional<std::int64_t> segment;
    if (w.segment) segment = static_cast<std::int64_t>(*w.segment) - 1;
    return RuleTrigger{RuleTrigger::SegmentElapsedAtLeast{seconds(*w.minutes), segment}};
  }
  if (w.kind == "next_after_last_slide") return RuleTrigger{RuleTrigger::NextPressed{StageScene::slides}};
  if (w.kind == "next_on_scene") {
    if (const auto s = scene(w.scene)) return RuleTrigger{RuleTrigger::NextPressed{*s}};
    return std::nullopt;
  }
  if (w.kind == "qa_closed") return RuleTrigger{RuleTrigger::QaSegmentClosed{}};
  if (w.kind == "slide_reached") {
    if (!w.slide) return std::nullopt;
    return RuleTrigger{RuleTrigger::SlideReached{static_cast<std::int64_t>(*w.slide) - 1}};
  }
  if (w.kind == "last_slide") return RuleTrigger{RuleTrigger::LastSlide{}};
  return std::nullopt;
}

void applyCues(StageShow& show, const std::vector<TalkPlan::CuePlan>& cues) {
  // Earlier plan rules go first, so a plan applied again doesn't double its cues, and an empty cue
  // list clears them. Rules whose names lack the prefix are kept.
  erase_if(show.rules, [](const StageRule& r) { return r.name.starts_with(cuePrefix); });
  for (const auto& cue : cues) {
    const auto t = trigger(cue.when);
    if (!t) continue;
    StageRule rule;
    rule.trigger = *t;
    for (const auto& a : cue.then)
      if (auto mapped = action(a)) rule.actions.push_back(std::move(*mapped));
    // Actions that don't map are dropped one by one; a cue left with none would do nothing and is
    // skipped.
    if (rule.actions.empty()) continue;
    // An absent or blank name falls back to the rule's own sentence, asked for once the trigger
    // and actions are in place.
    const std::string name = cue.name ? trimmedWhitespaceAndNewlines(*cue.name) : std::string();
    rule.name = cuePrefix + (name.empty() ? rule.sentence() : name);
    show.rules.push_back(std::move(rule));
  }
}

void configure(StageShow& show, const TalkPlan& plan, const std::optional<Uuid>& deckID) {
  // The old path is cleared along with the new ID, so the show doesn't go on naming a previous
  // deck's file.
  if (deckID) {
    show.deckID = *deckID;
    show.deckPath.reset();
  }
  if (plan.stage) {
    const auto& s = *plan.stage;
    if (s.template_) {
      // A stream-only template never makes a projector layout; it is passed over.
      const bool projector = std::find(PlanVocabulary::stageTemplates().begin(), PlanVocabulary::stageTemplates().end(),
                                       *s.template_) != PlanVocabulary::stageTemplates().end();
      if (projector) {
        // A projector layout already made from this template is reused, which keeps changes made
        // to it. This comes before applyScenes so that presets added there can find a layout added
        // here.
        if (!layoutID(show, *s.template_)) {
          const SafeArea safe{0.05, 0.05, 0.05, 0.05};
          show.layouts.push_back(StageTemplates::make(*s.template_, 16.0 / 9.0, safe));
        }
        show.defaultLayoutID = layoutID(show, *s.template_);
      }
    }
    if (s.style)
      if (const auto look = PlanVocabulary::stageLook(s.style)) show.look = *look;
    if (s.publicTimer) show.publicTimer = *s.publicTimer;
    if (s.liveTally) show.overlays.liveTally = *s.liveTally;
    if (s.lowerThird) show.overlays.lowerThird = *s.lowerThird;
    if (s.seriesName) show.branding.seriesName = *s.seriesName;
    if (s.scenes) applyScenes(show, *s.scenes);
    if (s.cues) applyCues(show, *s.cues);
    if (s.captionAlsoLanguages) {
      std::vector<std::string> langs;
      for (const auto& l : *s.captionAlsoLanguages) langs.push_back(Lang::norm(l));
      for (auto& layout : show.layouts)
        for (auto& zone : layout.zones)
          if (zone.element == StageElement::captions) zone.style.alsoLanguages = langs;
    }
  }
  if (plan.timer && plan.timer->segments) {
    show.sections.clear();
    // Q&A isn't a section: the first qa segment's minutes go to qaMinutes and later ones are
    // ignored. Talk 20, break 5, qa 10 gives two sections and qaMinutes 10; with no qa segment the
    // show's value stays.
    std::optional<double> qa;
    for (const auto& seg : *plan.timer->segments) {
      if (seg.kind == "qa") {
        if (!qa) qa = seg.minutes;
        continue;
      }
      show.sections.emplace_back(seg.name, seg.minutes);
    }
    if (qa) show.qaMinutes = *qa;
  }
  if (plan.polls) {
    show.polls.clear();
    for (const auto& p : *plan.polls) {
      ShowPoll poll;
      poll.kind = pollKind(p.kind);
      poll.question = p.question;
      poll.options = p.options.value_or(std::vector<std::string>{});
      if (p.maxChoices) poll.maxChoices = *p.maxChoices;
      poll.duration = p.autoCloseSeconds.value_or(0);
      if (p.slide) poll.slide = static_cast<std::int64_t>(*p.slide) - 1;
      show.polls.push_back(std::move(poll));
    }
  }
}

}  // namespace qv::PlanStage
