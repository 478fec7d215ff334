#pragma once

// One deck import: checks the file type, makes the deck folder (named by a fresh UUID, which is
// also the deck's id), hands the file to the path for its format (PDF, deck JSON, Keynote,
// PowerPoint), then finishes, saves and cleans up. A failed import leaves no folder behind.
// Synchronous: it blocks its thread, which may be the main thread (waits on drawing and
// downloads keep the event loop turning there).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Slides/SlideDeck.h"
#include "Slides/DeckImporter.h"
#include "Slides/JSONDeck.h"
#include "Slides/JSONDeckRenderer.h"
#include "Slides/PPTXReader.h"

namespace Poppler {
class Document;
}

namespace qv {


class DeckIngest {
 public:
  explicit DeckIngest(DeckImportOptions options);

  // Throws IngestError (or the file system's error) with the sentence for the presenter.
  ImportedDeck importFile(const std::filesystem::path& file);

  // The format paths; each builds the whole deck inside folder.
  SlideDeck pdfDeck(const std::filesystem::path& file, const std::filesystem::path& folder);
  SlideDeck jsonDeck(const std::filesystem::path& file, const std::filesystem::path& folder);
  SlideDeck keynoteDeck(const std::filesystem::path& file, const std::filesystem::path& folder);
  SlideDeck quickLookKeynote(const std::filesystem::path& file, const std::filesystem::path& folder,
                             const std::optional<std::string>& why);
  SlideDeck pptxDeck(const std::filesystem::path& file, const std::filesystem::path& folder);
  // A PowerPoint package exported to PDF by LibreOffice, facts from the package itself.
  SlideDeck officeDeck(const std::filesystem::path& file, const PPTXReader& reader,
                       const std::filesystem::path& folder, const std::string& renderer);

  // PowerPoint steps shared by every path that draws a package.
  // The package's slides an export of pageCount pages shows: the visible ones, or all of them
  // when the export kept the hidden ones too; a mismatch costs one warning.
  static std::vector<PPTXReader::SlideInfo> played(const std::vector<PPTXReader::SlideInfo>& slides,
                                                   std::size_t pageCount, std::vector<std::string>& warnings);
  // Videos onto the deck's first slides (one per played slide); more than one on a slide, and
  // videos on no played slide, become video slides. Each entry is extracted once.
  void attachPPTXVideos(const PPTXReader& reader, const std::vector<PPTXReader::SlideInfo>& played, SlideDeck& deck,
                        const std::filesystem::path& folder);
  // ".work/pptx" unpacked (or already there); none when it can't be unpacked.
  std::optional<std::filesystem::path> extractPPTX(const std::filesystem::path& file,
                                                   const std::filesystem::path& folder);
  // Structured forms from the unpacked package, by each slide's sourceIndex. Never fails.
  void attachStructure(const std::filesystem::path& extracted, const std::vector<PPTXReader::SlideInfo>& played,
                       SlideDeck& deck, const std::filesystem::path& folder);

  // Pages of a PDF into frames/s%03d-f%02d.png, one list per group of 0-based page indices.
  // Pages are drawn in parallel, each worker with its own copy of the document.
  std::vector<std::vector<FrameRef>> renderFrames(const std::filesystem::path& pdf,
                                                  const std::vector<std::vector<int>>& groups,
                                                  const std::filesystem::path& folder);
  // Structured forms read from the PDF's page text for the deck's image slides. Never fails.
  void attachPDFStructure(const std::filesystem::path& pdf, SlideDeck& deck, const std::filesystem::path& folder);

  // Deck JSON steps.
  void resolveMedia(JSONDeck& deck, const std::filesystem::path& folder, std::vector<std::string>& warnings);
  static std::vector<Slide> slides(const JSONDeck& deck, const JSONDeckRenderer::Output& output,
                                   const std::vector<Uuid>& keepIDs);
  std::vector<StructuredSlide> structuredSlides(const JSONDeck& deck, const std::filesystem::path& folder);

  static void proposeAdapting(SlideDeck& deck);
  // "media/<name>", or "media/<base>-2.<ext>", -3 … when taken. Creates nothing.
  static std::string uniqueMediaPath(const std::string& name, const std::filesystem::path& folder);
  static Slide videoSlide(const VideoRef& ref, const Slide* after);
  // NULs removed, carriage returns made line feeds, trimmed.
  static std::string cleanText(std::string text);
  // An empty title becomes the text's first non-empty line; cut to 120 characters.
  static std::string titleRule(const std::string& title, const std::string& text);
  // "frames/s007-f02.png" for the second step of slide 7.
  static std::string framePath(std::size_t slide, std::size_t step);
  static SlideDeck newDeck(const std::string& renderer, const std::filesystem::path& file);

  void progress(const std::string& text) const;
  void flatPDF(const std::filesystem::path& pdf) const;
  // Ended (cancelled by the caller, or the import is over): work started by it writes nothing.
  const CancelToken& cancel() const { return cancel_; }
  // Throws "The import was cancelled." once the caller cancelled.
  void checkCancelled() const;
  const DeckImportOptions& options() const { return options_; }

 private:
  DeckImportOptions options_;
  CancelToken cancel_;
};

// The application's deck importer (the DeckImporter seam).
ImportedDeck importDeckFile(const std::filesystem::path& file, const DeckImportOptions& options);

}  // namespace qv
