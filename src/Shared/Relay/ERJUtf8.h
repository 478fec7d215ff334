#pragma once

// UTF-8 steps shared by the JSON value's parser, writer and text functions. Bad sequences are
// handled by the Unicode "maximal subpart" rule, the one browsers and JavaScript runtimes use,
// so each bad sequence becomes exactly the U+FFFD a JavaScript relay would produce.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::relay::erjutf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Step {
  char32_t scalar;    // the decoded scalar, or U+FFFD for a bad sequence
  std::uint8_t size;  // bytes consumed; a bad sequence consumes its maximal subpart (at least 1)
  bool valid;
};

// Decodes the scalar that starts at p (p < end).
inline Step decode(const unsigned char* p, const unsigned char* end) {
  unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (p + i >= end) return {0xFFFD, static_cast<std::uint8_t>(i), false};
    unsigned char b = p[i];
    if (b < lo || b > hi) return {0xFFFD, static_cast<std::uint8_t>(i), false};
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, static_cast<std::uint8_t>(need + 1), true};
}

inline void append(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

// Appends the bytes [p, end) with every bad sequence replaced by U+FFFD.
inline void appendLossy(const unsigned char* p, const unsigned char* end, std::string& out) {
  const unsigned char* run = p;  // first byte not yet copied
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    Step step = decode(p, end);
    if (!step.valid) {
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      out.append(kReplacement);
      p += step.size;
      run = p;
    } else {
      p += step.size;
    }
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
}

// True when [p, end) is valid UTF-8.
inline bool valid(const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    Step step = decode(p, end);
    if (!step.valid) return false;
    p += step.size;
  }
  return true;
}

}  // namespace qv::relay::erjutf8
