#pragma once

// Drawing PDF pages into bitmaps (Poppler) and writing them as PNG files.

#include <filesystem>
#include <optional>

#include <QImage>
#include <QSize>

namespace Poppler {
class Document;
}

namespace qv::PDFRaster {

// A page of the document (its rotation applied) fitted into the target size keeping its proportions, each
// side rounded to whole pixels, high-quality antialiasing; on transparency when asked, on
// white otherwise. None when the page has no area or no bitmap can be made.
std::optional<QImage> render(Poppler::Document& document, int page, QSize fitting, bool transparent);

// The compression frames are written with (Qt's scale, 0 to 100).
inline constexpr int pngCompression = 20;

// Creates the folder and its parents, then writes the PNG, lossless. Throws Err ("Can't write <name>").
void writePNG(const QImage& image, const std::filesystem::path& file);

}  // namespace qv::PDFRaster
