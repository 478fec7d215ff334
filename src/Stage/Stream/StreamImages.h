#pragma once

// The images inside the stream documents, as data URLs: QR codes as PNG and the end image as
// the first of four JPEG renditions that fits the budget (cached per file and modification time).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "Stage/Stream/StreamDocs.h"

namespace qv::StreamImages {

// "data:image/png;base64," and the PNG of a QR code of the text at `pixels`; none for an empty
// text or when no code can be made.
std::optional<std::string> qrPNG(const std::string& text, int pixels = 264);

// Longest side 1600 at quality 72, 1280 at 66, 960 at 60, 720 at 55: the first whose Base64
// length (bytes × 4 / 3) is below the budget. The last answer is kept for the file path and its
// modification time, also when there was none.
std::optional<std::string> endImageJPEG(const std::filesystem::path& file, std::size_t budget);

// How many times endImageJPEG loaded a file (tests of the cache).
std::size_t endImageLoads();

StreamDocs::Images images();

}  // namespace qv::StreamImages
