#pragma once

// The one painter of a stage frame: backdrop, zones with their element views, the floating
// question card, the lower third and live tally, blackout and guides. Immediate painting from
// the frame's records and times only, so one frame gives the same pixels in every output.

#include <functional>

#include <QImage>
#include <QRectF>

#include "Shared/Stage/StageGeometry.h"
#include "Stage/StageFrame.h"

class QPainter;

namespace qv {

class StageCanvas {
 public:
  // Paints the caller's live slide into a slide zone's rectangle.
  using LiveSlide = std::function<void(QPainter&, const QRectF&)>;

  static void paint(QPainter& p, const StageFrame& frame, const StageLayout& layout, StageSize size,
                    StagePurpose purpose, const SafeArea& safe, bool showGuides, const LiveSlide& liveSlide = {});
  // The look's backdrop of a frame, without zones (the full-screen scenes draw on it too).
  // Still backdrops come from a small cache keyed by theme and size.
  static void backdrop(QPainter& p, const StageFrame& frame, StageSize size);
  // Empties the canvas's caches (backdrops, scaled slide pictures, the calling thread's text
  // layouts; shadows have their own).
  static void clearCaches();
  // Makes the canvas the stage's drawing (StageDrawing) and hands structured slides the stage's
  // image loader. Called once at start-up, on the main thread.
  static void install();
  // A frame as an image (premultiplied ARGB; transparent layouts keep their alpha).
  static QImage render(const StageFrame& frame, const StageLayout& layout, StageSize size, StagePurpose purpose,
                       const SafeArea& safe, bool showGuides = false);
};

}  // namespace qv
