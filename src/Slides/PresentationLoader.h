#pragma once

// Slide files the deck importer doesn't take, read straight into their plain-text form: PDF
// page texts, PowerPoint slide texts and notes, or a text file split into slides.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Shared/Presentation.h"

namespace qv::PresentationLoader {

struct PptxSlide {
  bool hidden = false;
  std::string text;
  std::string notes;
};

// Reads a PowerPoint file's slides in presentation order (deck import supplies it: the zip
// listing and the slide reader). Throws with the user-facing sentence.
using PptxReader = std::function<std::vector<PptxSlide>(const std::filesystem::path&)>;

// The reader deck import supplies: the package's slides through its package reader (throws
// "Couldn't read … (not a zip archive)." or "This doesn't look like a PowerPoint (.pptx) file.").
PptxReader packageReader();

// Throws Err ("Cannot open PDF", the Keynote advice, a read failure) or what the reader throws.
Presentation load(const std::filesystem::path& file, const PptxReader& pptx = {});

// The slides of a text file: split at lines of three hyphens, else at runs of three line feeds.
std::vector<std::string> splitText(std::string_view text);

}  // namespace qv::PresentationLoader
