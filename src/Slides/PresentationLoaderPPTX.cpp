/*
 * Adapts PPTXReader to the PptxReader function type, opening the package at each call and copying
 * hidden flag, text and notes.
 */
#include "Slides/PPTXReader.h"
#include "Slides/PresentationLoader.h"

namespace qv::PresentationLoader {

PptxReader packageReader() {
  return [](const std::filesystem::path& file) {
    std::vector<PptxSlide> out;
    for (const PPTXReader::SlideInfo& s : PPTXReader(file).slides()) out.push_back(PptxSlide{s.hidden, s.text, s.notes});
    return out;
  };
}

}  // namespace qv::PresentationLoader
