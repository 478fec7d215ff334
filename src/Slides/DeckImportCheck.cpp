/*
 * Runs one deck import from the command line and prints the outcome as lines of text. The
 * arguments lead to a single synchronous call of the importer, whose options come from the
 * installed applications and from environment variables. Report lines go to one stream and
 * progress to the other, so a reader of the report needn't filter it. When a preview folder is
 * named, a copy of the finished deck is drawn once for each pair of style and template. The exit
 * status depends on the import alone; the previews don't change it.
 */
#include "DeckImportCheck.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>

#include <QtGlobal>

#include <fstream>

#include "DeckIngest.h"
#include "OfficeAutomation.h"
#include "Prep/StagePreview.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Stage/SeriesBranding.h"
#include "Shared/Stage/StageElement.h"

namespace qv {

namespace {

std::string env(const char* name) { return qEnvironmentVariable(name).toStdString(); }

// Flushing after each line puts it out before the next step starts, so lines on the two streams
// keep their order and the last progress line shows during a long wait.
void writeLine(std::FILE* f, const std::string& line) {
  const std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), f);
  std::fflush(f);
}

}  // namespace

std::string DeckImportCheck::quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, the bytes of a UTF-8 character are negative; without the cast they
    // would compare below 0x20 and be escaped as controls.
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%02X}", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

int DeckImportCheck::run(const std::filesystem::path& file, const std::filesystem::path& root, std::FILE* out,
                         std::FILE* err) {
  // Started before the options are gathered, so the reported seconds include looking for the
  // office applications. The steady clock isn't moved by a change of the system time.
  const auto started = std::chrono::steady_clock::now();
  DeckImportOptions options;
  options.root = root;
  options.keynoteAvailable = OfficeAutomation::installed(OfficeAutomation::keynoteID);
  options.powerPointAvailable = OfficeAutomation::installed(OfficeAutomation::powerPointID);
  options.progress = [err](const std::string& text) { writeLine(err, "\u2026 " + text); };
  const std::string look = env("QUORVELLA_DECK_LOOK");
  if (look == "deck") {
    options.jsonTheme = DeckRendering::Theme::deck;
  } else {
    // The position in this list is cast straight to the enumerator, so the texts must stand in the
    // order of StageLook's values. A look that isn't listed leaves renderStyle unset and the theme
    // at its default.
    const auto& names = RawTexts<StageLook>::texts;
    const auto it = std::find(names.begin(), names.end(), look);
    if (it != names.end())
      options.renderStyle = DeckRenderStyle::stage(static_cast<StageLook>(it - names.begin()), SeriesBranding{});
  }
  // Has to come after the two lookups above, whose results it overrides. Only the exact value "1"
  // counts.
  if (env("QUORVELLA_NO_OFFICE") == "1") options.keynoteAvailable = options.powerPointAvailable = false;

  ImportedDeck imported;
  try {
    imported = importDeckFile(file, options);
  } catch (const std::exception& e) {
    writeLine(out, std::string("DECK FAIL ") + e.what());
    return 1;
  }
  const SlideDeck& deck = imported.deck;
  std::size_t frames = 0;
  for (const Slide& s : deck.slides) frames += s.frames.size();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  writeLine(out, "DECK OK renderer=" + deck.renderer + " slides=" + std::to_string(deck.slides.size()) +
                     " frames=" + std::to_string(frames) + " videos=" + std::to_string(deck.videoCount()) +
                     " notes=" + std::to_string(deck.notesCount()) + " secs=" + oneDecimal(secs));
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    const Slide& s = deck.slides[i];
    writeLine(out, "  " + std::to_string(i + 1) + ". [" + toString(s.kind) + "] frames=" +
                       std::to_string(s.frames.size()) + " title=" + quoted(s.title) + " notes=" + quoted(s.notes));
  }
  for (const std::string& w : deck.warnings) writeLine(out, "  warning: " + w);
  writeLine(out, "  folder: " + imported.folder.string());
  const std::string previewFolder = env("QUORVELLA_STAGE_PREVIEW");
  if (!previewFolder.empty()) previews(imported, previewFolder, out, err);
  return 0;
}

namespace {

// Splits at commas and drops empty pieces: "a,,b," gives "a" and "b", and an empty text gives an
// empty list. Spaces are kept. previews reads piece[0] and relies on no piece being empty.
std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// 7 becomes "07" and 123 stays "123", so file names sort in slide order up to 99.
std::string twoDigits(int n) {
  std::string s = std::to_string(n);
  if (n >= 0 && s.size() < 2) s = "0" + s;
  return s;
}

}  // namespace

