/*
 * Checks, repairs and shortens UTF-8 with one scanner. sequenceLength judges the front of a view;
 * isValid, repaired and cut step through the text by the length it returns. The last two pass over
 * a malformed stretch by badLength, which is at least 1, so their loops always advance.
 */
#include "Shared/Relay/ERUtf8.h"

namespace qv::relay::utf8 {

namespace {
inline bool inRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }
}  // namespace

std::size_t sequenceLength(std::string_view s, std::size_t& badLength) {
  badLength = 1;
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // Some lead bytes narrow the second byte's range: after E0 a value below A0 would be overlong,
  // after ED one above 9F a surrogate.
  unsigned char lo = 0x80, hi = 0xBF;
  if (inRange(b0, 0xC2, 0xDF)) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0;
  } else if (inRange(b0, 0xE1, 0xEC) || inRange(b0, 0xEE, 0xEF)) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;
  } else if (inRange(b0, 0xF1, 0xF3)) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) {
      badLength = i;
      return 0;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    const bool ok = (i == 1) ? inRange(c, lo, hi) : inRange(c, 0x80, 0xBF);
    if (!ok) {
      // The failing byte is not part of the bad stretch: E2 82 followed by "b" gives 2, and "b" is
      // read afresh.
      badLength = i;
      return 0;
    }
  }
  return need + 1;
}

bool isValid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = sequenceLength(s.substr(i), bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string repaired(std::string_view s) {
  if (isValid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    const std::size_t n = sequenceLength(s.substr(i), bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string cut(std::string_view s, std::size_t maxUtf16, std::size_t maxBytes) {
  std::size_t units = 0, i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    std::size_t n = sequenceLength(s.substr(i), bad);
    if (n == 0) n = bad;
    // Four-byte sequences take a surrogate pair. With maxUtf16 at 3, "ab" plus an emoji would need
    // 4 units, so "ab" is returned.
    const std::size_t u = (n == 4) ? 2 : 1;
    if (units + u > maxUtf16 || i + n > maxBytes) break;
    units += u;
    i += n;
  }
  return std::string(s.substr(0, i));
}

}  // namespace qv::relay::utf8
