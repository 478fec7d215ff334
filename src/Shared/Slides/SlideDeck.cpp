/*
 * Turns decks into JSON and back, and moves a position through slides and their build steps.
 * Decoding starts at decodeSlideDeck and follows the field tables at the end, from the deck down
 * to its frames, with the name tables just below translating the enumerations. Encoding uses the
 * same tables to build a JSON value, which encodeSlidesDocument then writes as text. Stepping
 * relies on stepCount, which in turn depends on whether a slide is shown in its structured form.
 */
#include "Shared/Slides/SlideDeck.h"

#include <algorithm>
#include <cmath>

#include "Shared/Foundation/InternetDateTime.h"
#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/UtcDateText.h"
#include "Shared/Slides/EnumCoding.h"

namespace qv {

namespace {

// These texts are what a stored deck holds, in the order of the enumerators. Renaming one makes
// documents that use the old text fail to decode.
constexpr json::EnumNames<Slide::Kind, 3> slideKinds{{"image", "video", "web"}};
constexpr json::EnumNames<SlideDisplay, 2> displays{{"structured", "asDesigned"}};
constexpr json::EnumNames<DeckRendering::Theme, 2> themes{{"stage", "deck"}};

}  // namespace

const char* toString(Slide::Kind kind) { return slideKinds[kind].data(); }
const char* toString(SlideDisplay display) { return displays[display].data(); }
const char* toString(DeckRendering::Theme theme) { return themes[theme].data(); }
void to_json(json::Json& j, Slide::Kind v) { j = toString(v); }
void from_json(const json::Json& j, Slide::Kind& v) {
  v = json::decodeName(j, slideKinds, unknownDeckValue);
}
void to_json(json::Json& j, SlideDisplay v) { j = toString(v); }
void from_json(const json::Json& j, SlideDisplay& v) {
  v = json::decodeName(j, displays, unknownDeckValue);
}
void to_json(json::Json& j, DeckRendering::Theme v) { j = toString(v); }
void from_json(const json::Json& j, DeckRendering::Theme& v) {
  v = json::decodeName(j, themes, unknownDeckValue);
}

// ---- slides and decks ---------------------------------------------------------------------

bool Slide::showsStructured() const { return structured && display != SlideDisplay::asDesigned; }

// A structured slide whose highest build is 2 has 3 steps (0, 1 and 2), however many frames it
// stores. Set to asDesigned, the same slide counts its frames instead, and 1 when it has none.
std::int64_t Slide::stepCount() const {
  if (showsStructured()) return structured->builds() + 1;
  return std::max<std::int64_t>(static_cast<std::int64_t>(frames.size()), 1);
}

// Goes by the attached video, not by Kind::video, so an image slide with a videoRef counts too.
std::int64_t SlideDeck::videoCount() const {
  return std::count_if(slides.begin(), slides.end(), [](const Slide& s) { return s.videoRef.has_value(); });
}
std::int64_t SlideDeck::notesCount() const {
  return std::count_if(slides.begin(), slides.end(), [](const Slide& s) { return !s.notes.empty(); });
}
std::int64_t SlideDeck::webCount() const {
  return std::count_if(slides.begin(), slides.end(), [](const Slide& s) { return s.kind == Slide::Kind::web; });
}
// A planned time of zero or below counts as no plan.
std::int64_t SlideDeck::timedSlides() const {
  return std::count_if(slides.begin(), slides.end(),
                       [](const Slide& s) { return s.plannedSeconds && *s.plannedSeconds > 0; });
}
// Looks at stored frames, not at stepCount(): a structured slide with several builds but a single
// frame isn't counted.
std::int64_t SlideDeck::buildSlides() const {
  return std::count_if(slides.begin(), slides.end(), [](const Slide& s) { return s.frames.size() >= 2; });
}

// Walks one step at a time, since slides differ in length. With slides of 3 and 2 steps, one step
// on from {0, 2} gives {1, 0}, and one step back from there gives {0, 2} again. An empty deck
// gives {0, 0}.
SlidePosition SlideDeck::step(SlidePosition p, std::int64_t n) const {
  if (slides.empty()) return {};
  const auto count = static_cast<std::int64_t>(slides.size());
  // The floor of 1 is for structured slides: a highest build of -1 makes stepCount() 0, yet the
  // slide still takes up one step.
  auto steps = [&](std::int64_t i) { return std::max<std::int64_t>(slides[static_cast<std::size_t>(i)].stepCount(), 1); };
  // The incoming position may be out of date, so it is first pulled into the deck: slide 9 of 4
  // becomes slide 3, and the frame is then limited to what that slide has.
  p.slide = std::clamp<std::int64_t>(p.slide, 0, count - 1);
  const std::int64_t top = slides[static_cast<std::size_t>(p.slide)].stepCount() - 1;
  p.frame = top <= 0 ? 0 : std::clamp<std::int64_t>(p.frame, 0, top);
  // Walking more steps than the deck has cannot move further than its ends.
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < count; ++i) total += steps(i);
  // A negative n makes the limit negative, so this loop doesn't run. At the last step of the last
  // slide neither branch applies and the position stays.
  for (std::int64_t k = 0, m = std::min(n, total); k < m; ++k) {
    if (p.frame + 1 < slides[static_cast<std::size_t>(p.slide)].stepCount()) {
      ++p.frame;
    } else if (p.slide + 1 < count) {
      ++p.slide;
      p.frame = 0;
    }
  }
  for (std::int64_t k = 0, m = std::min(n < 0 ? -n : 0, total); k < m; ++k) {
    if (p.frame >= 1) {
      --p.frame;
    } else if (p.slide > 0) {
      --p.slide;
      // Entering a slide backwards lands on its last step, so going back retraces the way forward.
      p.frame = steps(p.slide) - 1;
    } else {
      p = {};
    }
  }
  return p;
}

