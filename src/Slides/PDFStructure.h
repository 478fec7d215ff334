#pragma once

// Reads a slide PDF page's text lines (fonts, sizes, positions) and decides whether the slide can
// be redrawn as a title with paragraphs and bullet lists, or must stay a picture.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Slides/StructuredSlide.h"

class QImage;

namespace qv::PDFStructure {

struct Line {
  std::string text;  // trimmed, never empty
  double size = 0;   // the largest font size in the line, points; 0 without font facts
  bool bold = false;
  double top = 0;    // from the page's top edge, fraction of the page height
  double sizeN = 0;  // size as a fraction of the page height
  bool operator==(const Line&) const = default;
};

struct Result {
  StructuredSlide slide;
  bool confident = false;
  std::optional<std::string> reason;
};

// Every page's lines, in reading order, grouped from the words by their baseline; empty lists
// for a document that can't be read.
std::vector<std::vector<Line>> documentLines(const std::filesystem::path& pdf);

// The share of the image (drawn into 64 x 36) covered by its two most common colours, 0 to 1.
double flatness(const QImage& image);

Result slide(const std::vector<Line>& lines, double flatBackground);

}  // namespace qv::PDFStructure
