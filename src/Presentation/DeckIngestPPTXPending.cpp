/*
 * Refuses every PowerPoint import by throwing IngestError; neither path is read or written.
 */
#include "Presentation/DeckIngest.h"
#include "Presentation/IngestError.h"

namespace qv {

SlideDeck DeckIngest::pptxDeck(const std::filesystem::path&, const std::filesystem::path&) {
  throw IngestError("PowerPoint files can't be imported in this build yet; export the deck as PDF.");
}

}  // namespace qv
