#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Standard Base64 (RFC 4648 alphabet, with padding, no line breaks).
std::string base64Encode(std::string_view bytes);
// The bytes of canonical standard Base64 text: padded, alphabet only, the bits left over by
// padding zero. None for any other text.
std::optional<std::string> base64Decode(std::string_view text);
// The same after dropping every character that is neither in the alphabet nor "=" (line breaks,
// spaces): what is left must still be canonical, padded Base64.
std::optional<std::string> base64DecodeIgnoringOthers(std::string_view text);

}  // namespace qv
