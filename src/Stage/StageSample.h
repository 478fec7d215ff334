#pragma once

// Made-up live content for everything that draws the stage outside a live talk: designer
// canvas, layout thumbnails, plan previews, snapshots and recording tests.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Stage/StageFrame.h"

namespace qv {

namespace StageSample {

struct SampleDeck {
  SlideDeck deck;
  std::filesystem::path folder;
};

// With a deck: at slide `slide`, step 0; without: slide 0.
StageInputs inputs(const std::optional<SampleDeck>& deck = std::nullopt, std::int64_t slide = 0,
                   Instant now = systemNow());
// A fixed plan of these sections: no auto-advance, the default amber point, at its first section.
TalkTimer plan(std::vector<TalkTimer::Section> sections, double qaMinutes);
// `plan` running since `start`, moved on to its next section at each of `sectionStarts`; a plan
// without sections comes back as it is.
TalkTimer running(TalkTimer plan, Instant start, const std::vector<Instant>& sectionStarts = {});
// The default plan, 23 min 30 s into the talk, 18 min 30 s into its second section.
TalkTimer timer(Instant now = systemNow());
std::vector<StageCaption> captions();
std::vector<QuestionFull> questions();
std::pair<PollFull, PollTally> choicePoll();
// The choice poll open on the inputs with `remaining` seconds to go.
void openChoicePoll(StageInputs& inputs, double remaining);
std::pair<PollFull, PollTally> cloudPoll();

}  // namespace StageSample

}  // namespace qv
