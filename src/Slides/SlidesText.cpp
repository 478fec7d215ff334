/*
 * Derives the deck views' captions, counts and labels from slides, decks and reports. The
 * functions keep no state and touch no widget, so a result depends only on the arguments. Several
 * build on one another, so a change in one shows in others: lastStep() sets the steps that
 * gridSteps() prints, countFor() decides defaultChoice(), and keywordCount() supplies the number
 * in dropZoneDetail(). Positions and frames count from 0 and gain 1 when shown, while parameters
 * such as number and index are printed as passed.
 */
#include "Slides/SlidesText.h"

#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Shared/Foundation/Text.h"
#include "Shared/TalkTimer.h"

namespace qv::slides {

// A long long needs at most 19 digits and a sign, so 24 characters always suffice and the
// conversion cannot fail. to_chars writes no terminating zero, hence the string is built from the
// end pointer.
std::string decimal(long long n) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  return std::string(buffer, end);
}

// ---- slide tile ----

bool tileTriesPicture(const Slide& slide, std::int64_t frame) {
  if (slide.kind != Slide::Kind::image) return false;
  // Structured content can be drawn for any frame; otherwise the frame must exist. With three
  // frames, 0 to 2 pass and 3 does not, and a slide with no frames keeps its placeholder.
  return slide.showsStructured() || frame < static_cast<std::int64_t>(slide.frames.size());
}

const char* tileSymbol(Slide::Kind kind) {
  switch (kind) {
    case Slide::Kind::video: return "film";
    case Slide::Kind::web: return "globe";
    case Slide::Kind::image: break;
  }
  return "photo";
}

std::string tileCaption(const Slide& slide) {
  if (slide.kind != Slide::Kind::web) return slide.title;
  if (!slide.url) return "Web page";
  const QUrl url(QString::fromStdString(*slide.url), QUrl::StrictMode);
  // A missing address, one that strict parsing rejects and one without a host, such as a relative
  // path, all end in the same general caption.
  if (!url.isValid()) return "Web page";
  // FullyEncoded gives an international host name in its ASCII form.
  const QString host = url.host(QUrl::FullyEncoded);
  return host.isEmpty() ? "Web page" : host.toStdString();
}

bool tileBadge(const Slide& slide) { return slide.videoRef && slide.kind == Slide::Kind::image; }

// ---- slides panel ----

std::string panelHeader(SlidePosition at, std::size_t slides) {
  // The position counts from 0: slide 0 of 12 reads "Slide 1 of 12".
  return "Slide " + decimal(at.slide + 1) + " of " + decimal(static_cast<long long>(slides));
}

std::optional<std::string> panelBuild(const Slide& slide, std::int64_t frame) {
  if (slide.frames.size() < 2) return std::nullopt;
  return "\u00B7 build " + decimal(frame + 1) + "/" + decimal(static_cast<long long>(slide.frames.size()));
}

std::string kindLabel(Slide::Kind kind) {
  switch (kind) {
    case Slide::Kind::web: return "Web";
    case Slide::Kind::video: return "Video";
    case Slide::Kind::image: break;
  }
  // Image slides get an empty label, which leaves the panel's kind field blank.
  return "";
}

// ---- import report ----

std::string rendererName(const std::string& renderer) {
  // Keynote and PowerPoint files (and the fallback for Keynote files) are drawn by LibreOffice
  // on this system; the stored identifiers keep their names.
  if (renderer == "keynote" || renderer == "powerpoint" || renderer == "quicklook") return "LibreOffice";
  if (renderer == "web") return "web";
  if (renderer == "json") return "Quorvella from deck JSON";
  if (renderer == "ooxml") return "Quorvella from the PowerPoint file (no LibreOffice)";
  // Any identifier not matched above, an empty one included, is reported as PDF.
  return "PDF";
}

std::string reportHeaderLine(const ImportReport& report) {
  return "Rendered by " + rendererName(report.deck.renderer) + " in " + oneDecimal(report.seconds) + " s \u00B7 " +
         report.summary();
}

std::int64_t totalFrames(const SlideDeck& deck) {
  std::int64_t n = 0;
  // Counts stored frames only: a structured slide without frames adds nothing here, although
  // lastStep() may give it several steps.
  for (const Slide& s : deck.slides) n += static_cast<std::int64_t>(s.frames.size());
  return n;
}

std::string framesLabel(std::int64_t buildSlides) {
  if (buildSlides == 0) return "frames";
  return "frames \u00B7 " + decimal(buildSlides) + " with builds";
}

