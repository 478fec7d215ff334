/*
 * Carries a JSON deck's own title, summary, segment times and look settings into the talk's
 * configuration, timer and stage. The functions keep no state and treat an absent source as
 * nothing to apply. The timer check builds its expected sections with the same conversion that
 * creates them, so rounding can't cause a mismatch.
 */
#include "Slides/DeckJSONWiring.h"

#include <cmath>

#include "Shared/Foundation/Text.h"
#include "Shared/Slides/SlideText.h"

namespace qv::DeckJSONWiring {

std::vector<std::string> adoptDeckMeta(const SlideDeck& deck, const std::optional<JSONDeck>& source, Config& config) {
  std::vector<std::string> lines;
  if (!deck.rendering || !source) return lines;
  const std::string title = std::string(trimmedOf(config.title, " \t"));
  // Only a blank title or the untouched default is replaced, so a title the user has set survives.
  if (!source->title.empty() && (title.empty() || title == Config().title)) {
    config.title = firstGraphemes(source->title, 120);
    lines.push_back("Talk title set from the deck: \u201C" + config.title + "\u201D.");
  }
  if (!source->summary.empty() && trimmedOf(config.talkDescription, " \t").empty()) {
    config.talkDescription = firstGraphemes(source->summary, 600);
    lines.push_back("Talk description set from the deck's summary.");
  }
  return lines;
}

// Rounds to the nearest half minute with a floor of 1: 2.25 gives 2.5, and 0.2 gives 1.
double timerMinutes(double m) {
  const double half = std::round(m * 2) / 2;  // std::round takes halves away from zero
  return half < 1 ? 1 : half;
}

std::optional<std::vector<TalkTimer::Section>> sections(const std::optional<JSONDeck>& source) {
  if (!source) return std::nullopt;
  std::vector<TalkTimer::Section> out;
  for (const JSONDeck::Segment& s : source->segments())
    if (s.minutes > 0) out.emplace_back(s.name, timerMinutes(s.minutes));
  if (out.empty()) return std::nullopt;
  return out;
}

// Order matters: names must agree position by position, and minutes within 0.01.
bool timerMatchesDeck(const std::optional<JSONDeck>& source, const TalkTimer& plan) {
  const auto wanted = sections(source);
  if (!wanted || wanted->size() != plan.sections.size()) return false;
  for (std::size_t i = 0; i < wanted->size(); ++i) {
    if ((*wanted)[i].name != plan.sections[i].name) return false;
    if (!(std::fabs((*wanted)[i].minutes - plan.sections[i].minutes) <= 0.01)) return false;
  }
  return true;
}

std::pair<StageLook, SeriesBranding> deckLook(const std::optional<StageShow>& show, std::string_view appStyle) {
  const StageLook look = show ? show->look : StageLook::matchApp;
  return {resolved(look, stageLookForAppStyle(appStyle)), show ? show->branding : SeriesBranding{}};
}

}  // namespace qv::DeckJSONWiring
