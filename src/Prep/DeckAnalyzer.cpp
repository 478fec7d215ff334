/*
 * Reads each page's text boxes in order, joins neighbours of equal font and size into runs, and
 * measures the runs at the scale of the reference slide height. The word count comes separately
 * from the page's whole text. Pages that can't be loaded or have no height are left out.
 */
#include "Prep/DeckAnalyzer.h"

#include <poppler-document.h>
#include <poppler-page.h>

#include <QList>
#include <QString>

#include <algorithm>
#include <memory>

namespace qv::DeckAnalyzer {

namespace {

QString text(const poppler::ustring& s) {
  const poppler::byte_array bytes = s.to_utf8();
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Counts code points, not UTF-16 units, so a letter outside the basic plane counts once.
int letters(const QString& s) {
  int n = 0;
  for (char32_t c : s.toUcs4())
    if (QChar::isLetter(c)) ++n;
  return n;
}

int words(const QString& s) {
  int n = 0;
  bool inWord = false;
  for (char32_t c : s.toUcs4()) {
    const bool space = QChar::isSpace(c);
    if (!space && !inWord) ++n;
    inWord = !space;
  }
  return n;
}

}  // namespace

std::vector<SlideReadability> analyze(const std::filesystem::path& pdf) {
  std::vector<SlideReadability> out;
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf.string()));
  if (!doc || doc->is_locked()) return out;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const double height = page->page_rect(poppler::media_box).height();
    if (height <= 0) continue;
    // On a page 1080 high and a reference of 540 the scale is 0.5, so 36 pt text measures 18 and
    // isn't below an 18 pt limit.
    const double scale = SlideReadability::referenceHeight / height;
    SlideReadability r;
    // The page's own number, not its place in the result: if page 3 is skipped, the slides read 1,
    // 2, 4.
    r.slide = i + 1;

    // A run: neighbouring words set in one font name and size.
    struct Run {
      std::string font;
      double size = 0;
      QString text;
    };
    std::vector<Run> runs;
    for (const poppler::text_box& box : page->text_list(poppler::page::text_list_include_font)) {
      if (!box.has_font_info()) continue;
      const std::string font = box.get_font_name();
      const double size = box.get_font_size();
      if (!runs.empty() && runs.back().font == font && runs.back().size == size) {
        runs.back().text += QString::fromUtf8(" ") + text(box.text());
      } else {
        runs.push_back({font, size, text(box.text())});
      }
    }
    for (const Run& run : runs) {
      // Leaves out page numbers, figures and bullets: "2024" has no letters. If no run qualifies,
      // smallestPoints stays empty.
      if (letters(run.text) < 4) continue;
      const double points = SlideReadability::roundTenth(scale * run.size);
      r.smallestPoints = r.smallestPoints ? std::min(*r.smallestPoints, points) : points;
      if (points < SlideReadability::smallPoints) ++r.smallRuns;
    }
    r.words = words(text(page->text()));
    out.push_back(r);
  }
  return out;
}

}  // namespace qv::DeckAnalyzer
