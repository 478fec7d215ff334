// Keynote documents in deck import: LibreOffice converts them (its Keynote import filter) into
// the flat PDF the frames come from. Build stages and the movie placements Keynote itself would
// report are not available that way: each slide shows its finished state, and the document's
// movies follow the slides as video slides.

#include <poppler-qt6.h>

#include "Shared/Slides/SlideText.h"
#include "Slides/DeckIngest.h"
#include "Slides/IngestError.h"
#include "Slides/OfficeAutomation.h"
#include "Slides/Zip.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

constexpr const char* exportAdvice = "Export the deck as PDF (File \u2192 Export To \u2192 PDF) and drop the PDF here.";

bool isVideoName(const std::string& name) {
  std::string ext = fs::path(name).extension().string();
  if (ext.empty()) return false;
  ext = asciiLowercased(ext.substr(1));
  return ext == "mp4" || ext == "mov" || ext == "m4v";
}

}  // namespace

// The document's movies (entries under "Data/") become video slides at the end of the deck.
static void attachKeynoteVideos(const DeckIngest& ingest, const fs::path& document, SlideDeck& deck,
                                const fs::path& folder) {
  std::vector<std::string> candidates;
  std::error_code ec;
  const bool package = fs::is_directory(document, ec);
  if (package) {
    for (const auto& e : fs::directory_iterator(document / "Data", ec))
      if (e.is_regular_file(ec) && !e.is_symlink(ec)) candidates.push_back("Data/" + e.path().filename().string());
  } else {
    try {
      candidates = Zip::list(document);
    } catch (const IngestError&) {
    }
  }
  std::erase_if(candidates, [](const std::string& n) { return !n.starts_with("Data/") || !isVideoName(n); });
  std::sort(candidates.begin(), candidates.end());
  if (candidates.empty()) return;
  const std::size_t n = candidates.size();
  ingest.progress("Copying " + std::to_string(n) + " video" + (n == 1 ? "" : "s") + "\u2026");
  std::unique_ptr<Zip::Archive> archive;
  if (!package) archive = std::make_unique<Zip::Archive>(document);
  for (const std::string& entry : candidates) {
    ingest.checkCancelled();
    const std::string name = fs::path(entry).filename().string();
    const std::string target = DeckIngest::uniqueMediaPath(name, folder);
    if (package) {
      fs::create_directories((folder / target).parent_path());
      fs::copy_file(document / entry, folder / target);
    } else {
      archive->extract(entry, folder / target);
    }
    VideoRef ref;
    ref.path = target;
    ref.originalName = name;
    deck.slides.push_back(DeckIngest::videoSlide(ref, nullptr));
  }
  deck.warnings.push_back(std::to_string(n) + " video" + (n == 1 ? "" : "s") + " couldn't be placed on a slide and " +
                          (n == 1 ? "was" : "were") + " added at the end.");
}

SlideDeck DeckIngest::keynoteDeck(const fs::path& file, const fs::path& folder) {
  const fs::path work = folder / ".work";
  fs::create_directories(work);
  const fs::path flat = work / "slides.pdf";
  progress("Exporting with LibreOffice\u2026");
  std::vector<std::string> warnings;
  for (const std::string& line : OfficeAutomation::convert(file, flat, 300, cancel_)) warnings.push_back("LibreOffice: " + line);
  checkCancelled();
  std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromStdString(flat.string()));
  if (!doc || doc->isLocked() || doc->numPages() <= 0)
    throw IngestError("LibreOffice didn't produce the export (is the deck password-protected?).");
  const int n = doc->numPages();
  // A PowerPoint copy carries what the PDF can't: titles, speaker notes and the slides' text
  // structure. Without it the deck still imports.
  const fs::path copy = work / "structure.pptx";
  std::vector<PPTXReader::SlideInfo> facts;
  std::optional<PPTXReader> reader;
  try {
    OfficeAutomation::convert(file, copy, 300, cancel_);
    reader.emplace(copy);
    facts = reader->slides();
  } catch (const std::exception& e) {
    checkCancelled();
    warnings.push_back(std::string("LibreOffice: pptx: ") + e.what());
    reader.reset();
    facts.clear();
  }
  std::vector<std::string> ignored;
  const std::vector<PPTXReader::SlideInfo> shown = played(facts, static_cast<std::size_t>(n), ignored);
  if (!facts.empty() && shown.size() != static_cast<std::size_t>(n))
    warnings.push_back("Keynote reported " + std::to_string(shown.size()) + " slides but exported " + std::to_string(n) +
                       ".");
  std::vector<std::vector<int>> groups;
  for (int i = 0; i < n; ++i) groups.push_back({i});
  const auto frames = renderFrames(flat, groups, folder);
  flatPDF(flat);
  SlideDeck deck = newDeck("keynote", file);
  deck.warnings = std::move(warnings);
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<Poppler::Page> page = doc->page(i);
    Slide s;
    s.text = cleanText(page ? page->text(QRectF()).toStdString() : std::string());
    s.sourceIndex = i + 1;
    if (static_cast<std::size_t>(i) < shown.size()) {
      const PPTXReader::SlideInfo& info = shown[static_cast<std::size_t>(i)];
      s.title = cleanText(info.title);
      s.notes = cleanText(info.notes);
      s.sourceIndex = info.index;
    }
    s.title = titleRule(s.title, s.text);
    s.frames = frames[static_cast<std::size_t>(i)];
    deck.slides.push_back(std::move(s));
  }
  attachKeynoteVideos(*this, file, deck, folder);
  if (reader) {
    // The copy's structure, by each slide's place in the document.
    const fs::path unpacked = work / "keynote-pptx";
    try {
      Zip::unpack(copy, unpacked);
      attachStructure(unpacked, facts, deck, folder);
    } catch (const std::exception&) {
    }
  } else {
    attachPDFStructure(flat, deck, folder);
  }
  return deck;
}

SlideDeck DeckIngest::quickLookKeynote(const fs::path& file, const fs::path&, const std::optional<std::string>& why) {
  // No preview service stands behind LibreOffice's conversion here: it was the one way in, so
  // the presenter reads why it failed, or that it is missing.
  if (!why) throw IngestError(std::string("Keynote decks can't be drawn without LibreOffice. Install LibreOffice "
                                          "Impress (free). ") + exportAdvice);
  std::string reason = firstGraphemes(*why, 400);
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  throw IngestError("LibreOffice couldn't convert " + file.filename().string() + " (" + reason + "). " + exportAdvice);
}

}  // namespace qv
