#pragma once

// Small images of single slides as the stage shows them in a look: structured slides drawn in
// the look's colours (cached, at most 160, first in first out), picture slides read from their
// files.

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Shared/Slides/SlideDeck.h"
#include "Stage/StageFrame.h"
#include "Stage/StageTheme.h"

namespace qv {

namespace SlideThumbnails {

inline constexpr std::size_t cacheLimit = 160;

struct Look {
  StageTheme theme;
  std::string key;  // the look's raw name and the five branding colours the theme reads
  Look(StageLook look, const SeriesBranding& branding);
};

// Draws a structured slide at a build step into a rectangle. Without one installed, the stage's
// structured-slide view draws it (without a video's still).
using DrawStructured = std::function<void(QPainter&, const QRectF&, const StructuredSlide&, std::int64_t build,
                                          const std::filesystem::path& folder, const StageTheme&)>;
void installStructuredDrawing(DrawStructured draw);

// A fingerprint of everything of the structured form that changes its picture.
std::size_t fingerprint(const StructuredSlide& slide);

// At most `maxPixel` wide; none without a folder or without a picture.
StageImage image(const Slide& slide, std::int64_t frame, const std::optional<std::filesystem::path>& folder,
                 const Look& look, int maxPixel);

std::size_t cachedEntries();

}  // namespace SlideThumbnails

}  // namespace qv
