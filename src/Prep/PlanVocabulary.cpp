/*
 * Supplies the words a plan may use and translates some of them to and from application settings.
 * Each list is a static local built on its first call and returned by reference, so callers share
 * one copy that lasts for the rest of the program. Join modes translate both ways through a single
 * table, while stage looks go through two separate switches that have to be kept in step by hand.
 */
#include "Prep/PlanVocabulary.h"

#include "App/Config.h"
#include "Prep/PlanText.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Stage/StageTemplates.h"
#include "UI/Style/AppStyle.h"

namespace qv {

using Words = PlanVocabulary::Words;

namespace {

// The plan's word for each link mode, in the order they are offered.
constexpr json::EnumNames<LinkMode, 3> joinModeWords{{"public_link", "wifi_only", "custom_relay"}};

}  // namespace

std::string PlanVocabulary::joinMode(LinkMode mode) {
  // An empty word from the table falls back to the public link's word, so the caller gets a usable
  // mode even for a value the table doesn't name.
  const std::string_view word = joinModeWords[mode];
  return std::string(word.empty() ? joinModeWords[LinkMode::publicLink] : word);
}
const Words& PlanVocabulary::joinModes() {
  static const Words w(joinModeWords.names.begin(), joinModeWords.names.end());
  return w;
}
const Words& PlanVocabulary::segmentKinds() {
  static const Words w{"talk", "exercise", "break", "qa"};
  return w;
}
const Words& PlanVocabulary::stageTemplates() {
  static const Words w = [] {
    Words ids;
    for (const auto& t : StageTemplates::all()) {
      // Templates with another purpose are left out; a projector template added to the table shows
      // up here without a change.
      if (t.purpose == StagePurpose::projector) ids.emplace_back(t.id);
    }
    return ids;
  }();
  return w;
}
const Words& PlanVocabulary::styles() {
  static const Words w = [] {
    Words words;
    // Listed by hand: editorial is not offered, although stageLook has a case for it.
    for (auto id : {style::AppStyleID::native, style::AppStyleID::signal, style::AppStyleID::studio,
                    style::AppStyleID::aurora}) {
      words.emplace_back(style::rawValue(id));
    }
    return words;
  }();
  return w;
}
const Words& PlanVocabulary::linkKinds() {
  static const Words w{"whatsapp", "newsletter", "website", "social", "custom"};
  return w;
}
const Words& PlanVocabulary::cueWhenKinds() {
  static const Words w{"minutes_since_live", "minutes_into_segment", "next_after_last_slide", "next_on_scene",
                       "qa_closed",          "slide_reached",        "last_slide"};
  return w;
}
const Words& PlanVocabulary::cueNextScenes() {
  static const Words w{"join", "qa", "end"};
  return w;
}
const Words& PlanVocabulary::cueActionKinds() {
  static const Words w{"show_scene", "show", "hide", "flash"};
  return w;
}
const Words& PlanVocabulary::cueScenes() {
  static const Words w{"slides", "join", "qa", "end"};
  return w;
}
const Words& PlanVocabulary::cueElements() {
  static const Words w{"join_qr", "captions", "qa_rail", "poll", "brand_strip", "timer"};
  return w;
}
const Words& PlanVocabulary::pollKinds() {
  static const Words w{"single", "multi", "scale", "wordcloud"};
  return w;
}
const Words& PlanVocabulary::recapRelease() {
  static const Words w{"auto", "review"};
  return w;
}

// Classic and paper have no plan word and give nullopt. Glass gives "native", which stageLook
// turns back into glass.
std::optional<std::string> PlanVocabulary::style(StageLook look, style::AppStyleID app) {
  switch (look) {
    case StageLook::matchApp: return std::string(style::rawValue(style::migrated(app)));
    case StageLook::classic: return std::nullopt;
    case StageLook::studio: return "studio";
    case StageLook::glass: return "native";
    case StageLook::paper: return std::nullopt;
    case StageLook::signal: return "signal";
    case StageLook::aurora: return "aurora";
  }
  return std::nullopt;
}

std::string PlanVocabulary::kind(std::string_view sectionName) {
  const std::string name = plan::lower(sectionName);
  auto has = [&](std::string_view word) { return name.find(word) != std::string::npos; };
  // Words match anywhere in the lowercased name and the first hit wins, so "Lab break" is a break,
  // not an exercise.
  if (has("break") || has("pause")) return "break";
  if (has("exercise") || has("hands-on") || has("lab")) return "exercise";
  return "talk";
}

std::optional<StageLook> PlanVocabulary::stageLook(const std::optional<std::string>& word) {
  if (!word) return std::nullopt;
  auto id = style::styleIDFromRaw(*word);
  // An unknown word gives the same empty result as an absent one; callers can't tell the two
  // apart.
  if (!id) return std::nullopt;
  switch (*id) {
    case style::AppStyleID::signal: return StageLook::signal;
    case style::AppStyleID::native: return StageLook::glass;
    case style::AppStyleID::studio: return StageLook::studio;
    case style::AppStyleID::aurora: return StageLook::aurora;
    case style::AppStyleID::editorial: return StageLook::paper;
  }
  return std::nullopt;
}

std::optional<LinkMode> PlanVocabulary::linkMode(const std::optional<std::string>& mode) {
  if (!mode) return std::nullopt;
  // On an empty result applyPlan keeps the current link mode.
  return joinModeWords.find(*mode);
}

}  // namespace qv
