/*
 * Builds the grain's pixel bytes once as white with pseudo-random alpha, then wraps them into a
 * shared image.
 */
#include "UI/Style/AuroraGrain.h"

namespace qv::style {

const std::vector<std::uint8_t>& auroraGrainBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    constexpr int side = 160;
    std::vector<std::uint8_t> b(static_cast<std::size_t>(side) * side * 4, 0);
    std::uint64_t s = 0x9e3779b97f4a7c15ULL;
    for (std::size_t i = 0; i < b.size(); i += 4) {
      b[i] = b[i + 1] = b[i + 2] = 255;
      // A linear congruential step that wraps modulo 2^64; alpha takes the top byte because the
      // low bits of such a sequence repeat quickly.
      s = s * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL;
      b[i + 3] = static_cast<std::uint8_t>(s >> 56);
    }
    return b;
  }();
  return bytes;
}

const QImage& auroraGrainTile() {
  static const QImage tile = [] {
    const auto& b = auroraGrainBytes();
    QImage img(b.data(), 160, 160, 640, QImage::Format_RGBA8888);
    return img.copy();  // own the pixels
  }();
  return tile;
}

}  // namespace qv::style
