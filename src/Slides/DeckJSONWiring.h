#pragma once

// What a deck JSON document brings into the talk: an empty talk title and description filled
// from it after an import, its segments as the timer's sections, and the look and branding deck
// slides are drawn in. The application model calls these with its own state.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "App/Config.h"
#include "Shared/Slides/SlideDeck.h"
#include "Shared/Stage/StageShow.h"
#include "Shared/TalkTimer.h"
#include "Slides/JSONDeck.h"

namespace qv::DeckJSONWiring {

// Fills an empty (or default "My talk") title and an empty description from the deck JSON
// source of a deck drawn from deck JSON; gives the report lines, title first.
std::vector<std::string> adoptDeckMeta(const SlideDeck& deck, const std::optional<JSONDeck>& source, Config& config);

// A segment's timer length: to the nearest half minute, at least 1.
double timerMinutes(double segmentMinutes);

// The timer sections of the deck's segments with minutes above 0; none when there are none.
std::optional<std::vector<TalkTimer::Section>> sections(const std::optional<JSONDeck>& source);

// Whether the planned sections already equal the deck's segments (names exact, minutes
// within 0.01 of the timer length).
bool timerMatchesDeck(const std::optional<JSONDeck>& source, const TalkTimer& plan);

// The look and branding deck slides are drawn in: the open show's, else matchApp resolved
// against the app style with the sample branding.
std::pair<StageLook, SeriesBranding> deckLook(const std::optional<StageShow>& show, std::string_view appStyle);

}  // namespace qv::DeckJSONWiring
