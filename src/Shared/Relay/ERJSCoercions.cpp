/*
 * Turns ERJ values and UTF-8 text into the numbers, trimmed or cut strings and key/value lists
 * that JavaScript would give. Number text passes through erTrim, the infinity names, the radix
 * prefixes and a grammar check, and reaches erDecimalToDouble only once that check has passed. For
 * ERJ values the choice goes by kind; a one-element array goes through elementNumber, which calls
 * back for nested arrays, so [[5]] gives 5. The text functions step over whole scalars with
 * erjutf8::decode. Views returned by erTrim and erSlice point into the caller's text, which must
 * outlive them.
 */
#include "Shared/Relay/ERJSCoercions.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Shared/Relay/ERJSONParser.h"
#include "Shared/Relay/ERJUtf8.h"

namespace qv::relay {

ERJSTypeError::~ERJSTypeError() = default;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unsigned bytes keep tests such as *p >= 0x80 right on platforms where char is signed.
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Start of the scalar that ends at end (end > begin): back over at most three continuation bytes.
const unsigned char* lastScalarStart(const unsigned char* begin, const unsigned char* end) {
  const unsigned char* p = end - 1;
  for (int i = 0; i < 3 && p > begin && (*p & 0xC0) == 0x80; ++i) --p;
  return p;
}

// Wider than JSON's grammar: "+5", "5." and ".5" pass, while ".", "1e" and "1e+" fail. Requiring
// digits also keeps out "inf" and "nan", which std::from_chars behind erDecimalToDouble would
// accept.
bool isDecimalLiteral(std::string_view s) {
  std::size_t i = 0, n = s.size();
  auto digit = [&](std::size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (digit(i)) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

// Digits of a power-of-two radix, rounded once to the nearest double as JavaScript does
// (accumulating in doubles would round at every step past 2^53).
double radixValue(std::string_view digits, unsigned bitsPerDigit) {
  const unsigned radix = 1u << bitsPerDigit;
  std::uint64_t mantissa = 0;
  int dropped = 0;  // bits shifted out below the 64 kept
  bool sticky = false;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'z') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'Z') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return kNaN;
    }
    if (d >= radix) return kNaN;
    for (int b = static_cast<int>(bitsPerDigit) - 1; b >= 0; --b) {
      unsigned bit = (d >> b) & 1u;
      // With bit 63 set, 64 significant bits are held and another shift would lose the top one, so
      // later bits are only counted. Leading zeros leave mantissa at 0 and use up no room. Sixteen
      // hex digits F followed by one 0 end with dropped = 4 and sticky false.
      if (mantissa >> 63) {
        ++dropped;
        sticky = sticky || bit;
      } else {
        mantissa = (mantissa << 1) | bit;
      }
    }
  }
  // The lowest kept bit lies below a double's 53, so it can carry the sticky bit.
  if (sticky) mantissa |= 1;
  // The conversion to double is the one rounding step; ldexp then scales by a power of two, which
  // gives infinity when the text is too large for a double.
  return std::ldexp(static_cast<double>(mantissa), dropped);
}

}  // namespace

bool erIsJSWhiteSpace(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0xA0) return false;
  switch (c) {
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view erTrim(std::string_view s) {
  const unsigned char* begin = bytes(s);
  const unsigned char* p = begin;
  const unsigned char* end = begin + s.size();
  while (p < end) {
    erjutf8::Step step = erjutf8::decode(p, end);
    if (!step.valid || !erIsJSWhiteSpace(step.scalar)) break;
    p += step.size;
  }
  // Stopping at p, not at begin, makes text of nothing but white space end as an empty view.
  while (end > p) {
    const unsigned char* q = lastScalarStart(p, end);
    erjutf8::Step step = erjutf8::decode(q, end);
    // In malformed text the bytes found by stepping back may not form one scalar that reaches
    // exactly to end. Trimming then stops, so no broken bytes are removed.
    if (!step.valid || q + step.size != end || !erIsJSWhiteSpace(step.scalar)) break;
    end = q;
  }
  return s.substr(static_cast<std::size_t>(p - begin), static_cast<std::size_t>(end - p));
}

std::string_view erSlice(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;  // never more units than bytes
  const unsigned char* begin = bytes(s);
  const unsigned char* p = begin;
  const unsigned char* end = begin + s.size();
  std::size_t units = 0;
  while (p < end) {
    std::size_t width = 1;
    std::size_t size = 1;
    if (*p >= 0x80) {
      erjutf8::Step step = erjutf8::decode(p, end);
      // With n = 2, "a" followed by U+1F600 counts 1 unit, then 1 + 2 exceeds 2, so only "a" is
      // kept.
      width = step.scalar >= 0x10000 ? 2 : 1;
      size = step.size;
    }
    // A character of two units that does not fit whole is left out, not cut in half.
    if (units + width > n) break;
    units += width;
    p += size;
  }
  return s.substr(0, static_cast<std::size_t>(p - begin));
}

std::size_t erUtf16Length(std::string_view s) {
  const unsigned char* p = bytes(s);
  const unsigned char* end = p + s.size();
  std::size_t units = 0;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      ++units;
      continue;
    }
    erjutf8::Step step = erjutf8::decode(p, end);
    units += step.scalar >= 0x10000 ? 2 : 1;
    p += step.size;
  }
  return units;
}

