/*
 * Draws a five-page PDF, runs it through the given importer and edits the resulting deck in
 * memory. The edits add build steps, notes, videos, a web slide and warnings, so the deck shows
 * features a plain PDF import lacks. They address slides by index, so their order matters.
 */
#include "SampleDeck.h"

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace qv::SampleDeck {

namespace {

// The background colour as fractions from 0 to 1, and the two UTF-8 lines drawn over it.
struct Page {
  double r, g, b;
  const char* title;
  const char* subtitle;
};

constexpr Page pages[] = {
    {0.0, 0.13, 0.38, "On-device ML", "Captions without the cloud"},
    {0.05, 0.25, 0.55, "The Neural Engine", "38 TOPS in your bag"},
    {0.27, 0.76, 0.98, "Privacy by default", "Nothing leaves this computer"},
    {0.98, 0.38, 0.42, "Live demo", "Thai \u2192 English, offline"},
    {0.0, 0.13, 0.38, "Thank you", "Questions?"},
};

}  // namespace

bool writePDF(const std::filesystem::path& file) {
  QPdfWriter pdf(QString::fromStdString(file.string()));
  pdf.setResolution(72);  // one unit is one point
  pdf.setPageSize(QPageSize(QSizeF(960, 540), QPageSize::Point));
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter p;
  if (!p.begin(&pdf)) return false;
  bool first = true;
  for (const Page& page : pages) {
    // The writer already has its first page once painting begins, so a new one is asked for only
    // before the later ones.
    if (!first && !pdf.newPage()) return false;
    first = false;
    p.fillRect(QRectF(0, 0, 960, 540), QColor::fromRgbF(static_cast<float>(page.r), static_cast<float>(page.g),
                                                        static_cast<float>(page.b)));
    p.setPen(Qt::white);
    QFont title;
    title.setPointSizeF(64);
    title.setWeight(QFont::Black);
    p.setFont(title);
    // The point is the left end of the text's baseline, measured down from the top: 540 - 290 =
    // 250.
    p.drawText(QPointF(70, 540 - 290), QString::fromUtf8(page.title));
    QFont subtitle = title;
    subtitle.setPointSizeF(30);
    p.setFont(subtitle);
    p.drawText(QPointF(70, 540 - 230), QString::fromUtf8(page.subtitle));
  }
  return p.end();
}

std::optional<ImportedDeck> make(const std::filesystem::path& folder, const DeckImporter& importer) {
  std::error_code ec;
  // Errors from clearing and creating the folder are ignored here; if the folder can't be written
  // to, writePDF() returns false below.
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path pdf = folder / "On-device ML.pdf";
  if (!writePDF(pdf) || !importer) return std::nullopt;
  ImportedDeck imported;
  try {
    DeckImportOptions options;
    options.root = folder / "Decks";
    imported = importer(pdf, options);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  SlideDeck& d = imported.deck;
  // The edits need the five pages the import gives for this PDF.
  if (d.slides.size() < 5 || d.slides[0].frames.empty() || d.slides[1].frames.empty() || d.slides[2].frames.empty())
    return std::nullopt;
  // The list copies all three frames before the assignment replaces the old ones, so the slide's
  // own frame can come last. Its build steps show the first page, the third, then its own.
  d.slides[1].frames = {d.slides[0].frames[0], d.slides[2].frames[0], d.slides[1].frames[0]};
  d.slides[0].notes = "Welcome! Ask who has used live captions before.";
  d.slides[1].notes = "Pause after the TOPS number. Mention battery: under 5% for a 45-minute talk.";
  d.slides[3].videoRef = VideoRef{"media/demo.mp4", NormalizedRect{0.1, 0.2, 0.5, 0.5}, "demo.mp4"};
  Slide web;
  web.kind = Slide::Kind::web;
  web.title = "Google Slides";
  web.url = "https://docs.google.com/presentation/d/e/demo/embed";
  // Goes in at index 4, before the closing page, which moves to 5. Edits by index to the imported
  // slides come earlier for that reason.
  d.slides.insert(d.slides.begin() + 4, web);
  Slide video;
  video.kind = Slide::Kind::video;
  video.title = "outtakes.mov";
  video.videoRef = VideoRef{"media/outtakes.mov", std::nullopt, "outtakes.mov"};
  d.slides.push_back(video);
  // These labels only make the deck look like a Keynote import; the slides still come from the
  // PDF.
  d.renderer = "keynote";
  d.sourceName = "On-device ML.key";
  d.warnings = {"Keynote: font \u201CAvenir Next Rounded\u201D is missing and was replaced.",
                "1 video couldn't be placed on a slide and was added at the end."};
  return imported;
}

}  // namespace qv::SampleDeck
