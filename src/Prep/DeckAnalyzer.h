#pragma once

// Measures a deck's PDF for the projector from its text layer alone: per page the smallest
// text size (normalised to a 540 pt slide), the words and the runs under 18 pt. Renders nothing.

#include <filesystem>
#include <vector>

#include "Prep/SlideReadability.h"

namespace qv::DeckAnalyzer {

// In page order; empty when the file isn't a readable PDF. Synchronous, keeps no state.
std::vector<SlideReadability> analyze(const std::filesystem::path& pdf);

}  // namespace qv::DeckAnalyzer
