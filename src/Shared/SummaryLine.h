#pragma once

// One line of a recap summary split into its Markdown list marker and its text, so that only
// the text is translated: optional leading white space, then "-", "*", "•", digits followed by
// "." or ")", or one to four "#", then at least one white-space character (Unicode classes).

#include <string_view>

namespace qv {

struct SummaryLine {
  std::string_view prefix;  // empty when the line has no marker
  std::string_view body;
};

SummaryLine splitListMarker(std::string_view line);

}  // namespace qv
