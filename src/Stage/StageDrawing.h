#pragma once

// The one seam through which every output, window, preview and thumbnail draws a frame. The
// stage canvas installs its drawing here; until then a frame is drawn as the look's plain
// backdrop.

#include <functional>

#include "Shared/Stage/StageGeometry.h"
#include "Shared/Stage/StageOutput.h"
#include "Stage/StageFrame.h"

class QPainter;
class QSizeF;

namespace qv {

struct StageDrawRequest {
  const StageFrame& frame;
  const StageLayout& layout;
  StagePurpose purpose;
  SafeArea safeArea;
  bool showGuides = false;
};

namespace StageDrawing {

using Draw = std::function<void(QPainter&, const QSizeF&, const StageDrawRequest&)>;

// Installs the canvas (main thread, at start-up).
void install(Draw draw);
// Draws a frame at a size with the installed canvas, else the backdrop.
void draw(QPainter& painter, const QSizeF& size, const StageDrawRequest& request);
// The look's backdrop: the theme's background gradient, nothing when the layout is transparent.
void drawBackdrop(QPainter& painter, const QSizeF& size, const StageDrawRequest& request);

}  // namespace StageDrawing

}  // namespace qv
