#pragma once

// Still pictures of what a prepared talk will look like, without a live session: one projector
// image per requested slide, drawn by the stage canvas in the plan's template and style with
// sample live content, and optionally the attendee phone's join screen. Drawn into images only,
// so any thread may render them once `install` has run on the main thread.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Prep/PrepService.h"
#include "Prep/TalkPlan.h"
#include "Shared/Slides/SlideDeck.h"
#include "Stage/StageFrame.h"
#include "UI/Style/AppStyle.h"

class QImage;

namespace qv::StagePreview {

using DeckPair = std::optional<std::pair<SlideDeck, std::filesystem::path>>;

std::vector<PreviewImage> render(const TalkPlan& plan, const DeckPair& deck, const std::vector<int>& slides, int width,
                                 bool phone, bool blurb);
// The sample frame of one slide (0-based).
StageFrame frame(const StageShow& show, const TalkPlan& plan, const DeckPair& deck, std::int64_t slide,
                 style::AppStyleID style, Instant now = systemNow());
std::pair<PollFull, PollTally> samplePoll(const TalkPlan::PollPlan& poll);
// PNG bytes of an image; empty when encoding fails.
std::string pngData(const QImage& image);
// The 1-based slides shown for a request, after the default choice, clamping and repeats.
std::vector<int> slideChoice(const std::vector<int>& requested, std::size_t deckSlides);
// "Signal", "Native", "Studio", "Aurora", "Editorial".
std::string styleName(style::AppStyleID style);

// Makes these the preparation service's previews and the plan's fallback style the presenter's.
void install();

}  // namespace qv::StagePreview
