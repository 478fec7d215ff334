/*
 * Turns text into a square grid of dark and light modules with libqrencode, then samples that grid
 * pixel by pixel into an image. A failed encoding travels up as nullopt, so no partial grid or
 * image comes out.
 */
#include "UI/Panels/QR.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <qrencode.h>

namespace qv::QR {

std::optional<std::vector<std::vector<bool>>> modules(const std::string& text, int quiet) {
  // Eight-bit mode keeps the bytes exactly as given (no Kanji or case folding).
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  // The encoder returns null when it can't make a code, for example for empty text or more bytes
  // than the largest code holds.
  if (!code || code->width <= 0) return std::nullopt;
  const int w = code->width;
  const int q = std::max(0, quiet);
  std::vector<std::vector<bool>> grid(std::size_t(w + 2 * q), std::vector<bool>(std::size_t(w + 2 * q), false));
  // Bit 0 of a module's byte is its colour; the other bits describe its role in the code and must
  // be masked off.
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < w; ++x) grid[std::size_t(y + q)][std::size_t(x + q)] = code->data[y * w + x] & 1;
  return grid;
}

std::optional<QImage> image(const std::string& text, double size) {
  const int pixels = int(std::lround(size));
  if (pixels < 1) return std::nullopt;
  const auto grid = modules(text);
  if (!grid) return std::nullopt;
  const int n = int(grid->size());
  const double scale = double(pixels) / double(n);
  QImage img(pixels, pixels, QImage::Format_RGB32);
  const QRgb dark = qRgb(0, 0, 0), light = qRgb(255, 255, 255);
  for (int y = 0; y < pixels; ++y) {
    // With 21 modules and a quiet zone of 1, n is 23; at 230 pixels scale is 10, so y = 9 gives
    // 0.95, row 0, and y = 10 gives row 1.
    const auto& row = (*grid)[std::size_t(std::min(n - 1, int((y + 0.5) / scale)))];
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < pixels; ++x) line[x] = row[std::size_t(std::min(n - 1, int((x + 0.5) / scale)))] ? dark : light;
  }
  return img;
}

}  // namespace qv::QR
