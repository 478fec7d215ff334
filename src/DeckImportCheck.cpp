/*
 * Runs a deck import from the command line and prints the result as text. runIfRequested looks for
 * the flag and hands its two arguments to run, which sets the import options from the installed
 * apps and the environment, imports the file and writes a report. The report goes to out, progress
 * and notices to err.
 */
#include "DeckImportCheck.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>

#include <QtGlobal>

#include "Presentation/DeckIngest.h"
#include "Presentation/OfficeAutomation.h"
#include "Shared/Stage/SeriesBranding.h"
#include "Shared/Stage/StageElement.h"

namespace qv {

namespace {

// An unset variable and an empty one both give an empty string.
std::string env(const char* name) { return qEnvironmentVariable(name).toStdString(); }

// to_chars ignores the locale, so the separator is always a point: 3.14159 gives 3.1.
std::string oneDecimal(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

// Flushing after each line lets a reader on a pipe follow the progress while the import still
// runs.
void writeLine(std::FILE* f, const std::string& line) {
  const std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), f);
  std::fflush(f);
}

}  // namespace

std::string DeckImportCheck::quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // below. As unsigned they are copied unchanged, which keeps UTF-8 text whole.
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

// Returns 0 after a full report, or 1 after a single DECK FAIL line when the import throws.
int DeckImportCheck::run(const std::filesystem::path& file, const std::filesystem::path& root, std::FILE* out,
                         std::FILE* err) {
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
    const auto& names = RawTexts<StageLook>::texts;
    const auto it = std::find(names.begin(), names.end(), look);
    // The position in the name list is cast to the enum, so the list must keep the enum's order.
    // An unknown or unset look leaves the default style.
    if (it != names.end())
      options.renderStyle = DeckRenderStyle::stage(static_cast<StageLook>(it - names.begin()), SeriesBranding{});
  }
  // Has to follow the installed checks above, whose results it overrides. Only the exact value 1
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
  // Taken before the report is written, so it covers the import and its set-up only.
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
  if (!env("QUORVELLA_STAGE_PREVIEW").empty())
    writeLine(err, "quorvella: stage previews need the preparation service, which this build doesn't have");
  return 0;
}

std::optional<int> DeckImportCheck::runIfRequested(const std::vector<std::string>& arguments) {
  const auto it = std::find(arguments.begin(), arguments.end(), "--import-deck");
  // The flag needs a file and a root after it, three entries in all; with fewer the result is the
  // same as without the flag.
  if (it == arguments.end() || arguments.end() - it < 3) return std::nullopt;
  return run(*(it + 1), *(it + 2), stdout, stderr);
}

}  // namespace qv
