// Built only when pugixml is missing: without an XML parser no drawing can be vouched for, so
// every one is refused (the parser reports it as unreadable) and CSS checks still work.

#include "Presentation/DeckSanitizer.h"

#include <stdexcept>

namespace qv::DeckSanitizer {

SVGError::SVGError(Case c, std::int64_t bytes, std::string fault)
    : Err("isn't well-formed SVG (" + fault + ")"), case_(c), bytes_(bytes), fault_(std::move(fault)) {}

std::optional<std::string> safeCSS(std::string_view, bool) { return std::nullopt; }

CleanSVG svg(std::string_view) { throw std::runtime_error("no XML parser in this build"); }

}  // namespace qv::DeckSanitizer
