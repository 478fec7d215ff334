#pragma once

// The texts and small rules of the deck views, apart from their widgets: tile captions, panel
// headers, report labels and lines, the tools row summary, video rows, deck JSON segments and
// the adapt card. Numbers go into text through std::to_chars (Qt sets the C locale from the
// environment, which would change printf's decimal point).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Shared/Presentation.h"
#include "Shared/Slides/SlideDeck.h"
#include "Slides/DeckModel.h"
#include "Slides/JSONDeck.h"

namespace qv::slides {

std::string decimal(long long n);

// ---- slide tile ----
// Whether the tile asks the thumbnail service for a picture (else its placeholder shows).
bool tileTriesPicture(const Slide& slide, std::int64_t frame);
// "photo", "film" or "globe".
const char* tileSymbol(Slide::Kind kind);
// A web slide's host as written, or "Web page"; other slides' titles.
std::string tileCaption(const Slide& slide);
// Image slides carrying a video get the film badge.
bool tileBadge(const Slide& slide);

// ---- slides panel ----
std::string panelHeader(SlidePosition at, std::size_t slides);
// "· build 2/4" on slides of two or more frames; none otherwise.
std::optional<std::string> panelBuild(const Slide& slide, std::int64_t frame);
std::string kindLabel(Slide::Kind kind);

// ---- import report ----
std::string rendererName(const std::string& renderer);
std::string reportHeaderLine(const ImportReport& report);
std::int64_t totalFrames(const SlideDeck& deck);
std::string framesLabel(std::int64_t buildSlides);
std::string videosLabel(std::int64_t videos);
// The step a grid tile shows: the slide's last.
std::int64_t lastStep(const Slide& slide);
// Rows of five: the offsets [first, end) of each row.
std::vector<std::pair<std::size_t, std::size_t>> gridRows(std::size_t slides);
constexpr std::size_t gridColumns = 5;
std::string buildsTag(std::size_t frames);

// ---- deck page ----
// "12 slides · 9 with notes · click to rehearse in the Slides panel · ← → to step".
std::string deckSlidesSubtitle(std::size_t slides, std::int64_t withNotes);
// The drop zone's second line: the accepted kinds, or "12 slides · 38 keywords taught to the recognizer"
// for a recognizer that takes at most `taught` hints.
std::string dropZoneDetail(const std::optional<Presentation>& presentation, std::size_t taught = Presentation::hintLimit);
// How many words a recognizer that takes at most `taught` hints is taught from a presentation (its
// slides, then its notes).
std::size_t keywordCount(const Presentation& presentation, std::size_t taught = Presentation::hintLimit);
// "All slides play as designed." or "5 of 12 slides use the show's template and look; …".
std::string adaptRowText(std::int64_t restyled, std::size_t slides);
std::string autoAdvanceDetail(std::int64_t timedSlides);
// A grid tile's caption: the title, or the kind with a capital initial.
std::string gridCaption(const Slide& slide);
// "×3" on slides of several steps; none otherwise.
std::optional<std::string> gridSteps(const Slide& slide);

// ---- deck tools row ----
std::string toolsSummary(const SlideDeck& deck);

// ---- video rows ----
std::string videoName(const VideoRef& video);
std::string videoPlace(const Slide& slide, std::int64_t index);
// Minutes and seconds of a running time; none for a time that is not finite.
std::optional<std::string> runningTime(double seconds);

// ---- deck JSON section ----
std::vector<JSONDeck::Segment> timedSegments(const std::optional<JSONDeck>& source);
std::string segmentQuestion(const std::vector<JSONDeck::Segment>& timed);
std::string segmentList(const std::vector<JSONDeck::Segment>& timed);
// "5 min" for whole minutes, else "%.1f min".
std::string minutesText(double minutes);

// ---- adapt card ----
using AdaptChoice = DeckModel::AdaptChoice;
// The choice the card opens on: text slides when any slide qualifies for them, else as designed.
AdaptChoice defaultChoice(const std::optional<SlideDeck>& deck);
std::int64_t countFor(const std::optional<SlideDeck>& deck, AdaptChoice choice);
std::string adaptSegmentLabel(AdaptChoice choice, std::int64_t count);
std::string adaptSubtitle(std::int64_t countAll, std::int64_t countChoice, std::size_t total);
std::string stripCaption(const Slide& slide, std::size_t number, bool restyled);
// The last step of a slide shown with a display.
std::int64_t thumbStep(const Slide& slide, SlideDisplay display);

}  // namespace qv::slides
