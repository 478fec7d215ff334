#pragma once

// A PowerPoint package drawn without an office application: unpacked, turned into one HTML
// document by the office-free renderer, rasterised offscreen into one frame per visible slide,
// then given the package's own slide facts, videos and structure like every PowerPoint path.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Slides/SlideDeck.h"
#include "Slides/CancelToken.h"
#include "Slides/PPTXReader.h"

namespace qv {

// What the import pipeline lends the office-free path; every member may be empty.
struct OfficeFreeHooks {
  std::function<void(const std::string&)> progress;
  std::function<void(const std::filesystem::path&)> onFlatPDF;
  // Places the package's videos on the drawn slides (the deck's first slides, one to one).
  std::function<void(const PPTXReader&, const std::vector<PPTXReader::SlideInfo>&, SlideDeck&,
                     const std::filesystem::path&)>
      attachVideos;
  // Adds structured forms from the unpacked package.
  std::function<void(const std::filesystem::path& extracted, const std::vector<PPTXReader::SlideInfo>&, SlideDeck&,
                     const std::filesystem::path&)>
      attachStructure;
  // Set once the import has ended (timed out or cancelled): nothing more is written.
  CancelToken cancel;
};

inline const char* const officeFreeFidelityNote =
    "Rendered without LibreOffice: builds, charts, SmartArt and some effects are missing. Install LibreOffice "
    "Impress (free) for full fidelity.";

// Synchronous; blocks the calling thread (the drawing itself runs on the main thread through
// the synchronous bridge, up to 600 s). Throws IngestError with a sentence for the presenter.
SlideDeck officeFreePPTX(const std::filesystem::path& file, const PPTXReader& reader,
                         const std::filesystem::path& folder, const std::optional<std::string>& why,
                         const OfficeFreeHooks& hooks);

}  // namespace qv
