// Rendering a deck JSON document into frames: one offscreen load, then rasterising off the
// main thread.

#include <QThread>

#include "Platform/OffMain.h"
#include "Slides/HTMLSlideRenderer.h"
#include "Slides/IngestError.h"
#include "Slides/JSONDeckRenderer.h"

namespace qv::JSONDeckRenderer {

// The arguments are taken by value because the body suspends at each co_await: the coroutine keeps
// its own copies, whatever the caller does with its own meanwhile.
QCoro::Task<Output> render(JSONDeck deck, DeckRenderStyle style, std::filesystem::path folder,
                           std::optional<std::filesystem::path> flatPDF, CancelToken cancel) {
  Output out;
  // Returning here leaves the frames of an earlier render in place.
  if (deck.slides.empty()) co_return out;
  const int count = static_cast<int>(deck.slides.size());
  std::vector<HTMLSlideRenderer::Page> pages =
      co_await HTMLSlideRenderer::run(document(deck, style, folder), count, QSizeF(1920, 1080), fitScript(), false);
  const std::string framesDir = "frames/" + style.key();
  // Tested after the load and before the removal, so a cancel during the load keeps the old
  // frames.
  if (cancel.cancelled()) throw IngestError("not rendered");
  std::error_code ec;
  std::filesystem::remove_all(folder / framesDir, ec);  // a failure leaves old frames to be overwritten
  std::vector<QByteArray> pdfs;
  pdfs.reserve(pages.size());
  for (const auto& p : pages) pdfs.push_back(p.pdf);
  std::vector<FrameRef> frames;
  // The worker fills frames and reads the other locals by reference, so nothing below may touch
  // them until finished() has been awaited.
  WorkerThread worker([&] { frames = HTMLSlideRenderer::rasterize(pdfs, folder, framesDir, flatPDF, cancel); },
                      QThread::HighPriority);
  co_await worker.finished();
  out.frames = std::move(frames);
  // A page without the probe gets no entry: with videos on pages 0 and 2, the keys are 0 and 2.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto it = pages[i].probes.find("video");
    if (it != pages[i].probes.end()) out.videoRects[static_cast<std::int64_t>(i)] = it->second;
  }
  co_return out;
}

}  // namespace qv::JSONDeckRenderer
