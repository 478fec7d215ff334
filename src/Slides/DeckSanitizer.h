#pragma once

// The allow-list sanitiser of deck JSON slide content: body HTML cut down to a few text tags
// and https links, its plain text, and inline SVG drawings cleaned of anything that could run
// or load something. Pure functions; nothing here but `svg` fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/Err.h"

namespace qv::DeckSanitizer {

// Allow-listed HTML of a body: every element closed and nested, only p, br, b, strong, i, em,
// code, div, span, ul, ol, li and a (with an https href). Multi-line code gets class "block".
std::string html(std::string_view body);

// Text made safe between tags: "<", ">" and a "&" that starts no character reference escaped.
std::string escapeText(std::string_view text);

// Text made safe inside a double-quoted attribute value: "&", '"', "<" and ">" escaped.
std::string attributeEscape(std::string_view s);

// Character references replaced by their characters ("&#0;" gives U+FFFD, as browsers do).
std::string decodeEntities(std::string_view text);

// The address written back when the trimmed text is an https URL with a host and no user
// or password; else none.
std::optional<std::string> httpsURL(std::string_view text);

// Plain text of sanitised HTML, with line breaks and bullets.
std::string plainText(std::string_view sanitizedHTML);

// Paragraphs of HTML for a plain-text body (a blank line starts a new one).
std::string htmlFromPlain(std::string_view text);

// The end (one past ";") of the character reference starting at the "&" at `at`, or none.
std::optional<std::size_t> entityEnd(std::string_view text, std::size_t at);

// ---- SVG ------------------------------------------------------------------------------------

class SVGError : public Err {
 public:
  enum class Case { tooLarge, malformed, notSVG, doctype };
  SVGError(Case c, std::int64_t bytes = 0, std::string fault = {});
  Case kind() const { return case_; }
  std::int64_t bytes() const { return bytes_; }
  const std::string& fault() const { return fault_; }
  // Written to follow a field path: "is 1465 KB; inline SVG is limited to 1464 KB".
  std::string description() const { return what(); }
  bool operator==(const SVGError& o) const { return case_ == o.case_ && bytes_ == o.bytes_ && fault_ == o.fault_; }

 private:
  Case case_;
  std::int64_t bytes_;
  std::string fault_;
};

struct CleanSVG {
  std::string markup;
  std::int64_t removed = 0;
};

constexpr std::size_t svgByteLimit = 1500000;

// Parses the drawing as XML (no DTD, no entities) and keeps only allowed elements, attributes
// and local references. Throws SVGError.
CleanSVG svg(std::string_view markup);

// CSS unchanged when it can load or run nothing, else none.
std::optional<std::string> safeCSS(std::string_view css, bool stylesheet);

}  // namespace qv::DeckSanitizer
