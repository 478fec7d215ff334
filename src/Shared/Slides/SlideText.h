#pragma once

// Text helpers of the deck documents: user-perceived characters and Unicode white space.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/Text.h"

namespace qv::slidetext {

// The text split into extended grapheme clusters (invalid UTF-8 bytes replaced).
std::vector<std::string> characters(std::string_view text);

// Every run of Unicode white space (line breaks included) becomes one space.
std::string collapseWhite(std::string_view text);

// Whether one character (a grapheme cluster) is white space / a letter / a number, by its first
// code point.
bool isWhiteChar(std::string_view ch);
bool isLetterChar(std::string_view ch);
bool isNumberChar(std::string_view ch);

// Unicode white space at a byte offset: its length in bytes, 0 when none.
std::size_t whiteAt(std::string_view text, std::size_t at);

}  // namespace qv::slidetext
