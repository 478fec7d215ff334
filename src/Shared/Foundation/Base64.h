#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Standard Base64 (RFC 4648 alphabet, with padding, no line breaks).
std::string base64Encode(std::string_view bytes);
// The bytes of standard Base64 text with its padding; none for any other text.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace qv
