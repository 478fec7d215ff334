#pragma once

// The stored slide deck: the deck document "deck.json" of a deck folder, its slides with one
// image per build step, notes, text, optional video, web address or structured form, and the
// rule that steps a position through slides and build steps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Slides/NormalizedRect.h"
#include "Shared/Slides/StructuredSlide.h"

namespace qv {

struct FrameRef {
  std::string path;  // relative to the deck folder
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const FrameRef&) const = default;
};

struct VideoRef {
  std::string path;  // relative to the deck folder
  std::optional<NormalizedRect> rect;
  std::optional<std::string> originalName;
  bool operator==(const VideoRef&) const = default;
};

struct DeckRendering {
  enum class Theme { stage, deck };
  Theme theme = Theme::stage;
  std::string styleKey;
  bool operator==(const DeckRendering&) const = default;
};

enum class SlideDisplay { structured, asDesigned };

struct SlidePosition {
  std::int64_t slide = 0;
  std::int64_t frame = 0;
  bool operator==(const SlidePosition&) const = default;
};

struct Slide {
  enum class Kind { image, video, web };

  Uuid id = Uuid::random();
  Kind kind = Kind::image;
  std::vector<FrameRef> frames;
  std::string notes;
  std::string text;
  std::string title;
  std::optional<double> duration;
  std::optional<VideoRef> videoRef;
  std::optional<std::string> url;
  std::optional<std::int64_t> sourceIndex;
  std::optional<StructuredSlide> structured;
  std::optional<double> plannedSeconds;
  std::optional<SlideDisplay> display;
  std::optional<std::string> restyleNote;

  // A structured form shown as such (an absent display counts as structured).
  bool showsStructured() const;
  // Build steps: the structured builds + 1 when shown structured, else the frames, at least 1.
  std::int64_t stepCount() const;
  bool operator==(const Slide&) const = default;
};

struct SlideDeck {
  std::int64_t schemaVersion = 1;
  Uuid id = Uuid::random();
  std::string sourceName;
  std::string renderer;
  Instant createdAt{};
  std::vector<Slide> slides;
  std::vector<std::string> warnings;
  std::optional<DeckRendering> rendering;
  std::optional<std::string> fidelityNote;
  std::optional<bool> adaptConfirmed;
  std::optional<bool> autoAdvance;

  std::int64_t videoCount() const;
  std::int64_t notesCount() const;
  std::int64_t webCount() const;
  std::int64_t timedSlides() const;
  std::int64_t buildSlides() const;

  // Moves a position n steps (negative: back) through slides and build steps; never fails.
  SlidePosition step(SlidePosition from, std::int64_t n) const;

  bool operator==(const SlideDeck&) const = default;
};

// A time cut down to its whole second, as new decks take their creation time.
Instant wholeSecond(Instant t);

// ISO 8601 internet date-time in UTC to the whole second ("2026-01-31T09:05:00Z").
std::string isoSeconds(Instant t);
std::optional<Instant> parseIsoSeconds(std::string_view text);
// The field coding of such a time; text in any other form fails.
struct IsoSeconds {
  json::Json write(Instant t) const { return isoSeconds(t); }
  void read(const json::Json& j, Instant& out) const;
};

// The shared document encoder of decks, deck JSON sources, shows and render styles: indented,
// keys sorted at every level, "/" unescaped. Equal values give identical bytes.
std::string encodeSlidesDocument(const json::Json& value);

// Decodes a whole "deck.json"; fails on any missing key, wrong type or unknown text.
SlideDeck decodeSlideDeck(std::string_view text);

const char* toString(Slide::Kind kind);
const char* toString(SlideDisplay display);
const char* toString(DeckRendering::Theme theme);

QV_JSON_DECLARE(FrameRef);
QV_JSON_DECLARE(VideoRef);
QV_JSON_DECLARE(DeckRendering);
QV_JSON_DECLARE(SlidePosition);
QV_JSON_DECLARE(Slide);
QV_JSON_DECLARE(SlideDeck);
void to_json(json::Json& j, Slide::Kind v);
void from_json(const json::Json& j, Slide::Kind& v);
void to_json(json::Json& j, SlideDisplay v);
void from_json(const json::Json& j, SlideDisplay& v);
void to_json(json::Json& j, DeckRendering::Theme v);
void from_json(const json::Json& j, DeckRendering::Theme& v);

}  // namespace qv
