#pragma once

// Number formatting for the office-free renderer's CSS and SVG: always the C forms ("%.2f"),
// whatever locale the process runs in.

#include <charconv>
#include <string>

namespace qv::pptxfmt {

inline std::string fixed(double v, int precision) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

inline std::string hex2(int v) {
  static const char* digits = "0123456789abcdef";
  v = v < 0 ? 0 : (v > 255 ? 255 : v);
  return std::string{digits[v >> 4], digits[v & 15]};
}

}  // namespace qv::pptxfmt
