#pragma once

// Drawing PDF pages into bitmaps (Poppler) and writing them as PNG files.

#include <cstdint>
#include <filesystem>
#include <optional>

#include <QImage>
#include <QSize>

namespace Poppler {
class Document;
class Page;
}

namespace qv::PDFRaster {

// A page of the document (its rotation applied) fitted into the target size keeping its proportions, each
// side rounded to whole pixels, high-quality antialiasing; on transparency when asked, on
// white otherwise. None when the page has no area or no bitmap can be made.
std::optional<QImage> render(Poppler::Document& document, int page, QSize fitting, bool transparent);

// Poppler's own drawing of a page at the resolution (a part of it when x, y, width and height are
// given): every drawing goes through here, so that the process's first one is made alone.
QImage drawPage(const Poppler::Page& page, double xdpi, double ydpi, int x = -1, int y = -1, int width = -1,
                int height = -1);

// A frame's PNG larger than this is written again with every row filter and more of zlib's effort.
inline constexpr std::uintmax_t compactPNGBytes = 2'000'000;

// Creates the folder and its parents, then writes the PNG, lossless: rows unfiltered at zlib's
// fastest level (a slide's flat areas and repeated rows pack to a few hundred kB for a 3840 x
// 2160 frame), again with PNG's adaptive filters when that came out over compactPNGBytes (a
// photograph). Throws Err ("Can't write <name>").
void writePNG(const QImage& image, const std::filesystem::path& file);

}  // namespace qv::PDFRaster
