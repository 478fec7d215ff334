#pragma once

// Ids, readable room names and the validators of what clients name rooms, attendees and colours.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::relay {

namespace ERContent {
// The 57 characters of relay ids: no "l", "I", "O", "0" or "1".
inline constexpr std::string_view ridAlphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// n characters drawn uniformly from the alphabet with the system's secure random source.
std::string rid(std::size_t n);
// adjective-noun-NN, such as "misty-orca-10".
std::string randomSlug();
}  // namespace ERContent

// 3 to 40 bytes: a lower-case ASCII letter or digit, then lower-case letters, digits or "-".
bool isSlug(std::string_view s);
// 8 to 64 bytes of ASCII letters, digits, "-" and "_".
bool isUid(std::string_view s);
// "#" and six hexadecimal digits.
bool isHexColor(std::string_view s);

// Equality of two secrets (tokens, attendee secrets, keys) in time that does not depend on where
// they differ.
bool erSecretEquals(std::string_view a, std::string_view b);

}  // namespace qv::relay
