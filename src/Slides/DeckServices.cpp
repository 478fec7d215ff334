/*
 * Fills a DeckModel::Services with the importer, the office check and two lambdas, of which the
 * text loader owns the pptx reader it was given, so it can outlive this call.
 */
#include "Slides/DeckServices.h"

#include "Slides/OfficeAutomation.h"

namespace qv {

DeckModel::Services deckServices(DeckImporter importer, PresentationLoader::PptxReader pptx) {
  DeckModel::Services s;
  s.importer = std::move(importer);
  s.officeInstalled = &OfficeAutomation::installed;
  s.render = [](JSONDeck deck, DeckRenderStyle style, std::filesystem::path folder) {
    return JSONDeckRenderer::render(std::move(deck), std::move(style), std::move(folder), std::nullopt);
  };
  s.loadText = [pptx = std::move(pptx)](const std::filesystem::path& file) { return PresentationLoader::load(file, pptx); };
  return s;
}

}  // namespace qv
