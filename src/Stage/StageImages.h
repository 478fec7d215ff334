#pragma once

// The stage's cached image makers: bitmap thumbnails of image files (logos, end image, slides)
// and join QR codes. One process-wide cache keyed by path or text and size, bounded by bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Stage/StageFrame.h"

namespace qv {

namespace StageImages {

// The file as an ARGB32 premultiplied bitmap whose longer side is at most `maxPixel`, its
// orientation applied; none without a path or when the file cannot be read (nothing cached).
StageImage load(const std::optional<std::filesystem::path>& path, int maxPixel);
// The same bitmap when it is in the cache already; none (nothing decoded) otherwise.
StageImage cached(const std::filesystem::path& path, int maxPixel);

// Runs a decode somewhere other than the caller's thread.
using Post = std::function<void(std::function<void()>)>;
// What `load` gives, for the stage tick, without waiting: the bitmap when the cache holds it
// for the file as it is now; otherwise a decode is posted (one at a time per file and size) and
// the bitmap of the file as it was before, if still cached, or none is returned. A file that
// could not be read or decoded is not tried again until its size or time changes.
StageImage request(const std::filesystem::path& path, int maxPixel, const Post& post);
// The same for a bitmap `make` draws from the file (a movie's poster), cached under `key`.
StageImage request(const std::string& key, const std::filesystem::path& path, std::function<StageImage()> make,
                   const Post& post);

// A QR code of `text` (level M) scaled by a whole factor to at most `pixels` wide; none when no
// code can be made or the factor would be below 1.
StageImage qr(const std::string& text, int pixels);
// That code when it is in the cache already; none (nothing made) otherwise.
StageImage cachedQR(const std::string& text, int pixels);

// A copy of packed 32-bit BGRA pixels with opaque alpha (captures, camera and movie frames).
StageImage fromBGRA(int width, int height, const std::uint8_t* pixels);

// Whether QR codes can be made in this build.
bool qrAvailable();

// Cache figures, for tests and the benchmark.
std::size_t cachedEntries();
void setCacheLimit(std::size_t bytes);

}  // namespace StageImages

}  // namespace qv
