#pragma once

// Deck JSON slides as structured slides the stage draws natively: the sanitised body HTML read
// into text, list, code and media blocks, and whether an SVG drawing was made for a dark
// background.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "Shared/Slides/StructuredSlide.h"
#include "Slides/JSONDeck.h"

namespace qv::StructuredMapping {

std::vector<SlideBlock> blocks(std::string_view sanitizedHTML);
RichText trim(RichText text);
StructuredSlide slide(const JSONDeck::Slide& slide, std::size_t index, const std::optional<SlideMediaRef>& media);
bool isDarkArt(std::string_view svgMarkup);

}  // namespace qv::StructuredMapping
