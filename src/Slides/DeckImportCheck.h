#pragma once

// The "--import-deck <file> <root>" tool mode: imports one slide file with the application's
// deck importer into a new deck folder under root, prints a report of the deck and ends.
// QUORVELLA_DECK_LOOK chooses the look deck JSON slides are drawn in ("deck" or a stage look);
// QUORVELLA_NO_OFFICE=1 imports as on a computer without LibreOffice.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct ImportedDeck;

struct DeckImportCheck {
  // The exit status when the arguments ask for the mode (it has then run), else none. Needs the
  // application object; runs on the main thread.
  static std::optional<int> runIfRequested(const std::vector<std::string>& arguments);
  // The check: the report on out, progress lines on err; 0 after a report, 1 after "DECK FAIL".
  static int run(const std::filesystem::path& file, const std::filesystem::path& root, std::FILE* out,
                 std::FILE* err);
  // Text between double quotes with backslash escapes for quotes, backslashes and controls.
  static std::string quoted(std::string_view text);
  // One projector PNG per slide for each style and template the environment names.
  static void previews(const ImportedDeck& imported, const std::filesystem::path& folder, std::FILE* out, std::FILE* err);
};

}  // namespace qv
