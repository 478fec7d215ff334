#pragma once

// The aurora style's film grain: one 160 x 160 tile made once from a fixed seed and shared.

#include <cstdint>
#include <vector>

#include <QImage>

namespace qv::style {

// The tile's bytes: red, green, blue, alpha per pixel, rows from the top.
const std::vector<std::uint8_t>& auroraGrainBytes();
// The tile as an image (not premultiplied); built on first use, kept for the process.
const QImage& auroraGrainTile();

}  // namespace qv::style
