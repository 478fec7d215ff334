#pragma once

// The CSV writer of recap tables and consent logs: RFC 4180 quoting, CRLF line ends.

#include <string>
#include <string_view>
#include <vector>

namespace qv::CSV {

// In double quotes (inner quotes doubled) when it holds a comma, a quote, CR or LF.
std::string quote(std::string_view cell);
// Cells joined by ",", rows by CRLF, one more CRLF at the end. Cells are written as given.
std::string table(const std::vector<std::vector<std::string>>& rows);
// A text cell: "'" in front of a leading =, +, -, @, tab or CR (so no spreadsheet runs it as a
// formula), then quoted.
std::string textCell(std::string_view cell);

}  // namespace qv::CSV
