#include "Shared/SummaryLine.h"

#include <re2/re2.h>

namespace qv {

namespace {

// Unicode white space (ICU's \s) and decimal digits (ICU's \d), spelt out for RE2.
const RE2& markerPattern() {
  static const RE2 pattern(
      R"(([\t-\r \x{85}\p{Z}]*(?:[-*\x{2022}]|\p{Nd}+[.)]|#{1,4})[\t-\r \x{85}\p{Z}]+))");
  return pattern;
}

}  // namespace

SummaryLine splitListMarker(std::string_view line) {
  re2::StringPiece input(line.data(), line.size());
  re2::StringPiece marker;
  if (!RE2::Consume(&input, markerPattern(), &marker)) return {{}, line};
  return {line.substr(0, marker.size()), line.substr(marker.size())};
}

}  // namespace qv
