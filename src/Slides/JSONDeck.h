#pragma once

// Deck JSON v1: the slide-deck document agents and people write as text, its parser and
// validator (every problem reported at once, by path), planned durations and talk segments,
// and its stored form "deck-source.json".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct JSONDeck {
  enum class MediaKind { svg, image, video };

  struct Media {
    MediaKind kind = MediaKind::image;
    std::optional<std::string> svg;   // sanitised markup (svg only)
    std::optional<std::string> src;   // image: as written; video: the normalised https URL
    std::optional<std::string> path;  // set by deck import once the medium is in the folder
    std::string caption;
    std::optional<double> width, height;  // intrinsic SVG size
    bool operator==(const Media&) const = default;
  };

  struct Slide {
    std::string segment;
    std::string duration;  // as written, or the number and " min"
    std::optional<double> minutes;
    std::string title;
    std::string bodyHTML;  // sanitised
    std::string bodyText;
    std::string notes;
    std::optional<Media> media;
    bool operator==(const Slide&) const = default;
  };

  struct Segment {
    std::string name;
    double minutes = 0;
    std::size_t lower = 0, upper = 0;  // slide indexes, upper excluded
    bool operator==(const Segment&) const = default;
  };

  struct Problem {
    std::string path;
    std::string message;
    std::string description() const { return path.empty() ? message : path + ": " + message; }
    bool operator==(const Problem&) const = default;
  };

  class ParseError : public Err {
   public:
    explicit ParseError(std::vector<Problem> problems);
    const std::vector<Problem>& problems() const { return problems_; }

   private:
    std::vector<Problem> problems_;
  };

  struct Parsed;

  static constexpr const char* sourceName = "deck-source.json";
  static constexpr std::size_t maxBytes = 25u * 1048576u;

  std::string title;
  std::string summary;
  std::vector<Slide> slides;

  // Throws ParseError.
  static Parsed parse(std::string_view data);
  static std::optional<double> minutes(std::string_view text);
  static std::pair<std::optional<double>, std::optional<double>> svgSize(std::string_view markup);
  static bool looksLikeDeck(std::string_view data);

  std::vector<Segment> segments() const;
  double totalMinutes() const;

  bool operator==(const JSONDeck&) const = default;
};

struct JSONDeck::Parsed {
  JSONDeck deck;
  std::vector<std::string> warnings;
};

// The error text of a refused document: a heading and up to eight problems.
std::string describeProblems(const std::vector<JSONDeck::Problem>& problems);

const char* toString(JSONDeck::MediaKind kind);

// The stored form: "bodyHTML" and "bodyText"; every non-optional key required.
QV_JSON_DECLARE(JSONDeck);
QV_JSON_DECLARE(JSONDeck::Slide);
QV_JSON_DECLARE(JSONDeck::Media);
void to_json(json::Json& j, JSONDeck::MediaKind v);
void from_json(const json::Json& j, JSONDeck::MediaKind& v);

}  // namespace qv