void DeckImportCheck::previews(const ImportedDeck& imported, const std::filesystem::path& folder, std::FILE* out,
                               std::FILE* err) {
  std::vector<int> slides;
  for (const std::string& piece : pieces(env("QUORVELLA_PREVIEW_SLIDES"))) {
    int n = 0;
    // from_chars doesn't accept a leading plus, so it is stepped over here. Comparing r.ptr with
    // the end rejects trailing text: "+3" gives 3, while "3x" is dropped, as is a number too large
    // for int.
    const char* first = piece.data() + (piece[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(first, piece.data() + piece.size(), n);
    if (r.ec == std::errc() && r.ptr == piece.data() + piece.size()) slides.push_back(n);
  }
  // Asks whether the variable is set, not whether it is empty: unset means "native", but set to
  // nothing leaves no style to loop over, so no preview is drawn.
  const std::string stylesText = qEnvironmentVariableIsSet("QUORVELLA_PREVIEW_STYLES") ? env("QUORVELLA_PREVIEW_STYLES") : "native";
  const std::string templatesText =
      qEnvironmentVariableIsSet("QUORVELLA_PREVIEW_TEMPLATES") ? env("QUORVELLA_PREVIEW_TEMPLATES") : "slide-captions";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);

  // The copy shows the chosen slides in their structured form; the deck on disk stays as it is.
  SlideDeck deck = imported.deck;
  // "all" takes slides whose structured form has a title or blocks, "textSlides" those without a
  // restyle note, and any other value shows them as designed. Slides with no structured form keep
  // the display they had.
  const std::string adapt = qEnvironmentVariableIsSet("QUORVELLA_PREVIEW_ADAPT") ? env("QUORVELLA_PREVIEW_ADAPT") : "textSlides";
  for (Slide& s : deck.slides) {
    if (!s.structured) continue;
    bool structured = false;
    if (adapt == "all")
      structured =
          !trimmedWhitespaceAndNewlines(s.structured->title).empty() || !s.structured->blocks.empty();
    else if (adapt == "textSlides") structured = !s.restyleNote;
    s.display = structured ? SlideDisplay::structured : SlideDisplay::asDesigned;
  }
  const bool blurb = env("QUORVELLA_PREVIEW_BLURB") == "1";
  for (const std::string& style : pieces(stylesText))
    for (const std::string& stageTemplate : pieces(templatesText)) {
      TalkPlan plan;
      plan.talk = TalkPlan::Talk{};
      if (!deck.slides.empty()) plan.talk->title = deck.slides[0].title;
      plan.talk->presenter = "Ada Presenter";
      plan.talk->meetupName = "sample-meetup";
      plan.stage = TalkPlan::StagePlan{};
      plan.stage->template_ = stageTemplate;
      plan.stage->style = style;
      // A copy, so that slides stays empty when no slide was asked for; the numbering below tells
      // the two cases apart by that.
      std::vector<int> chosen = slides;
      if (chosen.empty())
        for (std::size_t i = 0; i < deck.slides.size(); ++i) chosen.push_back(static_cast<int>(i) + 1);
      const auto images = StagePreview::render(plan, std::make_pair(deck, imported.folder), chosen, 1920, false, blurb);
      for (std::size_t n = 0; n < images.size(); ++n) {
        // Images are matched to slides by position: with slides 3 and 5 chosen, the first is named
        // s03 and the second s05. The min keeps the index inside the list.
        const int number = slides.empty() ? static_cast<int>(n) + 1 : slides[std::min(n, slides.size() - 1)];
        // Style and template names come from the environment: a name that would lead out of the
        // preview folder (a "/", "..", or a link pointing elsewhere) writes nothing.
        const std::string name = style + "-" + stageTemplate + "-s" + twoDigits(number) + ".png";
        const auto file = name.find('/') == std::string::npos ? DeckFolder::resolve(folder, name) : std::nullopt;
        if (!file) {
          writeLine(err, "quorvella: preview \"" + name + "\" would be written outside " + folder.string() + "; skipped");
          continue;
        }
        std::ofstream png(*file, std::ios::binary | std::ios::trunc);
        png.write(images[n].png.data(), static_cast<std::streamsize>(images[n].png.size()));
      }
      writeLine(out, "  preview " + style + "/" + stageTemplate + ": " + std::to_string(images.size()) + " images");
    }
}

// The distance to the end counts the flag itself, so 3 means the flag, a file and a root. With
// fewer the result is none, as if the flag weren't there; arguments after the root are ignored.
std::optional<int> DeckImportCheck::runIfRequested(const std::vector<std::string>& arguments) {
  const auto it = std::find(arguments.begin(), arguments.end(), "--import-deck");
  if (it == arguments.end() || arguments.end() - it < 3) return std::nullopt;
  return run(*(it + 1), *(it + 2), stdout, stderr);
}

}  // namespace qv
