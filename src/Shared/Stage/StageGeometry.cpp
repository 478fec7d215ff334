/*
 * Converts zone frames, stored as fractions, to canvas pixels and back, and builds hit testing,
 * aspect fitting and the canvas presets on the same rectangles. A zone goes through referenceRect
 * to choose its base and then through place; normalized undoes place only when given that same
 * base.
 */
#include "Shared/Stage/StageGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace qv {

namespace StageGeometry {

// With 0.05 left and right on 1920 pixels, x is 96 and the width 1728. Insets that add up to more
// than 1 give size 0, while the origin still moves by the left and top inset.
StageRect safeRect(StageSize canvas, const SafeArea& safe) {
  return {canvas.width * safe.left, canvas.height * safe.top,
          canvas.width * std::max(0.0, 1 - safe.left - safe.right),
          canvas.height * std::max(0.0, 1 - safe.top - safe.bottom)};
}

StageRect referenceRect(const StageZone& zone, StageSize canvas, const SafeArea& safe) {
  return zone.bleed ? StageRect{0, 0, canvas.width, canvas.height} : safeRect(canvas, safe);
}

// Nothing is clamped: a frame outside 0 to 1 lands outside the reference rectangle.
StageRect place(const NormalizedRect& f, const StageRect& r) {
  return {r.x + f.x * r.width, r.y + f.y * r.height, f.width * r.width, f.height * r.height};
}

StageRect rect(const StageZone& zone, StageSize canvas, const SafeArea& safe) {
  return place(zone.frame, referenceRect(zone, canvas, safe));
}

StageRect tallyRect(const StageLayout& layout, StageSize canvas, const SafeArea& safe) {
  StageRect s = safeRect(canvas, safe);
  if (layout.tally) return place(layout.tally->frame, s);
  // One unit is one pixel at 1080 lines. At 2160 lines u is 2, so the box is 600 by 92 and sits 8
  // pixels down; from 216 lines downwards u stays 0.2, which keeps the box from vanishing.
  double u = std::max(canvas.height / 1080.0, 0.2);
  return {s.maxX() - 300 * u, s.minY() + 4 * u, 300 * u, 46 * u};
}

NormalizedRect normalized(const StageRect& r, const StageRect& f) {
  // Written as a negated comparison so that NaN is caught along with zero and negative sizes
  // before the divisions. On a reference starting at 96 and 1728 wide, x 960 gives 0.5.
  if (!(f.width > 0) || !(f.height > 0)) return {0, 0, 1, 1};
  return {(r.minX() - f.minX()) / f.width, (r.minY() - f.minY()) / f.height, r.width / f.width, r.height / f.height};
}

StageRect aspectFit(double a, const StageRect& r, bool fill) {
  // An unusable ratio or an empty rectangle returns r unchanged, which also keeps the divisions
  // below away from zero.
  if (!(a > 0) || !(r.width > 0) || !(r.height > 0)) return r;
  double q = r.width / r.height;
  double width = 0, height = 0;
  // This branch keeps r's width, the other its height. For 4:3 in 1920 by 1080, fitting gives 1440
  // by 1080 at x 240; filling gives 1920 by 1440 at y -180, so the result reaches beyond r.
  if ((fill && a < q) || (!fill && q < a)) {
    width = r.width;
    height = r.width / a;
  } else {
    height = r.height;
    width = a * r.height;
  }
  return {r.midX() - width / 2, r.midY() - height / 2, width, height};
}

std::optional<Handle> handleAt(const StageRect& r, double x, double y, double tolerance) {
  // The order of this list settles ties, so corners stand before edges. `move` has no point and is
  // never found here.
  const std::array<std::pair<Handle, std::pair<double, double>>, 8> points{{
      {Handle::topLeft, {r.minX(), r.minY()}},
      {Handle::topRight, {r.maxX(), r.minY()}},
      {Handle::bottomRight, {r.maxX(), r.maxY()}},
      {Handle::bottomLeft, {r.minX(), r.maxY()}},
      {Handle::top, {r.midX(), r.minY()}},
      {Handle::right, {r.maxX(), r.midY()}},
      {Handle::bottom, {r.midX(), r.maxY()}},
      {Handle::left, {r.minX(), r.midY()}},
  }};
  std::optional<Handle> found;
  double nearest = 0;
  for (const auto& [handle, point] : points) {
    double dx = x - point.first, dy = y - point.second;
    if (std::fabs(dx) > tolerance || std::fabs(dy) > tolerance) continue;
    double distance = std::hypot(dx, dy);
    // The strict comparison keeps the earlier handle on equal distance. On a rectangle of no size
    // all points coincide and topLeft wins.
    if (!found || distance < nearest) {
      found = handle;
      nearest = distance;
    }
  }
  return found;
}

std::vector<StageZone> outsideSafeArea(const StageLayout& layout) {
  std::vector<StageZone> result;
  for (const auto& zone : layout.zones) {
    if (zone.bleed) continue;
    const auto& f = zone.frame;
    // The slack absorbs rounding in stored fractions and their sums; over 1920 pixels it is about
    // 0.2 pixel. Hidden and locked zones are tested as well.
    if (f.x < -0.0001 || f.y < -0.0001 || f.x + f.width > 1.0001 || f.y + f.height > 1.0001) result.push_back(zone);
  }
  return result;
}

}  // namespace StageGeometry

namespace {

struct PresetRow {
  std::int64_t width, height;
  std::string_view label;
};

// Rows follow the order of StageCanvasPreset, because width, height and label use the enum value
// as an unchecked index.
constexpr std::array<PresetRow, 9> presetRows{{
    {1920, 1080, "16:9 \u00B7 1920\u00D71080"},
    {3840, 2160, "16:9 4K \u00B7 3840\u00D72160"},
    {1920, 1200, "16:10 \u00B7 1920\u00D71200"},
    {1440, 1080, "4:3 \u00B7 1440\u00D71080"},
    {2560, 1080, "21:9 \u00B7 2560\u00D71080"},
    {3840, 1080, "32:9 LED wall \u00B7 3840\u00D71080"},
    {5760, 1080, "48:9 LED wall \u00B7 5760\u00D71080"},
    {1080, 1920, "9:16 portrait \u00B7 1080\u00D71920"},
    {1280, 720, "16:9 720p \u00B7 1280\u00D7720"},
}};

}  // namespace

std::int64_t width(StageCanvasPreset preset) { return presetRows[static_cast<std::size_t>(preset)].width; }
std::int64_t height(StageCanvasPreset preset) { return presetRows[static_cast<std::size_t>(preset)].height; }
std::string_view label(StageCanvasPreset preset) { return presetRows[static_cast<std::size_t>(preset)].label; }

// Both sides must match exactly and orientation counts: 1080 by 1920 is portrait, not hd. No two
// rows share a size, so at most one preset fits.
std::optional<StageCanvasPreset> matchCanvasPreset(std::int64_t w, std::int64_t h) {
  for (StageCanvasPreset p : allCases<StageCanvasPreset>()) {
    if (width(p) == w && height(p) == h) return p;
  }
  return std::nullopt;
}

}  // namespace qv
