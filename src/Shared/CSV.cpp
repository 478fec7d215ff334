/*
 * Builds CSV text in two steps: cells are prepared by quote() or textCell(), then table() joins
 * them without quoting anything.
 */
#include "Shared/CSV.h"

#include "Shared/Foundation/CompilerQuirks.h"

namespace qv::CSV {

std::string quote(std::string_view cell) {
  if (cell.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(cell);
  std::string out = "\"";
  for (char c : cell) {
    // Doubles an inner quote: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Rows may differ in length; no rows at all still give one CRLF.
std::string table(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) out += "\r\n";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c) out += ',';
      out += rows[r][c];
    }
  }
  out += "\r\n";
  return out;
}

std::string textCell(std::string_view cell) {
  if (!cell.empty()) {
    const char first = cell.front();
    if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r') {
      // The apostrophe goes in before quoting, so it lands inside the quotes.
      QV_GCC12_STRING_COPY_QUIET_BEGIN
      return quote("'" + std::string(cell));
      QV_GCC12_QUIET_END
    }
  }
  return quote(cell);
}

}  // namespace qv::CSV
