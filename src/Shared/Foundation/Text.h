#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// True when text is empty or holds only horizontal space: tabs and the Unicode space
// separators. Line breaks are not blank. Invalid UTF-8 counts as text.
bool isHorizontallyBlank(std::string_view text);

// The text without the tabs and Unicode space separators at either end; line breaks stay.
std::string_view trimHorizontalSpace(std::string_view text);
// Only the characters a URI may hold (RFC 3986: unreserved, reserved and "%"). Text that fails
// is no URI; checked before parsing, since Boost.URL 1.81 asserts on some such text.
bool uriCharactersOnly(std::string_view text);

// The text in canonical composed form (NFC). Comparing two such forms byte by byte orders
// them by Unicode scalar values, so canonically equal texts compare equal. Invalid UTF-8 is
// returned unchanged.
std::string canonicalForm(std::string_view text);

}  // namespace qv

namespace qv {

// The text without Unicode white space (line breaks included) at either end.
std::string trimmedWhitespaceAndNewlines(std::string_view text);
// The full Unicode lower-case mapping, independent of locale ("ẞ" → "ß", "İ" → "i̇").
std::string lowercased(std::string_view text);
// Only the ASCII letters in lower case, every other byte unchanged: file extensions, URL schemes
// and hosts, tag and attribute names, language codes.
std::string asciiLowercased(std::string_view text);
// Only the ASCII letters in upper case: header names, codes, language regions.
std::string asciiUppercased(std::string_view text);

// The text without any of the given bytes at either end (for ASCII sets of blanks).
std::string_view trimmedOf(std::string_view text, std::string_view bytes);
// The first piece of text between separators that is not empty; empty when there is none.
std::string_view firstPiece(std::string_view text, char separator);
// The pieces of text between any of the separator bytes, empty pieces left out.
std::vector<std::string> piecesBetween(std::string_view text, std::string_view separators);
// Every occurrence of `from` replaced by `to`, left to right; what a replacement wrote is not
// searched again. An empty `from` changes nothing.
void replaceAll(std::string& text, std::string_view from, std::string_view to);
// The text with `what` erased until none is left, so one that an erasure joins together goes
// too ("hthttp://tp://" without "http://" is empty). An empty `what` changes nothing.
std::string erasedAll(std::string text, std::string_view what);
// The parts one after the other, the separator between each two.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// Whether every byte is ASCII (below 0x80).
bool isAscii(std::string_view text);
// The number of extended grapheme clusters (user-perceived characters) of UTF-8 text; each
// invalid byte sequence counts as one. Counting stops once it passes `limit`, except in ASCII
// text, which is counted whole.
std::size_t graphemeCount(std::string_view text, std::size_t limit = static_cast<std::size_t>(-1));
// The clusters in order, as views into the text (invalid bytes kept as they are).
std::vector<std::string_view> graphemeViews(std::string_view text);
// The first `count` clusters; the text unchanged when it holds no more than that, otherwise a
// prefix with invalid UTF-8 replaced by U+FFFD.
std::string firstGraphemes(std::string_view text, std::size_t count);
// The cluster boundaries of UTF-16 text (ICU's and Qt's strings) as code unit offsets, 0 and the
// length included: one more than there are clusters. A lone surrogate is a cluster of its own.
std::vector<int32_t> graphemeBoundaries(std::u16string_view text);

// One digit after the point, rounded ("12.4", "-0.0", "nan"), whatever the C locale says; the
// largest values written out whole.
std::string oneDecimal(double value);

// Appends one Unicode scalar value, encoded as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// Every byte percent-encoded ("%2F", upper-case digits) but the unreserved characters of
// RFC 3986 and those in `alsoKept`.
std::string percentEncoded(std::string_view text, std::string_view alsoKept = {});

}  // namespace qv
