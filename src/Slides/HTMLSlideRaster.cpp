// Rasterising the slide PDFs of the offscreen renderer into deck frames, pages in parallel.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include <sched.h>

#include <poppler-qt6.h>

#include "Slides/HTMLSlideRenderer.h"
#include "Slides/IngestError.h"
#include "Slides/PDFRaster.h"

namespace qv {

namespace {

// The cores this process may run on (its affinity), not the machine's count.
std::size_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::vector<FrameRef> HTMLSlideRenderer::rasterize(const std::vector<QByteArray>& pdfs,
                                                   const std::filesystem::path& folder, const std::string& framesDir,
                                                   const std::optional<std::filesystem::path>& flatPDF,
                                                   const CancelToken& cancel) {
  if (cancel.cancelled()) throw IngestError("not rendered");
  if (flatPDF) {
    try {
      writeFlat(pdfs, *flatPDF);
    } catch (const std::exception&) {
      // The flat PDF is a convenience; the frames matter.
    }
  }
  struct Slot {
    std::optional<FrameRef> frame;
    std::exception_ptr error;
  };
  std::vector<Slot> results(pdfs.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < pdfs.size(); i = next++) {
      Slot& slot = results[i];
      const std::string number = std::to_string(i + 1);
      try {
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdfs[i]);
        if (!doc || doc->isLocked() || doc->numPages() < 1) throw IngestError("Couldn't render slide " + number + ".");
        const auto image = PDFRaster::render(*doc, 0, QSize(3840, 2160), false);
        if (!image) throw IngestError("Couldn't render slide " + number + ".");
        char name[32];
        std::snprintf(name, sizeof name, "/s%03zu-f01.png", i + 1);
        const std::string relative = framesDir + name;
        // An import that ended (a time-out) deletes its folder: don't make it again.
        if (cancel.cancelled()) throw IngestError("not rendered");
        PDFRaster::writePNG(*image, folder / relative);
        slot.frame = FrameRef{relative, image->width(), image->height()};
      } catch (...) {
        slot.error = std::current_exception();
      }
    }
  };
  const std::size_t threads = std::min<std::size_t>(usableCores(), std::max<std::size_t>(pdfs.size(), 1));
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  std::vector<FrameRef> frames;
  for (Slot& s : results) {
    if (s.error) std::rethrow_exception(s.error);
    frames.push_back(*s.frame);
  }
  return frames;
}

}  // namespace qv
