#pragma once

// The one mapping between zone fractions and output pixels, the designer's resize handles and
// the canvas sizes it offers. Canvas origin top left, y grows downwards. Pure functions.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Shared/Slides/NormalizedRect.h"
#include "Shared/Stage/RawEnum.h"
#include "Shared/Stage/StageLayout.h"
#include "Shared/Stage/StageOutput.h"

namespace qv {

// A pixel rectangle of a canvas.
struct StageRect {
  double x = 0, y = 0, width = 0, height = 0;

  double minX() const { return x; }
  double midX() const { return x + width / 2; }
  double maxX() const { return x + width; }
  double minY() const { return y; }
  double midY() const { return y + height / 2; }
  double maxY() const { return y + height; }

  bool operator==(const StageRect&) const = default;
};

struct StageSize {
  double width = 0, height = 0;
  bool operator==(const StageSize&) const = default;
};

namespace StageGeometry {

enum class Handle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left, move };

// The canvas inset by the safe area; a negative size counts as 0.
StageRect safeRect(StageSize canvas, const SafeArea& safe);
// The rectangle a zone's frame is measured on: the canvas when it bleeds, else the safe one.
StageRect referenceRect(const StageZone& zone, StageSize canvas, const SafeArea& safe);
// A frame placed on a reference rectangle.
StageRect place(const NormalizedRect& frame, const StageRect& reference);

StageRect rect(const StageZone& zone, StageSize canvas, const SafeArea& safe);
// The layout's own tally place, else 300 × 46 units of 1080 lines at the safe rectangle's
// top right, 4 units down.
StageRect tallyRect(const StageLayout& layout, StageSize canvas, const SafeArea& safe);
// The inverse of `place`; (0, 0, 1, 1) for a reference without positive size.
NormalizedRect normalized(const StageRect& rect, const StageRect& reference);
// A rectangle of the ratio centred in r: inside it, or covering it with `fill`.
StageRect aspectFit(double ratio, const StageRect& r, bool fill);
// The resize handle of r under a point: of the eight handle points within the square
// tolerance, the nearest; on equal distance corners first (topLeft, topRight, bottomRight,
// bottomLeft), then top, right, bottom, left.
std::optional<Handle> handleAt(const StageRect& r, double x, double y, double tolerance);
// Zones without bleed whose frames reach more than 0.0001 past the unit square.
std::vector<StageZone> outsideSafeArea(const StageLayout& layout);

}  // namespace StageGeometry

template <>
struct RawTexts<StageGeometry::Handle> {
  static constexpr std::array<std::string_view, 9> texts{"topLeft",     "top",    "topRight",   "right", "bottomRight",
                                                         "bottom",      "bottomLeft", "left",   "move"};
  static constexpr const char* what = "a resize handle";
};

enum class StageCanvasPreset { hd, uhd, wxga, xga, ultrawide, wall32, wall48, portrait, hd720 };

template <>
struct RawTexts<StageCanvasPreset> {
  static constexpr std::array<std::string_view, 9> texts{"hd",     "uhd",    "wxga",     "xga",  "ultrawide",
                                                         "wall32", "wall48", "portrait", "hd720"};
  static constexpr const char* what = "a canvas preset";
};

std::int64_t width(StageCanvasPreset preset);
std::int64_t height(StageCanvasPreset preset);
// "16:9 · 1920×1080" and so on.
std::string_view label(StageCanvasPreset preset);
// The preset of exactly this size.
std::optional<StageCanvasPreset> matchCanvasPreset(std::int64_t width, std::int64_t height);

}  // namespace qv
