/*
 * Turns a PowerPoint package into a SlideDeck without LibreOffice. The package is unpacked under
 * the deck folder's ".work", its visible slides become one HTML document, and the printed pages
 * are rasterised into frames. The drawn list sets the order for all of it: parts, pages, frames
 * and deck slides are matched by position alone. The hooks for videos and structure run last, on a
 * deck that already holds its slides, and cancellation is tested between the long steps.
 */
#include "Slides/OfficeFreePPTX.h"

#include <QSizeF>

#include "Slides/DeckIngest.h"
#include "Slides/HTMLSlideRenderer.h"
#include "Slides/IngestError.h"
#include "Slides/PPTXRenderer.h"
#include "Slides/SyncBridge.h"
#include "Slides/Zip.h"

namespace qv {

namespace {

void checkCancelled(const OfficeFreeHooks& hooks) {
  if (hooks.cancel.cancelled()) throw IngestError("The import was cancelled.");
}

}  // namespace

SlideDeck officeFreePPTX(const std::filesystem::path& file, const PPTXReader& reader,
                         const std::filesystem::path& folder, const std::optional<std::string>& why,
                         const OfficeFreeHooks& hooks) {
  const auto progress = [&](const std::string& line) {
    if (hooks.progress) hooks.progress(line);
  };
  const std::filesystem::path unpacked = folder / ".work" / "pptx";
  std::error_code ignored;
  // Parts left by an earlier unpacking would mix with this package's.
  std::filesystem::remove_all(unpacked, ignored);
  std::filesystem::create_directories(unpacked);  // throws the file system's error

  progress("Reading the PowerPoint file\u2026");
  Zip::unpack(file, unpacked);  // "Couldn't unpack <name>." for anything it won't unpack

  std::vector<PPTXReader::SlideInfo> drawn;
  for (PPTXReader::SlideInfo& s : reader.slides())
    if (!s.hidden) drawn.push_back(std::move(s));
  // A deck with only hidden slides stops here, before any drawing.
  if (drawn.empty()) throw IngestError("This PowerPoint file has no visible slides.");

  PPTXRenderer renderer(unpacked);
  std::vector<std::string> parts;
  for (const auto& s : drawn) parts.push_back(s.part);
  std::string html = renderer.document(parts);
  const int count = static_cast<int>(drawn.size());
  const QSizeF size(1920, renderer.pageHeight());

  progress("Drawing " + std::to_string(count) + " slides without LibreOffice\u2026");
  // The lambda owns its html, count and size, so the task it starts refers to nothing on this
  // stack frame.
  const std::vector<HTMLSlideRenderer::Page> pages = SyncBridge::run<std::vector<HTMLSlideRenderer::Page>>(
      600, [html = std::move(html), count, size]() -> QCoro::Task<std::vector<HTMLSlideRenderer::Page>> {
        return HTMLSlideRenderer::run(html, count, size, std::nullopt, false);
      });
  // The drawing isn't given the cancel token, so a cancel during it takes effect only here.
  checkCancelled(hooks);

  std::vector<QByteArray> pdfs;
  for (const auto& p : pages) pdfs.push_back(p.pdf);
  const std::filesystem::path flat = folder / ".work" / "slides.pdf";
  const std::vector<FrameRef> frames = HTMLSlideRenderer::rasterize(pdfs, folder, "frames", flat, hooks.cancel);
  checkCancelled(hooks);
  // An error from exists counts as no file, and the hook is then skipped.
  if (hooks.onFlatPDF && std::filesystem::exists(flat, ignored)) hooks.onFlatPDF(flat);

  std::vector<std::string> warnings;
  // Without a reason in why, this warning is left out; the fidelity note below is set either way.
  if (why) warnings.push_back("LibreOffice couldn't render this deck (" + *why + "), so Quorvella drew it.");
  for (const std::string& w : renderer.warnings()) warnings.push_back(w);
  // Counts visible slides only: 1 gives "1 slide has click animations", 3 gives "3 slides have
  // click animations".
  const auto builds = std::count_if(drawn.begin(), drawn.end(), [](const auto& s) { return s.hasBuilds; });
  if (builds > 0)
    warnings.push_back(std::to_string(builds) + " slide" + (builds == 1 ? " has" : "s have") +
                       " click animations; they show their finished state.");

  SlideDeck deck = DeckIngest::newDeck("ooxml", file);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    Slide slide;
    slide.id = Uuid::random();
    slide.kind = Slide::Kind::image;
    // With fewer frames than slides, the later slides have no frame but keep their text, title and
    // notes.
    if (i < frames.size()) slide.frames = {frames[i]};
    slide.text = drawn[i].text;
    slide.title = DeckIngest::titleRule(drawn[i].title, drawn[i].text);
    slide.notes = drawn[i].notes;
    // The reader's own index is kept because i counts visible slides only.
    slide.sourceIndex = drawn[i].index;
    deck.slides.push_back(std::move(slide));
  }
  deck.warnings = std::move(warnings);
  deck.fidelityNote = officeFreeFidelityNote;

  if (hooks.attachVideos) hooks.attachVideos(reader, drawn, deck, folder);
  checkCancelled(hooks);
  if (hooks.attachStructure) hooks.attachStructure(unpacked, drawn, deck, folder);
  return deck;
}

}  // namespace qv
