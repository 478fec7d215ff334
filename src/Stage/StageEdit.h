#pragma once

// The geometry behind the show designer's gestures on a canvas of output pixels: snapping to
// the canvas, the safe area and the other elements with guide lines, spacing markers, resizing
// by handle, align and distribute. Pure functions of their arguments, except that `snapMove`
// updates the caller's sticky pair, which carries the snap from one pointer event to the next.

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/RawEnum.h"
#include "Shared/Stage/StageElement.h"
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

// ---- the designer's canvas: items, writing rectangles back, viewport, zoom, drawing order ----

// The fixed ids the two overlays go by wherever the designer names items.
const Uuid& tallyID();
const Uuid& lowerThirdID();

// The design canvas of one output: each side at least 16 pixels.
struct Canvas {
  StageSize size;
  SafeArea safeArea;
  StageRect safe;  // the safe rectangle in canvas pixels
  StageRect whole() const { return {0, 0, size.width, size.height}; }
  double aspect() const { return size.width / size.height; }
};
Canvas canvas(const StageOutputConfig& target);

// One editable thing on the canvas: a zone of the layout or one of the two overlays.
struct Item {
  enum class Kind { zone, tally, lowerThird };
  Uuid id;
  Kind kind = Kind::zone;
  StageElement element = StageElement::slide;  // for zones
  StageRect rect;
  bool bleed = false, locked = false, hidden = false, aspectLock = false, visible = true;
  bool operator==(const Item&) const = default;
};
// "Slide", ..., "LIVE tally", "Lower third".
std::string_view label(const Item& item);
std::string_view label(StageElement element);
// The symbol name of the item's kind.
std::string_view icon(const Item& item);

using Rects = std::map<Uuid, StageRect>;

// The layout's zones back to front (hidden ones too), then the lower third and the LIVE tally
// when the show switches them on; `live` rectangles stand in for the stored ones.
std::vector<Item> items(const StageLayout& layout, const StageOverlays& overlays, const Canvas& canvas,
                        const Rects& live = {});
// The lower third where no placement puts it: above the highest shown caption zone, else at
// the foot of the safe rectangle.
StageRect defaultLowerThird(StageSize canvas, const StageRect& safe, std::optional<double> captionTop);
// Canvas rectangles written back into a copy of the layout as zone frames and overlay
// placements (a missing placement is made); ids that name nothing are ignored.
StageLayout apply(const Rects& rects, const StageLayout& layout, const Canvas& canvas);

// Where the canvas sits in a view: a canvas point p is drawn at origin + p · scale.
struct Viewport {
  double scale = 1;
  Point origin;
  bool operator==(const Viewport&) const = default;
};
struct ZoomState {
  std::optional<double> zoom;  // none: fit, or fill with `fill`
  bool fill = false;
  Point pan;
  double margin = 48;
};
Viewport viewport(StageSize view, StageSize canvas, const ZoomState& state);
// An explicit zoom of at most 4, at least 0.25 (or less while fitted, down to the fitted scale
// or the factor asked); the pan is rescaled so the view's centre stays on the same canvas point.
ZoomState setZoom(const ZoomState& state, double factor, double lastScale);

enum class Order { forward, backward, front, back };
// The ids in drawing order rearranged: selected ones move past one unselected neighbour, or to
// the front or back, runs of selected ids keeping their inner order.
std::vector<Uuid> reorder(std::vector<Uuid> ordered, const std::set<Uuid>& selected, Order order);

}  // namespace qv::StageEdit

namespace qv {
template <>
struct RawTexts<StageEdit::Align> {
  static constexpr std::array<std::string_view, 6> texts{"left", "hCenter", "right", "top", "vCenter", "bottom"};
  static constexpr const char* what = "an alignment";
};
}  // namespace qv
