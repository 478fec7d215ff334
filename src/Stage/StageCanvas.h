#pragma once

// The one painter of a stage frame: backdrop, zones with their element views, the floating
// question card, the lower third and live tally, blackout and guides. Immediate painting from
// the frame's records and times only, so one frame gives the same pixels in every output.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QRectF>

#include "Shared/Stage/StageGeometry.h"
#include "Stage/StageCanvasRules.h"
#include "Stage/StageFrame.h"

class QPainter;
class QRegion;

namespace qv {

class StageCanvas {
 public:
  // Paints the caller's live slide into a slide zone's rectangle.
  using LiveSlide = std::function<void(QPainter&, const QRectF&)>;

  static void paint(QPainter& p, const StageFrame& frame, const StageLayout& layout, StageSize size,
                    StagePurpose purpose, const SafeArea& safe, bool showGuides, const LiveSlide& liveSlide = {});
  // The same for a caller that paints only `exposed` (in the coordinates the painter's world
  // transform maps into, clipped there by the caller): pieces (below) whose ink misses it are
  // not drawn. Inside `exposed` the pixels are those of the whole paint.
  static void paint(QPainter& p, const StageFrame& frame, const StageLayout& layout, StageSize size,
                    StagePurpose purpose, const SafeArea& safe, bool showGuides, const QRegion& exposed);
  // One piece of the program picture, in drawing order: a zone (shown or not), the floating
  // question card, the lower third, the live tally. `ink` is the area, in canvas pixels, that its
  // pixels can reach (shadows and glows included); the rest is what its drawing reads besides
  // the frame's records, its moment and the layout's other fields. Where two pictures' pieces
  // are equal one by one, they differ only inside the ink of the pieces that are not.
  struct Piece {
    enum class Kind { zone, card, lowerThird, tally };
    Kind kind = Kind::zone;
    QRectF ink;
    std::optional<StageZone> zone;
    bool shown = true;
    StageRect rect;
    StageInsets clear;
    bool cardZoneDrawn = false;
    double u = 0, presence = 0;
    bool placed = false;
    bool operator==(const Piece&) const = default;
  };
  // A frame's pieces; none while a layout morph runs (every zone moves: paint it all).
  static std::optional<std::vector<Piece>> pieces(const StageFrame& frame, const StageLayout& layout,
                                                  StageSize size, StagePurpose purpose, const SafeArea& safe);
  // The look's backdrop of a frame, without zones (the full-screen scenes draw on it too).
  // Still backdrops come from a small cache keyed by theme and size.
  static void backdrop(QPainter& p, const StageFrame& frame, StageSize size);
  // Empties the canvas's caches (backdrops, scaled slide pictures, the calling thread's text
  // layouts; shadows have their own).
  static void clearCaches();
  // Makes the canvas the stage's drawing (StageDrawing) and hands structured slides the stage's
  // image loader. Called once at start-up, on the main thread.
  static void install();
  // What drawing a frame takes from its time, for one layout, size, purpose and safe area:
  // which zones show (flashes, the pop-up card), the slide and scene fades, the layout morph,
  // the overlays' presence, the tally's clock, blink and pulse, the public timer, the wall's
  // countdown and the aurora's drift (`wholePixels`: drawn at whole pixels at scale 1, where
  // the aurora moves in steps). Two frames with the same records (`sameRecords`) and equal
  // moments paint the same pixels, so a view can keep what it painted.
  struct Moment {
    std::vector<double> values;
    std::string texts;
    bool operator==(const Moment&) const = default;
  };
  static Moment moment(const StageFrame& frame, const StageLayout& layout, StageSize size, StagePurpose purpose,
                       const SafeArea& safe, bool wholePixels);
  // Whether two frames hold the same records for drawing: everything but their sequence
  // number, their time and the rule engine's memory of past values.
  static bool sameRecords(const StageFrame& a, const StageFrame& b);
  // The same for every record but the captions, which only the caption zones draw (and whose
  // presence shows or hides them, which their pieces hold).
  static bool sameRecordsButCaptions(const StageFrame& a, const StageFrame& b);
  // A frame as an image (premultiplied ARGB; transparent layouts keep their alpha).
  static QImage render(const StageFrame& frame, const StageLayout& layout, StageSize size, StagePurpose purpose,
                       const SafeArea& safe, bool showGuides = false);
};

}  // namespace qv