std::string erClean(const ERJ* value, std::size_t n) {
  if (value == nullptr) return {};
  const std::string* s = value->str();
  if (s == nullptr) return {};
  // Trimming comes first, so leading white space uses up none of the n units. The cut can still
  // leave white space at the end: "ab cd" with n = 3 gives "ab ". The copy frees the result from
  // the lifetime of value.
  return std::string(erSlice(erTrim(*s), n));
}

double erJSNumber(std::string_view text) {
  std::string_view t = erTrim(text);
  if (t.empty()) return 0;
  if (t == "Infinity" || t == "+Infinity") return std::numeric_limits<double>::infinity();
  if (t == "-Infinity") return -std::numeric_limits<double>::infinity();
  // Three characters guarantee at least one after the prefix. A bare "0x" falls through to the
  // decimal check and gives NaN, and so does "-0x10", because a prefix is recognised only at the
  // very start.
  if (t.size() >= 3 && t[0] == '0') {
    switch (t[1]) {
      case 'b': case 'B': return radixValue(t.substr(2), 1);
      case 'o': case 'O': return radixValue(t.substr(2), 3);
      case 'x': case 'X': return radixValue(t.substr(2), 4);
      default: break;
    }
  }
  if (!isDecimalLiteral(t)) return kNaN;
  return erDecimalToDouble(t);
}

namespace {

// Number() of an array's only element, which JavaScript reads back from the element's text.
double elementNumber(const ERJ& element) {
  switch (element.kind()) {
    case ERJ::Kind::Num: {
      double d = *element.number();
      return d == 0 ? 0.0 : d;  // String(-0) is "0"
    }
    case ERJ::Kind::Str: return erJSNumber(*element.string());
    case ERJ::Kind::Arr: return erJSNumber(&element);
    case ERJ::Kind::Null: return 0;
    // An array's boolean is read as the text "true" or "false", so [true] gives NaN although true
    // alone gives 1.
    case ERJ::Kind::Bool:
    case ERJ::Kind::Obj: return kNaN;
  }
  return kNaN;
}

}  // namespace

double erJSNumber(const ERJ* value) {
  if (value == nullptr) return kNaN;
  switch (value->kind()) {
    case ERJ::Kind::Null: return 0;
    case ERJ::Kind::Bool: return *value->boolean() ? 1 : 0;
    case ERJ::Kind::Num: return *value->number();
    case ERJ::Kind::Str: return erJSNumber(*value->string());
    case ERJ::Kind::Obj: return kNaN;
    case ERJ::Kind::Arr: {
      const ERJ::Array& a = *value->arr();
      // JavaScript joins the elements with commas before reading the number: [] becomes "", which
      // is 0, and [1,2] becomes "1,2", which is NaN.
      if (a.empty()) return 0;
      if (a.size() > 1) return kNaN;
      return elementNumber(a.front());
    }
  }
  return kNaN;
}

namespace {

std::string indexKey(std::size_t i) {
  // The largest 64-bit index has 20 digits, so the conversion cannot run out of room and its error
  // code needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  return std::string(buf, r.ptr);
}

}  // namespace

std::vector<std::pair<std::string, ERJ>> erEntries(const ERJ* value) {
  std::vector<std::pair<std::string, ERJ>> out;
  if (value == nullptr) return out;
  switch (value->kind()) {
    case ERJ::Kind::Obj: {
      const auto& members = value->obj()->entries();
      out.assign(members.begin(), members.end());
      break;
    }
    case ERJ::Kind::Arr: {
      const ERJ::Array& a = *value->arr();
      out.reserve(a.size());
      for (std::size_t i = 0; i < a.size(); ++i) out.emplace_back(indexKey(i), a[i]);
      break;
    }
    case ERJ::Kind::Str: {
      std::string_view s = *value->string();
      const unsigned char* p = bytes(s);
      const unsigned char* end = p + s.size();
      std::size_t i = 0;
      while (p < end) {
        erjutf8::Step step = erjutf8::decode(p, end);
        // Such a character takes two indices, which keeps later keys equal to JavaScript's: "a",
        // U+1F600, "b" yields the keys 0, 1 and 2, then 3 for "b".
        if (step.scalar >= 0x10000) {
          // Each half of a surrogate pair alone is no character: U+FFFD twice.
          out.emplace_back(indexKey(i++), ERJ(erjutf8::kReplacement));
          out.emplace_back(indexKey(i++), ERJ(erjutf8::kReplacement));
        } else {
          std::string unit;
          erjutf8::append(step.scalar, unit);
          out.emplace_back(indexKey(i++), ERJ(std::move(unit)));
        }
        p += step.size;
      }
      break;
    }
    case ERJ::Kind::Null:
    case ERJ::Kind::Bool:
    case ERJ::Kind::Num: break;
  }
  return out;
}

}  // namespace qv::relay
