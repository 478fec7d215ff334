#pragma once

// Generated slide HTML (one "section.slide" per slide, stacked without gaps) drawn offscreen:
// one load, then one single-page PDF per slide with the rectangles of its [data-probe]
// elements, and the PNG frames of a deck folder made from those PDFs.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QSizeF>

#include <qcoro/qcorotask.h>

#include "Shared/Slides/SlideDeck.h"
#include "Slides/CancelToken.h"

namespace qv {

class HTMLSlideRenderer {
 public:
  struct Page {
    QByteArray pdf;                                // one page
    std::map<std::string, NormalizedRect> probes;  // fractions of the section
  };

  // Loads html without a base URL in an offscreen page size.width wide and count slides high
  // (at least one), page scripts off and every request refused; waits for images and fonts,
  // runs the fit script (an async function body), measures the probes, then prints one page
  // per slide. The page's script failures are ignored; a failed load or print throws Err, and a
  // browser or page that went away (died, hung, crashed) RendererLost at once.
  static QCoro::Task<std::vector<Page>> run(std::string html, int count, QSizeF size,
                                            std::optional<std::string> fitScript, bool transparent);

  // The probe list a probe script's JSON text gives (empty for any other shape).
  static std::vector<std::map<std::string, NormalizedRect>> readProbes(const std::string& text);

  // Draws page 1 of every PDF, in parallel, as an opaque PNG fitting 3840 x 2160 into
  // folder/framesDir/s%03d-f01.png; writes all pages to flatPDF first when given (its failure
  // ignored). Every page is tried; the first failure in page order is thrown (IngestError
  // "Couldn't render slide N." or the PNG writer's error). Once cancel is set nothing more is
  // written ("not rendered"). Call from a background thread.
  static std::vector<FrameRef> rasterize(const std::vector<QByteArray>& pdfs, const std::filesystem::path& folder,
                                         const std::string& framesDir,
                                         const std::optional<std::filesystem::path>& flatPDF,
                                         const CancelToken& cancel = {});

  // All pages as one PDF file; unreadable pages are skipped. Throws Err when it can't write.
  static void writeFlat(const std::vector<QByteArray>& pdfs, const std::filesystem::path& target);
};

}  // namespace qv
