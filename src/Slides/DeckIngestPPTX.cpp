// PowerPoint packages in deck import: LibreOffice exports them when it is installed, the
// office-free renderer draws them otherwise; slide facts, videos and structure always come
// from the package itself.

#include <map>

#include <poppler-qt6.h>

#include "Shared/Foundation/Text.h"
#include "Slides/DeckIngest.h"
#include "Slides/IngestError.h"
#include "Slides/OfficeAutomation.h"
#include "Slides/OfficeFreePPTX.h"
#include "Slides/PPTXStructure.h"
#include "Slides/Zip.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// Returns only the chosen word or ending, without the number. Zero takes the plural form.
std::string plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

}  // namespace

// Decides which slides the exported pages stand for, by count alone. With 10 slides of which 2 are
// hidden, 8 pages select the visible ones and 10 pages select all. With 9 pages neither count
// fits, so the visible ones are returned with a warning, and callers must cope with a length that
// differs from pageCount.
std::vector<PPTXReader::SlideInfo> DeckIngest::played(const std::vector<PPTXReader::SlideInfo>& slides,
                                                      std::size_t pageCount, std::vector<std::string>& warnings) {
  std::vector<PPTXReader::SlideInfo> visible;
  for (const auto& s : slides)
    if (!s.hidden) visible.push_back(s);
  if (visible.size() == pageCount) return visible;
  if (slides.size() == pageCount) return slides;
  warnings.push_back("The deck has " + std::to_string(visible.size()) + " slides but the export has " +
                     std::to_string(pageCount) + " pages; notes may be off by a slide.");
  return visible;
}

// Expects deck.slides to line up with played on entry. A slide's first video goes into its
// videoRef, further ones become video slides right after it, and videos no played slide uses go to
// the end.
void DeckIngest::attachPPTXVideos(const PPTXReader& reader, const std::vector<PPTXReader::SlideInfo>& played,
                                  SlideDeck& deck, const fs::path& folder) {
  // Maps a package entry to its extracted path, so a video used on several slides is extracted
  // once and shared.
  std::map<std::string, std::string> copied;
  std::unique_ptr<Zip::Archive> archive;
  auto mediaPath = [&](const std::string& entry) {
    if (const auto it = copied.find(entry); it != copied.end()) return it->second;
    checkCancelled();
    const std::string name = fs::path(entry).filename().string();
    progress("Extracting " + name + "\u2026");
    const std::string target = uniqueMediaPath(name, folder);
    // The archive is opened on the first extraction, so a deck without videos never opens it here.
    if (!archive) archive = std::make_unique<Zip::Archive>(reader.archive());
    archive->extract(entry, folder / target);
    copied.emplace(entry, target);
    return target;
  };
  // Extra videos wait here because inserting them during the loop would shift deck.slides against
  // played.
  std::vector<std::pair<std::size_t, Slide>> kept;  // (index of the slide before, video slide)
  std::set<std::string> onSlides;
  for (std::size_t j = 0; j < played.size() && j < deck.slides.size(); ++j) {
    for (const PPTXReader::Video& v : played[j].videos) {
      onSlides.insert(v.entry);
      VideoRef ref;
      ref.path = mediaPath(v.entry);
      ref.rect = v.rect;
      ref.originalName = fs::path(v.entry).filename().string();
      if (!deck.slides[j].videoRef)
        deck.slides[j].videoRef = std::move(ref);
      else
        kept.emplace_back(j, videoSlide(ref, &deck.slides[j]));
    }
  }
  // Going backwards also keeps the stored indexes valid, since each insertion moves only the
  // slides behind it. With (2, A), (2, B) and (5, C), C goes in at 6, then B at 3, then A at 3,
  // which pushes B to 4.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    // Several for one slide keep their order: the later ones go in first, each right after it.
    deck.slides.insert(deck.slides.begin() + static_cast<std::ptrdiff_t>(it->first) + 1, it->second);
  }
  std::size_t leftovers = 0;
  // What remains includes videos used only on slides that played left out, such as hidden ones.
  for (const std::string& entry : reader.mediaVideos()) {
    if (onSlides.count(entry)) continue;
    VideoRef ref;
    ref.path = mediaPath(entry);
    ref.originalName = fs::path(entry).filename().string();
    deck.slides.push_back(videoSlide(ref, nullptr));
    ++leftovers;
  }
  if (leftovers > 0)
    deck.warnings.push_back(std::to_string(leftovers) + " video" + plural(leftovers, " isn't", "s aren't") +
                            " on a played slide and " + plural(leftovers, "was", "were") + " added at the end.");
}