std::string videosLabel(std::int64_t videos) { return videos == 1 ? "video" : "videos"; }

std::int64_t lastStep(const Slide& slide) {
  // Structured slides have one step before the first build and one after each, so 3 builds make 4
  // steps and the last is 3. Other slides have a step per frame and at least one, so 0 frames and
  // 1 frame both give 0. The dereference relies on showsStructured() being true only when
  // structured is set.
  const std::int64_t steps = slide.showsStructured() ? slide.structured->builds() + 1
                                                     : std::max<std::int64_t>(static_cast<std::int64_t>(slide.frames.size()), 1);
  return std::max<std::int64_t>(steps - 1, 0);
}

// The end is capped at the slide count, so 12 slides give [0, 5), [5, 10) and [10, 12). No slides
// give no rows.
std::vector<std::pair<std::size_t, std::size_t>> gridRows(std::size_t slides) {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  for (std::size_t first = 0; first < slides; first += gridColumns)
    rows.emplace_back(first, std::min(first + gridColumns, slides));
  return rows;
}

std::string buildsTag(std::size_t frames) { return decimal(static_cast<long long>(frames)) + " builds"; }

// ---- deck tools row ----

std::string toolsSummary(const SlideDeck& deck) {
  std::string out = decimal(static_cast<long long>(deck.slides.size())) + " slides \u00B7 " + decimal(totalFrames(deck)) +
                    " frames";
  // The videos part is left out when there are none.
  if (deck.videoCount() >= 1) out += " \u00B7 " + decimal(deck.videoCount()) + " videos";
  return out;
}

// ---- video rows ----

std::string videoName(const VideoRef& video) {
  if (video.originalName) return *video.originalName;
  const auto slash = video.path.find_last_of('/');
  // Without an original name the last path component serves: "media/intro.mp4" gives "intro.mp4",
  // and a path with no slash is used whole.
  return slash == std::string::npos ? video.path : video.path.substr(slash + 1);
}

// The index is printed as it comes, with nothing added, so the caller passes the number the reader
// should see.
std::string videoPlace(const Slide& slide, std::int64_t index) {
  if (slide.kind == Slide::Kind::video) return "Video slide " + decimal(index);
  std::string out = "Plays on slide " + decimal(index);
  if (slide.videoRef && slide.videoRef->rect) out += " in its original frame";
  return out;
}

std::optional<std::string> runningTime(double seconds) {
  // Tested first, so the timer's formatter never receives infinity or NaN.
  if (!std::isfinite(seconds)) return std::nullopt;
  return TalkTimer::format(seconds);
}

// ---- deck JSON section ----

std::vector<JSONDeck::Segment> timedSegments(const std::optional<JSONDeck>& source) {
  std::vector<JSONDeck::Segment> out;
  if (!source) return out;
  // Keeps the deck's order and drops segments of zero or negative minutes; NaN fails the
  // comparison too.
  for (JSONDeck::Segment& s : source->segments())
    if (s.minutes > 0) out.push_back(std::move(s));
  return out;
}

std::string segmentQuestion(const std::vector<JSONDeck::Segment>& timed) {
  double total = 0;
  for (const auto& s : timed) total += s.minutes;
  return "Use the deck's " + decimal(static_cast<long long>(timed.size())) + " segment" + (timed.size() == 1 ? "" : "s") +
         ", " + TalkTimer::format(total * 60) + ", for the timer?";
}

std::string minutesText(double minutes) {
  // The bound keeps the cast to long long within range; converting a larger double could be
  // undefined. 5.0 gives "5 min" and 2.5 gives "2.5 min", while huge or non-finite values go to
  // oneDecimal().
  if (std::isfinite(minutes) && minutes == std::floor(minutes) && std::fabs(minutes) < 1e15)
    return decimal(static_cast<long long>(minutes)) + " min";
  return oneDecimal(minutes) + " min";
}

std::string segmentList(const std::vector<JSONDeck::Segment>& timed) {
  std::string out;
  for (const auto& s : timed) {
    // The separator goes before every entry but the first, as in "Intro 5 min · Demo 2.5 min".
    if (!out.empty()) out += " \u00B7 ";
    out += s.name + " " + minutesText(s.minutes);
  }
  return out;
}

// ---- adapt card ----

std::int64_t countFor(const std::optional<SlideDeck>& deck, AdaptChoice choice) {
  if (!deck) return 0;
  std::int64_t n = 0;
  // The test is DeckModel's own, so these counts change whenever its rule does.
  for (const Slide& s : deck->slides)
    if (DeckModel::qualifies(choice, s)) ++n;
  return n;
}

