#pragma once

// Regular-expression pieces shared by the deck JSON parser and sanitisers. RE2 is used in
// UTF-8 mode; its \s and \w are ASCII only, so where Unicode white space or word characters
// are meant they are spelled out here.

#include <string>

namespace qv::deckpatterns {

// Unicode White_Space, for a character class body (no brackets).
inline const std::string whiteClass =
    "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";
inline const std::string W = "[" + whiteClass + "]";
inline const std::string wordChar = "[\\pL\\pN\\pM_]";

// An embedded raster image: the only data URI a deck accepts.
inline const std::string embeddedImage =
    "(?i)^data:image/(png|jpe?g|gif|webp);base64,[A-Za-z0-9+/=" + whiteClass + "]+$";

}  // namespace qv::deckpatterns
