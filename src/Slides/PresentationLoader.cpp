/*
 * Turns a PDF, a PowerPoint file or a text file into a Presentation holding plain slide texts. The
 * lowercased extension picks the path, and whatever isn't pdf, pptx or key is read as text and
 * split. PowerPoint reading is left to the function passed in. Slide texts on all paths go through
 * the same clean-up, and failures are thrown.
 */
#include "Slides/PresentationLoader.h"

#include <poppler-qt6.h>

#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Slides/DeckFolder.h"

namespace qv::PresentationLoader {

namespace {

std::string clean(std::string text) {
  // NULs go first, so that whitespace hidden behind one at either end is trimmed too.
  std::erase(text, '\0');
  return trimmedWhitespaceAndNewlines(text);
}

// Returns at least one part, the whole text when nothing matches. The separator must not be empty,
// or start would never advance.
std::vector<std::string> splitAt(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + separator.size();
  }
  return parts;
}

}  // namespace

std::vector<std::string> splitText(std::string_view text) {
  std::vector<std::string> parts = splitAt(text, "\n---\n");
  if (parts.size() < 2) parts = splitAt(text, "\n\n\n");
  return parts;
}

Presentation load(const std::filesystem::path& file, const PptxReader& pptx) {
  Presentation p;
  p.fileName = file.filename().string();
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  ext = asciiLowercased(ext);
  if (ext == "pdf") {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromStdString(file.string()));
    if (!doc || doc->isLocked()) throw Err("Cannot open PDF");
    for (int i = 0; i < doc->numPages(); ++i) {
      std::unique_ptr<Poppler::Page> page = doc->page(i);
      // A page that can't be loaded still adds an empty slide, so slide numbers keep matching page
      // numbers.
      p.slides.push_back(clean(page ? page->text(QRectF()).toStdString() : std::string()));
    }
    return p;
  }
  if (ext == "pptx") {
    if (!pptx) throw Err("PowerPoint files can't be read as text in this build.");
    for (const PptxSlide& s : pptx(file)) {
      if (s.hidden) continue;
      p.slides.push_back(clean(s.text));
      std::string notes = clean(s.notes);
      // Empty notes are skipped, so positions in p.notes needn't match those in p.slides.
      if (!notes.empty()) p.notes.push_back(std::move(notes));
    }
    return p;
  }
  if (ext == "key")
    throw Err("Keynote files are packaged \u2014 export to PDF (File \u2192 Export To \u2192 PDF) and load that.");
  const auto text = DeckFolder::readFile(file, 25u * 1024 * 1024);
  if (!text) throw Err("Couldn't read " + p.fileName + ".");
  for (std::string& part : splitText(*text)) p.slides.push_back(clean(std::move(part)));
  return p;
}

}  // namespace qv::PresentationLoader
