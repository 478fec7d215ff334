#pragma once

// What the zone inspector shows, as plain functions: the usage line, the template row, the
// slide menu entries, the safe-area warning, the translation lines and the style colours.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/StageElement.h"
#include "Shared/Stage/StageShow.h"

namespace qv::InspectorTexts {

// "Used for slide 4", "Used for slides 5, 2"; none without overrides for the layout.
std::optional<std::string> usageLine(const std::vector<SlideLayoutOverride>& overrides, const Uuid& layout);
// The name of a built-in template id; none for any other.
std::optional<std::string> templateName(const std::optional<std::string>& key);
// "Template “Q&A focus”", "Custom · from “Q&A focus”".
std::string templateText(const std::string& name, bool customized);
// "3. Slide (current)".
std::string slideEntry(std::int64_t index, const std::string& title, bool current);
// "2 zone(s) outside the safe area"; none for 0.
std::optional<std::string> outsideWarning(std::size_t count);
// The field's text split at ",", trimmed, empties dropped, at most two kept, as typed.
std::vector<std::string> translationLines(std::string_view text);
std::string joinLanguages(const std::vector<std::string>& codes);
// An element colour: "#RRGGBB", "#RRGGBBAA" below full opacity.
std::string styleColour(const HexColor::Components& c);
// A brand colour: always "#RRGGBB".
std::string brandColour(const HexColor::Components& c);

}  // namespace qv::InspectorTexts
