#pragma once

// Structured slides drawn natively in the show's look: recipe, fitted title and blocks,
// rich-text runs, build steps and the media area.

#include <filesystem>
#include <functional>

#include <QRectF>

#include "Stage/StageCanvasRules.h"
#include "Stage/StageFrame.h"
#include "Stage/StageTheme.h"

class QPainter;

namespace qv::StructuredSlideView {

// Loads a deck picture at most `maxPixels` on its longer side; none when it can't be read. The
// stage runtime installs its cached image loader; the default reads the file directly.
using Loader = std::function<StageImage(const std::filesystem::path& file, int maxPixels)>;
void setLoader(Loader loader);

void paint(QPainter& p, const QRectF& zone, const StructuredSlide& slide, std::int64_t build,
           const std::filesystem::path& folder, const StageImage& video, const StageTheme& theme,
           const StageInsets& clear);

}  // namespace qv::StructuredSlideView