// ---- dates and the document encoder -------------------------------------------------------

Instant wholeSecond(Instant t) { return instantFromSecondsSince1970(std::floor(secondsSince1970(t))); }

// The text has no fraction, so a time comes back equal from parseIsoSeconds only if it was a whole
// second, which wholeSecond ensures.
std::string isoSeconds(Instant t) { return utcDateText(t, "%Y-%m-%dT%H:%M:%SZ"); }

std::optional<Instant> parseIsoSeconds(std::string_view text) {
  // Exactly YYYY-MM-DDTHH:MM:SSZ.
  if (text.size() != 20) return std::nullopt;
  // The length test has already ruled out fractions ("...00.5Z", 22 characters) and numeric
  // offsets ("...00+00:00", 25 characters).
  const auto t = readInternetDateTime(text);
  if (!t) return std::nullopt;
  return instantFromSecondsSince1970(static_cast<double>(t->seconds));
}

std::string encodeSlidesDocument(const json::Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

SlideDeck decodeSlideDeck(std::string_view text) { return json::decodeText<SlideDeck>(text); }

// ---- coding -------------------------------------------------------------------------------

QV_JSON_CODING(NormalizedRect,
    req("x", &R::x),
    req("y", &R::y),
    req("width", &R::width),
    req("height", &R::height))

QV_JSON_CODING(FrameRef,
    req("path", &R::path),
    req("width", &R::width),
    req("height", &R::height))

QV_JSON_CODING(VideoRef,
    req("path", &R::path),
    opt("rect", &R::rect),
    opt("originalName", &R::originalName))

QV_JSON_CODING(DeckRendering,
    req("theme", &R::theme),
    req("styleKey", &R::styleKey))

QV_JSON_CODING(SlidePosition,
    req("slide", &R::slide),
    req("frame", &R::frame))

QV_JSON_CODING(Slide,
    req("id", &R::id),
    req("kind", &R::kind),
    req("frames", &R::frames),
    req("notes", &R::notes),
    req("text", &R::text),
    req("title", &R::title),
    opt("duration", &R::duration),
    opt("videoRef", &R::videoRef),
    opt("url", &R::url),
    opt("sourceIndex", &R::sourceIndex),
    opt("structured", &R::structured),
    opt("plannedSeconds", &R::plannedSeconds),
    opt("display", &R::display),
    opt("restyleNote", &R::restyleNote))

void IsoSeconds::read(const json::Json& j, Instant& out) const {
  // A value that isn't a string fails here; out is assigned only once the text has parsed.
  const auto when = parseIsoSeconds(json::decodeAs<std::string>(j));
  if (!when) throw json::DecodingError("", "is not an ISO 8601 date");
  out = *when;
}

// A new key should be opt: with req, documents written before it existed would no longer decode.
QV_JSON_CODING(SlideDeck,
    req("schemaVersion", &R::schemaVersion),
    req("id", &R::id),
    req("sourceName", &R::sourceName),
    req("renderer", &R::renderer),
    req("createdAt", &R::createdAt, IsoSeconds{}),
    req("slides", &R::slides),
    req("warnings", &R::warnings),
    opt("rendering", &R::rendering),
    opt("fidelityNote", &R::fidelityNote),
    opt("adaptConfirmed", &R::adaptConfirmed),
    opt("autoAdvance", &R::autoAdvance))

}  // namespace qv
