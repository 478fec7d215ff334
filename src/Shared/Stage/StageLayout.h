#pragma once

// A stage layout: which elements appear, where each sits (fractions of the output's safe
// rectangle, or of the whole canvas for an edge-to-edge zone), their drawing order and style,
// and where the layout puts the live tally and the lower third.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/SharedVector.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Slides/NormalizedRect.h"
#include "Shared/Stage/StageElement.h"

namespace qv {

struct ElementStyle {
  enum class Align { leading, center, trailing };
  enum class CaptionMode { live, additive };
  enum class PollDisplay { autoDisplay, bars, bigNumber };  // "auto", "bars", "bigNumber"
  enum class Fit { fit, fill };

  double fontScale = 1.0;
  std::optional<std::string> textColor;
  std::optional<std::string> background;
  std::optional<std::string> language;
  Align align = Align::leading;
  CaptionMode captionMode = CaptionMode::live;
  std::int64_t lines = 2;     // below 1 counts as 1
  std::int64_t railCount = 3;  // below 0 counts as 0
  PollDisplay pollDisplay = PollDisplay::autoDisplay;
  Fit fit = Fit::fit;
  double cornerRadius = 0.014;  // fraction of the canvas height
  std::vector<std::string> alsoLanguages;

  bool operator==(const ElementStyle&) const = default;
};

template <>
struct RawTexts<ElementStyle::Align> {
  static constexpr std::array<std::string_view, 3> texts{"leading", "center", "trailing"};
  static constexpr const char* what = "an alignment";
};
template <>
struct RawTexts<ElementStyle::CaptionMode> {
  static constexpr std::array<std::string_view, 2> texts{"live", "additive"};
  static constexpr const char* what = "a caption mode";
};
template <>
struct RawTexts<ElementStyle::PollDisplay> {
  static constexpr std::array<std::string_view, 3> texts{"auto", "bars", "bigNumber"};
  static constexpr const char* what = "a poll display";
};
template <>
struct RawTexts<ElementStyle::Fit> {
  static constexpr std::array<std::string_view, 2> texts{"fit", "fill"};
  static constexpr const char* what = "a picture fit";
};

struct StageZone {
  Uuid id = Uuid::random();
  StageElement element = StageElement::slide;
  NormalizedRect frame;
  std::int64_t z = 0;
  bool visible = true;
  ElementStyle style;
  std::optional<Uuid> sourceID;
  bool bleed = false;
  bool locked = false;
  bool hidden = false;
  bool aspectLock = false;

  bool operator==(const StageZone&) const = default;
};

struct StageOverlayPlacement {
  NormalizedRect frame;  // fractions of the safe rectangle
  bool locked = false;
  bool hidden = false;
  bool operator==(const StageOverlayPlacement&) const = default;
};

struct StageLayout {
  Uuid id = Uuid::random();
  std::string name = "Layout";
  std::optional<std::string> templateKey;  // "template"
  StagePurpose purpose = StagePurpose::projector;
  SharedVector<StageZone> zones;
  std::optional<std::string> background;
  bool transparent = false;
  bool customized = false;
  std::optional<double> templateAspect;
  std::optional<StageOverlayPlacement> tally;
  std::optional<StageOverlayPlacement> lowerThird;

  // Drawing order: by z, equal z in stored order.
  std::vector<StageZone> ordered() const;
  std::vector<StageZone> zonesOf(StageElement element) const;
  bool has(StageElement element) const;
  // A projector layout with a camera zone (hidden ones included).
  bool violatesCameraRule() const;

  bool operator==(const StageLayout&) const = default;
};

// Lenient key by key; a zone fails without a readable "element" or "frame", a placement
// without "frame"; everything else fails only when the value is not an object.
QV_JSON_DECLARE(ElementStyle);
QV_JSON_DECLARE(StageZone);
QV_JSON_DECLARE(StageOverlayPlacement);
QV_JSON_DECLARE(StageLayout);

}  // namespace qv
