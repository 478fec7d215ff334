#pragma once

// A small fixed deck that exercises every kind of slide: five drawn pages imported from a PDF,
// a slide with three build steps, speaker notes, a video placed on a slide, a video slide whose
// file is missing, a live web slide and import warnings. For previews, self-tests and
// snapshots; each caller passes a scratch folder of its own.

#include <filesystem>
#include <optional>

#include "DeckImporter.h"

namespace qv::SampleDeck {

// Empties the folder, writes "On-device ML.pdf" there and imports it with the importer into
// "Decks" inside it; none when the PDF can't be written or the import fails. Blocks its caller
// for the time of the import. The edited deck is not written back.
std::optional<ImportedDeck> make(const std::filesystem::path& folder, const DeckImporter& importer);

// Writes the five-page source PDF; false when it can't be written.
bool writePDF(const std::filesystem::path& file);

}  // namespace qv::SampleDeck
