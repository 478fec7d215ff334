/*
 * Runs the application's deck importer with the options a prepared talk needs, stores the text
 * measurements beside the deck, and registers this import as the service's default.
 */
#include "Prep/PrepImport.h"

#include <fstream>

#include "Prep/DeckAnalyzer.h"
#include "Prep/StagePreview.h"
#include "Slides/DeckIngest.h"
#include "Slides/OfficeAutomation.h"

namespace qv::PrepImport {

PrepService::Imported defaultImport(const std::filesystem::path& file, const std::filesystem::path& root) {
  std::vector<SlideReadability> readability;
  DeckImportOptions options;
  options.root = root;
  // Asked afresh each time: LibreOffice may have been installed meanwhile.
  options.keynoteAvailable = OfficeAutomation::installed("com.apple.Keynote");
  options.powerPointAvailable = OfficeAutomation::installed("com.microsoft.Powerpoint");
  // Writes into the local list by reference, so it must be called before importDeckFile returns;
  // if it never is, the list stays empty.
  options.onFlatPDF = [&](const std::filesystem::path& pdf) { readability = DeckAnalyzer::analyze(pdf); };
  options.jsonTheme = DeckRendering::Theme::stage;
  ImportedDeck imported = importDeckFile(file, options);
  {
    // The inner scope closes the stream, so the file is complete before the folder is moved into
    // the result.
    std::ofstream out(imported.folder / SlideReadability::fileName, std::ios::binary | std::ios::trunc);
    out << SlideReadability::encodeList(readability);
  }
  return {std::move(imported.deck), std::move(imported.folder), std::move(readability)};
}

void install() {
  PrepService::setDefaultImport(&defaultImport);
  StagePreview::install();
}

}  // namespace qv::PrepImport
