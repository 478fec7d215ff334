#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 helpers of the relay transport: strict checking for text frames, repair with U+FFFD
// for request heads and binary messages, and cutting on character boundaries.
namespace qv::relay::utf8 {

// Length of the well-formed sequence at the front of s (1 to 4), or 0 when it is malformed.
// For a malformed front, badLength receives the length of its maximal ill-formed subpart.
std::size_t sequenceLength(std::string_view s, std::size_t& badLength);

// Strictly well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool isValid(std::string_view s);

// The text with every ill-formed subpart replaced by U+FFFD.
std::string repaired(std::string_view s);

// Cuts well-formed UTF-8 to at most maxUtf16 UTF-16 code units and then at most maxBytes bytes,
// never splitting a character (a character that would need a half surrogate pair is dropped).
std::string cut(std::string_view s, std::size_t maxUtf16, std::size_t maxBytes);

}  // namespace qv::relay::utf8
