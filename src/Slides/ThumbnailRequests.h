#pragma once

// Slide thumbnails made on worker threads for the deck views: each result is handed back on the
// main thread, to a receiver that may have gone or moved on by then.

#include <QImage>
#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Shared/Slides/SlideDeck.h"
#include "Shared/Stage/SeriesBranding.h"
#include "Shared/Stage/StageElement.h"

namespace qv::slides {

using Picture = std::shared_ptr<const QImage>;

// Runs SlideThumbnails::image for the slide off the main thread and calls `done` with the
// result on the main thread, unless `receiver` is gone by then.
void requestThumbnail(QObject* receiver, Slide slide, std::int64_t frame, std::optional<std::filesystem::path> folder,
                      StageLook look, SeriesBranding branding, int maxPixel, std::function<void(Picture)> done);

// Requests not yet answered (for tests and benchmarks).
int pendingThumbnails();

}  // namespace qv::slides
