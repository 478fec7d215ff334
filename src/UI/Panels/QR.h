#pragma once

// The one QR-code image maker: every view that shows a QR code asks it for an image of a text at
// a given width. No cache; each call encodes again.

#include <optional>
#include <string>
#include <vector>

#include <QImage>

namespace qv::QR {

// The modules of the code of `text`'s UTF-8 bytes at level M with `quiet` light modules around
// them (true: dark), row by row; none when no code can be made. The stage draws its join codes
// from these too.
std::optional<std::vector<std::vector<bool>>> modules(const std::string& text, int quiet = 1);

// The code as an image exactly `size` pixels wide and high: one unrounded scale, each pixel
// taking its module's colour (nearest neighbour, sharp edges). None when no code can be made or
// the size is under one pixel.
std::optional<QImage> image(const std::string& text, double size);

}  // namespace qv::QR
