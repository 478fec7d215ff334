/*
 * Draws SVG markup to PNG files by way of HTML and PDF. Each item is embedded as a base64 image in
 * a one-section page, which the HTML renderer prints to PDF and Poppler then rasterises with
 * transparency. Items run one after another, and a failed step throws.
 */
#include "Slides/SVGStills.h"

#include <algorithm>
#include <cmath>

#include <poppler-qt6.h>

#include "Slides/HTMLSlideRenderer.h"
#include "Slides/IngestError.h"
#include "Slides/PDFRaster.h"

namespace qv::SVGStills {

// The floor of 0.2 limits the height to 6000 and avoids dividing by zero; an aspect of 1.5 gives
// 800.
int pageHeight(double aspect) { return static_cast<int>(std::lround(1200.0 / std::max(aspect, 0.2))); }

std::string page(const std::string& svg, double aspect) {
  const std::string h = std::to_string(pageHeight(aspect));
  return "<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
         "content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:\"><style>"
         "html,body{margin:0;padding:0;background:transparent}section{position:absolute;left:0;top:0;width:1200px;height:" +
         h + "px}img{width:100%;height:100%;display:block}</style></head><body><section class=\"slide\"><img alt=\"\" "
         "src=\"data:image/svg+xml;base64," +
         QByteArray::fromStdString(svg).toBase64().toStdString() + "\"></section></body></html>";
}

QCoro::Task<> render(std::vector<Item> items, std::filesystem::path folder, CancelToken cancel) {
  for (const Item& item : items) {
    const int h = pageHeight(item.aspect);
    const auto pages = co_await HTMLSlideRenderer::run(page(item.svg, item.aspect), 1, QSizeF(1200, h), std::nullopt, true);
    if (pages.empty()) throw IngestError("Couldn't draw an SVG chart.");
    auto doc = Poppler::Document::loadFromData(pages.front().pdf);
    if (!doc || doc->numPages() < 1) throw IngestError("Couldn't draw an SVG chart.");
    // The same 0.2 floor as in pageHeight() keeps the raster in proportion to the page.
    const auto image = PDFRaster::render(*doc, 0, QSize(2400, static_cast<int>(std::lround(2400.0 / std::max(item.aspect, 0.2)))), true);
    if (!image) throw IngestError("Couldn't draw an SVG chart.");
    // Checked after the slow steps and right before writing, so a cancel during drawing leaves no
    // file for this item.
    if (cancel.cancelled()) throw IngestError("not rendered");
    PDFRaster::writePNG(*image, folder / item.still);
  }
}

}  // namespace qv::SVGStills