AdaptChoice defaultChoice(const std::optional<SlideDeck>& deck) {
  return countFor(deck, AdaptChoice::textSlides) > 0 ? AdaptChoice::textSlides : AdaptChoice::asDesigned;
}

std::string adaptSegmentLabel(AdaptChoice choice, std::int64_t count) {
  switch (choice) {
    case AdaptChoice::textSlides: return "Text slides only (" + decimal(count) + ")";
    case AdaptChoice::all: return "All slides that have text (" + decimal(count) + ")";
    // This choice carries no count, so the argument is ignored.
    case AdaptChoice::asDesigned: break;
  }
  return "Keep as designed";
}

std::string adaptSubtitle(std::int64_t countAll, std::int64_t countChoice, std::size_t total) {
  // countAll picks the sentence and countChoice only fills it in. With 5 and 0 of 12 slides the
  // text still says "0 of 12 slides will use", not that the deck has no text.
  if (countAll > 0)
    return decimal(countChoice) + " of " + decimal(static_cast<long long>(total)) +
           " slides will use the show's template and look. The other slides play as designed.";
  return "No slide in this deck has text that Quorvella can restyle. All " + decimal(static_cast<long long>(total)) +
         " slides play as designed.";
}

std::string stripCaption(const Slide& slide, std::size_t number, bool restyled) {
  const std::string head = decimal(static_cast<long long>(number)) + ". ";
  // The order sets the priority: being restyled outranks a note, and a note outranks the general
  // "Kept as designed".
  if (restyled) return head + "Restyled";
  if (slide.restyleNote) return head + *slide.restyleNote;
  if (slide.structured) return head + "Kept as designed";
  return head + "No text to restyle";
}

std::int64_t thumbStep(const Slide& slide, SlideDisplay display) {
  // The display comes from the caller here, whereas lastStep() asks the slide itself. A structured
  // display of a slide without structured content falls back to its frames.
  if (display == SlideDisplay::structured && slide.structured) return slide.structured->builds();
  // The test keeps a slide without frames at 0 instead of -1.
  return slide.frames.size() < 2 ? 0 : static_cast<std::int64_t>(slide.frames.size()) - 1;
}

// ---- deck page ----

std::string deckSlidesSubtitle(std::size_t slides, std::int64_t withNotes) {
  return decimal(static_cast<long long>(slides)) + " slides \u00B7 " + decimal(withNotes) +
         " with notes \u00B7 click to rehearse in the Slides panel \u00B7 \u2190 \u2192 to step";
}

std::size_t keywordCount(const Presentation& presentation, std::size_t taught) {
  // The recognizer takes the first of the hints, the most frequent words.
  return std::min(presentation.recognizerHints().size(), taught);
}

std::string dropZoneDetail(const std::optional<Presentation>& presentation, std::size_t taught) {
  if (!presentation) return "PDF, Keynote, PowerPoint, deck JSON or Markdown \u00B7 or click to choose";
  return decimal(static_cast<long long>(presentation->slides.size())) + " slides \u00B7 " +
         decimal(static_cast<long long>(keywordCount(*presentation, taught))) + " keywords taught to the recognizer";
}

std::string adaptRowText(std::int64_t restyled, std::size_t slides) {
  if (restyled < 1) return "All slides play as designed.";
  return decimal(restyled) + " of " + decimal(static_cast<long long>(slides)) +
         " slides use the show's template and look; the rest play as designed.";
}

std::string autoAdvanceDetail(std::int64_t timedSlides) {
  return decimal(timedSlides) +
         " slides have a planned time. Only while the talk timer runs (not during Q&A); stepping by hand restarts "
         "the slide's clock. Off by default.";
}

std::string gridCaption(const Slide& slide) {
  // The title comes first for web slides too, unlike tileCaption(), which shows their host.
  if (!slide.title.empty()) return slide.title;
  switch (slide.kind) {
    case Slide::Kind::image: return "Image";
    case Slide::Kind::video: return "Video";
    case Slide::Kind::web: return "Web";
  }
  return {};
}

std::optional<std::string> gridSteps(const Slide& slide) {
  // lastStep() counts from 0, so one is added: four frames give 3, then "×4". A single step gives
  // no tag.
  const std::int64_t steps = lastStep(slide) + 1;
  if (steps <= 1) return std::nullopt;
  return "\u00D7" + decimal(steps);
}

}  // namespace qv::slides
