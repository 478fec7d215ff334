#pragma once

// The structured form of a slide: kicker, title and blocks of rich text, lists, code, tables
// and media, each tagged with the build step at which it comes in. The stage draws a slide of
// this form natively in the show's look.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct RichText {
  struct Run {
    std::string text;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> code;
    std::optional<std::string> link;
    bool operator==(const Run&) const = default;
  };
  std::vector<Run> runs;

  // The texts of all runs joined with nothing between them.
  std::string plain() const;
  bool operator==(const RichText&) const = default;
};

struct SlideMediaRef {
  enum class Kind { image, svg, video };
  Kind kind = Kind::image;
  std::string path;                  // relative to the deck folder
  std::optional<std::string> still;  // PNG shown where the medium can't be drawn
  std::optional<std::string> caption;
  std::optional<double> aspect;  // width / height
  std::optional<bool> darkArt;
  bool operator==(const SlideMediaRef&) const = default;
};

struct SlideBlock {
  enum class Kind { text, list, code, media, table, visual };
  Kind kind = Kind::text;
  std::vector<RichText> paragraphs;
  std::optional<std::vector<std::int64_t>> levels;
  std::optional<bool> ordered;
  std::optional<std::string> code;
  std::optional<SlideMediaRef> media;
  std::optional<std::vector<std::vector<RichText>>> rows;
  std::int64_t build = 0;
  bool operator==(const SlideBlock&) const = default;
};

struct StructuredSlide {
  std::string kicker;
  std::string title;
  std::vector<SlideBlock> blocks;
  bool cover = false;

  // The highest build among the blocks; 0 without blocks.
  std::int64_t builds() const;
  bool operator==(const StructuredSlide&) const = default;
};

const char* toString(SlideBlock::Kind kind);
const char* toString(SlideMediaRef::Kind kind);

QV_JSON_DECLARE(RichText::Run);
QV_JSON_DECLARE(RichText);
QV_JSON_DECLARE(SlideMediaRef);
QV_JSON_DECLARE(SlideBlock);
QV_JSON_DECLARE(StructuredSlide);
void to_json(json::Json& j, SlideBlock::Kind v);
void from_json(const json::Json& j, SlideBlock::Kind& v);
void to_json(json::Json& j, SlideMediaRef::Kind v);
void from_json(const json::Json& j, SlideMediaRef::Kind& v);

}  // namespace qv