// Reuses an earlier unpacking when its presentation part is already there. An empty result means
// the package couldn't be unpacked, and officeDeck then goes on without structure.
std::optional<fs::path> DeckIngest::extractPPTX(const fs::path& file, const fs::path& folder) {
  const fs::path target = folder / ".work" / "pptx";
  std::error_code ec;
  if (fs::is_regular_file(target / "ppt" / "presentation.xml", ec)) return target;
  try {
    fs::create_directories(target, ec);
    Zip::unpack(file, target);
    return target;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Adds editable structure where the package yields it. Slides are matched by sourceIndex, not
// position, because video slides may have been inserted and hidden slides skipped: with slide 2
// hidden, the second deck slide carries index 3. Failures are absorbed, either for the whole deck
// or for one slide, and leave the drawn slides as they were.
void DeckIngest::attachStructure(const fs::path& extracted, const std::vector<PPTXReader::SlideInfo>& played,
                                 SlideDeck& deck, const fs::path& folder) {
  std::optional<PPTXStructure> structure;
  try {
    structure.emplace(extracted);
  } catch (const std::exception&) {
    return;
  }
  for (Slide& s : deck.slides) {
    if (s.kind != Slide::Kind::image || !s.sourceIndex) continue;
    const auto info = std::find_if(played.begin(), played.end(),
                                   [&](const PPTXReader::SlideInfo& p) { return p.index == *s.sourceIndex; });
    if (info == played.end()) continue;
    PPTXStructure::Result r;
    try {
      r = structure->slide(info->part, folder);
    } catch (const std::exception&) {
      continue;
    }
    // The slide's own advance time replaces any planned time already set.
    if (r.advanceSeconds) s.plannedSeconds = r.advanceSeconds;
    // A title of nothing but whitespace doesn't count as content, so such a slide needs at least
    // one block to be given structure.
    if (!trimmedWhitespaceAndNewlines(r.slide.title).empty() || !r.slide.blocks.empty()) {
      s.structured = std::move(r.slide);
      s.restyleNote = r.reason;
      // A reason from the reader takes precedence over the video note. The note depends on
      // videoRef, so videos must be attached before structure.
      if (!r.reason && s.videoRef) s.restyleNote = "Has a video: it plays in its place on the designed slide";
    } else {
      s.restyleNote = r.reason ? r.reason : std::optional<std::string>("Picture slide: no text to restyle");
    }
  }
}

SlideDeck DeckIngest::officeDeck(const fs::path& file, const PPTXReader& reader, const fs::path& folder,
                                 const std::string& renderer) {
  const fs::path work = folder / ".work";
  fs::create_directories(work);
  const fs::path pdf = work / "slides.pdf";
  progress("Exporting with LibreOffice\u2026");
  const std::vector<std::string> said = OfficeAutomation::convert(file, pdf, 300, cancel_);
  checkCancelled();
  std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromStdString(pdf.string()));
  if (!doc || doc->isLocked() || doc->numPages() <= 0) throw IngestError("LibreOffice didn't produce a readable PDF.");
  std::vector<std::string> warnings;
  for (const std::string& line : said) warnings.push_back("LibreOffice: " + line);
  const auto n = static_cast<std::size_t>(doc->numPages());
  const std::vector<PPTXReader::SlideInfo> shown = played(reader.slides(), n, warnings);
  // Counted over the shown slides, so animations on slides left out of the export raise no
  // warning.
  const std::size_t builds = static_cast<std::size_t>(
      std::count_if(shown.begin(), shown.end(), [](const PPTXReader::SlideInfo& s) { return s.hasBuilds; }));
  if (builds > 0)
    warnings.push_back(std::to_string(builds) + " slide" + plural(builds, " has", "s have") +
                       " click animations; LibreOffice exports the finished state, so builds are approximated.");
  // One page per group, so three pages give {0}, {1}, {2} and frames[i] belongs to page i.
  std::vector<std::vector<int>> groups;
  for (std::size_t i = 0; i < n; ++i) groups.push_back({static_cast<int>(i)});
  const auto frames = renderFrames(pdf, groups, folder);
  flatPDF(pdf);
  SlideDeck deck = newDeck(renderer, file);
  for (std::size_t i = 0; i < n; ++i) {
    std::unique_ptr<Poppler::Page> page = doc->page(static_cast<int>(i));
    const std::string pageText = cleanText(page ? page->text(QRectF()).toStdString() : std::string());
    Slide s;
    if (i < shown.size()) {
      // The package's text is preferred; the PDF page's text stands in when the package has none.
      s.text = shown[i].text.empty() ? pageText : shown[i].text;
      s.title = shown[i].title;
      s.notes = shown[i].notes;
      s.sourceIndex = shown[i].index;
    } else {
      // More pages than known slides: the rest take their text and number from the page itself and
      // have no notes.
      s.text = pageText;
      s.sourceIndex = static_cast<std::int64_t>(i) + 1;
    }
    s.title = titleRule(s.title, s.text);
    s.frames = frames[i];
    deck.slides.push_back(std::move(s));
  }
  // Must come before attachPPTXVideos, which appends to deck.warnings; assigning later would
  // discard its message.
  deck.warnings = std::move(warnings);
  attachPPTXVideos(reader, shown, deck, folder);
  if (const auto extracted = extractPPTX(file, folder)) attachStructure(*extracted, shown, deck, folder);
  return deck;
}

// Both availability options lead to officeDeck, with a different renderer label and a different
// response to failure. On the first route an exception ends the import. On the second it is kept
// in why and the office-free renderer takes over, as it does when neither option is set.
SlideDeck DeckIngest::pptxDeck(const fs::path& file, const fs::path& folder) {
  const PPTXReader reader(file);  // refuses a file that isn't a zip or has no presentation part
  if (options_.powerPointAvailable) return officeDeck(file, reader, folder, "powerpoint");
  std::optional<std::string> why;
  if (options_.keynoteAvailable) {
    try {
      SlideDeck deck = officeDeck(file, reader, folder, "keynote");
      deck.warnings.insert(deck.warnings.begin(),
                           "PowerPoint isn't installed, so LibreOffice rendered this deck. Check fonts and animations.");
      return deck;
    } catch (const std::exception& e) {
      // A cancelled export must not fall through to the office-free renderer.
      checkCancelled();
      why = e.what();
    }
  }
  // The callbacks capture this, so they must not be called after this DeckIngest is gone.
  OfficeFreeHooks hooks;
  hooks.progress = [this](const std::string& t) { progress(t); };
  hooks.onFlatPDF = [this](const fs::path& p) { flatPDF(p); };
  hooks.attachVideos = [this](const PPTXReader& r, const std::vector<PPTXReader::SlideInfo>& drawn, SlideDeck& deck,
                              const fs::path& f) { attachPPTXVideos(r, drawn, deck, f); };
  hooks.attachStructure = [this](const fs::path& extracted, const std::vector<PPTXReader::SlideInfo>& drawn,
                                 SlideDeck& deck, const fs::path& f) { attachStructure(extracted, drawn, deck, f); };
  hooks.cancel = cancel_;
  return officeFreePPTX(file, reader, folder, why, hooks);
}

}  // namespace qv
