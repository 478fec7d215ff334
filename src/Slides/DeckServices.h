#pragma once

// The live deck controller's collaborators as the application hands them over: deck import
// (supplied by the deck import subsystem), the deck JSON renderer and the plain-text loader.

#include "Slides/DeckModel.h"
#include "Slides/PresentationLoader.h"

namespace qv {

// LibreOffice stands in for both office applications; redraws render without a flat PDF; other files load through PresentationLoader (PowerPoint
// text through pptx when given).
DeckModel::Services deckServices(DeckImporter importer, PresentationLoader::PptxReader pptx = {});

}  // namespace qv
