#pragma once

// The geometry behind the show designer's gestures on a canvas of output pixels: snapping to
// the canvas, the safe area and the other elements with guide lines, spacing markers, resizing
// by handle, align and distribute. Pure functions of their arguments, except that `snapMove`
// updates the caller's sticky pair, which carries the snap from one pointer event to the next.

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Shared/Stage/RawEnum.h"
#include "Shared/Stage/StageGeometry.h"

namespace qv::StageEdit {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Guide {
  enum class Axis { x, y };  // x: a vertical line at x = at; y: a horizontal one
  Axis axis = Axis::x;
  double at = 0;
  double from = 0;  // along the other axis; from <= to
  double to = 0;
  bool operator==(const Guide&) const = default;
};

struct Distance {
  Point from;
  Point to;
  double value = 0;  // always above 0.5
  bool operator==(const Distance&) const = default;
};

// Which feature of a rectangle sits on a line: 0 minimum edge, 1 centre, 2 maximum edge.
struct Sticky {
  double line = 0;
  int feature = 0;
  bool operator==(const Sticky&) const = default;
};

struct StickyPair {
  std::optional<Sticky> x;
  std::optional<Sticky> y;
  bool operator==(const StickyPair&) const = default;
};

struct TargetLine {
  double at = 0;
  double lower = 0, upper = 0;  // the extent along the other axis of the line's rectangle
  bool operator==(const TargetLine&) const = default;
};

struct Targets {
  std::vector<TargetLine> x;  // vertical lines, for x positions
  std::vector<TargetLine> y;  // horizontal lines, for y positions
};

enum class Align { left, hCenter, right, top, vCenter, bottom };
enum class Axis { horizontal, vertical };
enum class Lead { width, height };

// "Align left edges", ...
std::string_view displayName(Align align);
// "align.horizontal.left", ...
std::string_view symbolName(Align align);

struct Moves {
  bool left = false, right = false, top = false, bottom = false;
};
Moves moves(StageGeometry::Handle handle);
// The nearest offset line − position within the threshold; ties keep the first.
std::optional<double> best(const std::vector<double>& positions, const std::vector<double>& lines, double threshold);

StageRect bounds(const std::vector<StageRect>& rects);
StageRect clampMove(const StageRect& r, const StageRect& to);
Targets targets(StageSize canvas, const StageRect& safe, const std::vector<StageRect>& others);
std::vector<Guide> guides(const StageRect& r, const std::vector<double>& xs, const std::vector<double>& ys,
                          const Targets& targets);
std::pair<StageRect, std::vector<Guide>> snapMove(const StageRect& r, const Targets& targets, double enter, double exit,
                                                   StickyPair& sticky);
std::vector<Distance> distances(const StageRect& r, const std::vector<StageRect>& others, const StageRect& safe);
StageRect resize(const StageRect& start, StageGeometry::Handle handle, double dx, double dy, bool keepAspect,
                 bool fromCenter, const StageRect& bounds, std::optional<Lead> lead = std::nullopt);
std::pair<StageRect, std::vector<Guide>> snapResize(const StageRect& start, StageGeometry::Handle handle, double dx,
                                                     double dy, bool keepAspect, bool fromCenter,
                                                     const StageRect& bounds, const Targets& targets, double threshold);
std::vector<StageRect> align(const std::vector<StageRect>& rects, Align align, const StageRect& to);
std::vector<StageRect> distribute(const std::vector<StageRect>& rects, Axis axis);

}  // namespace qv::StageEdit

namespace qv {
template <>
struct RawTexts<StageEdit::Align> {
  static constexpr std::array<std::string_view, 6> texts{"left", "hCenter", "right", "top", "vCenter", "bottom"};
  static constexpr const char* what = "an alignment";
};
}  // namespace qv
