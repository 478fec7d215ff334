#pragma once

// The scripted sample talk the demo recording films: its show layouts, brand looks, starting
// stage inputs, caption script, vote curve and sample question and poll. Pure values: the same
// time always gives the same lines and counts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Stage/StageFrame.h"
#include "Stage/StageSample.h"

namespace qv::StageDemoRecord {

// The invented event the films stage: the demo snapshot's meetup.
inline constexpr const char* meetupName = "Mekong Makers";
inline constexpr const char* eventTitle = "Mekong Makers \u00B7 October";
inline constexpr const char* presenterName = "Ploy Wongsakul";
inline constexpr const char* talkTitle = "Building for Southeast Asia";
inline constexpr const char* joinURL = "https://mekong-makers.quorvella.link";

// A deck with its folder, as the films hand it around.
using Deck = StageSample::SampleDeck;

struct Layouts {
  StageLayout slides;
  StageLayout rail;
  StageLayout poll;
};

// The three layouts of the demo show; one caption zone and one brand strip zone (same ids) in
// all three, the caption zone also showing `captionLangs`.
Layouts layouts(const std::vector<std::string>& captionLangs);

// Applies the brand named by QUORVELLA_DEMO_BRAND (absent: "native") and returns its name.
std::string brand(StageShow& show);
// The same for a given name. A name that could leave the work folder (a "/" or "..") counts as
// unknown and comes back as "native", since the sponsor folder is named after it.
std::string brand(StageShow& show, const std::optional<std::string>& name);

// The stage inputs every film starts from: the deck, the presenter, the talk, the join link, 38
// people and a talk timer running 44 s into its first section.
StageInputs baseInputs(const std::optional<Deck>& deck, Instant now = systemNow());

// The caption lines at `seconds` into the talk: at most the last three started lines, the newest
// growing word by word (no translations until it is whole).
std::vector<StageCaption> captions(double seconds);

// The four options' votes at time t of a voting window: an ease-out from 0 to 50 votes spread by
// a fixed generator, never falling, ending at 21, 9, 14 and 6.
std::vector<std::int64_t> votes(double t, double from, double to);

// The talk's four-option poll in the given state, and a tally of counts for it.
PollFull samplePoll(const std::string& state);
PollTally sampleTally(const std::vector<std::int64_t>& counts, const std::string& state);

// The slide step times of the film, step i at index i.
const std::vector<double>& stepTimes();

}  // namespace qv::StageDemoRecord
