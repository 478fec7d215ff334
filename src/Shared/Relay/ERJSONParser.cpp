/*
 * Reads JSON text by recursive descent and converts decimal literals to doubles. parse makes a
 * parser for one input, and value picks a branch by the first character, calling itself for array
 * elements and object members. All methods share index_, which moves forward past what has been
 * accepted, and depth_, which counts open containers. A false from any method ends the whole
 * parse, so failing paths restore neither of them. Strings without escapes are copied in one go by
 * string; the first backslash hands over to slowString.
 */
#include "Shared/Relay/ERJSONParser.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "Shared/Foundation/HexDigit.h"
#include "Shared/Relay/ERJUtf8.h"

namespace qv::relay {

double erDecimalToDouble(std::string_view text) {
  bool negative = false;
  std::string_view t = text;
  // std::from_chars takes no leading '+', so the sign is removed here and applied at the end. This
  // also keeps negative zero: "-0" gives -0.0.
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  double value = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return negative ? -value : value;
  // On a range error from_chars leaves value unchanged and does not tell too large from too small,
  // so the text itself has to be examined below.
  if (r.ec != std::errc::result_out_of_range) return std::numeric_limits<double>::quiet_NaN();

  // Out of range: overflow when the first significant digit stands at or above the units place.
  std::size_t i = 0;
  long long position = 0;  // decimal exponent of the first significant digit, plus one
  bool seenPoint = false, seenDigit = false;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    char c = t[i];
    if (c == '.') {
      seenPoint = true;
    } else if (!seenDigit && c == '0') {
      // Zeros right after the point push the first significant digit down: "0.001" ends with
      // position = -2, while "123.4" ends with 3.
      if (seenPoint) --position;
    } else {
      if (!seenDigit) seenDigit = true;
      if (!seenPoint) ++position;
    }
  }
  long long exponent = 0;
  if (i < t.size()) {
    ++i;
    bool expNegative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) expNegative = t[i++] == '-';
    for (; i < t.size(); ++i) {
      // Growth stops once the exponent has reached a thousand million, so any number of exponent
      // digits fits in a long long.
      if (exponent < 1'000'000'000LL) exponent = exponent * 10 + (t[i] - '0');
    }
    if (expNegative) exponent = -exponent;
  }
  // Only values far outside the double range get here, so the sign of the sum decides: "1e400"
  // gives 1 + 400 and infinity, "0.001e-400" gives -2 - 400 and zero.
  bool overflow = seenDigit && position + exponent > 0;
  double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

std::optional<ERJ> ERJSONParser::parse(std::string_view input) {
  ERJSONParser p(input);
  p.ws();
  ERJ result;
  if (!p.value(result)) return std::nullopt;
  p.ws();
  // Anything left after the value makes the text malformed. This is also what refuses "truex" and
  // "01" at the top level, since lit and number stop after the part they recognise.
  if (p.index_ != p.input_.size()) return std::nullopt;
  return result;
}

void ERJSONParser::ws() {
  while (index_ < input_.size()) {
    char c = input_[index_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++index_;
  }
}

bool ERJSONParser::lit(std::string_view word) {
  // index_ never exceeds the input's size, so substr cannot throw; near the end it returns a
  // shorter piece, which fails to match.
  if (input_.substr(index_, word.size()) != word) return false;
  index_ += word.size();
  return true;
}

// Expects index_ on the value's first character, so callers skip white space beforehand. On
// success index_ stands just after the value.
bool ERJSONParser::value(ERJ& out) {
  if (index_ >= input_.size()) return false;
  char c = input_[index_];
  switch (c) {
    case '"': {
      std::string s;
      if (!string(s)) return false;
      out = ERJ(std::move(s));
      return true;
    }
    case '[': {
      // The limit bounds the recursion and so the stack used by hostile nesting: the 511th open
      // container is accepted, the 512th refused.
      if (++depth_ > kMaxDepth) return false;
      ++index_;
      ws();
      ERJ::Array items;
      if (index_ < input_.size() && input_[index_] == ']') {
        ++index_;
        --depth_;
        out = ERJ(std::move(items));
        return true;
      }
      for (;;) {
        ws();
        items.emplace_back();
        // Each level of recursion has its own items, so the reference to the last element stays
        // valid while nested values are parsed into it.
        if (!value(items.back())) return false;
        ws();
        if (index_ >= input_.size()) return false;
        char d = input_[index_++];
        // After a comma another value is required: in "[1,]" the next call sees ']', falls to
        // number and fails.
        if (d == ',') continue;
        if (d != ']') return false;
        --depth_;
        out = ERJ(std::move(items));
        return true;
      }
    }
    case '{': {
      if (++depth_ > kMaxDepth) return false;
      ++index_;
      ws();
      std::vector<ERObj::Member> members;
      members.reserve(4);
      if (index_ < input_.size() && input_[index_] == '}') {
        ++index_;
        --depth_;
        out = ERJ(ERObj());
        return true;
      }
      for (;;) {
        ws();
        if (index_ >= input_.size() || input_[index_] != '"') return false;
        members.emplace_back();
        if (!string(members.back().first)) return false;
        ws();
        if (index_ >= input_.size() || input_[index_] != ':') return false;
        ++index_;
        ws();
        if (!value(members.back().second)) return false;
        ws();
        if (index_ >= input_.size()) return false;
        char d = input_[index_++];
        if (d == ',') {
          ws();
          if (index_ >= input_.size()) return false;
          continue;
        }
        if (d != '}') return false;
        --depth_;
        // Repeated keys and index keys are settled once, as setting each pair in turn would.
        out = ERJ(ERObj::fromPairs(std::move(members)));
        return true;
      }
    }
    case 't':
      if (!lit("true")) return false;
      out = ERJ(true);
      return true;
    case 'f':
      if (!lit("false")) return false;
      out = ERJ(false);
      return true;
    case 'n':
      if (!lit("null")) return false;
      out = ERJ(nullptr);
      return true;
    // Any other first character ends here, and number refuses whatever does not start with '-' or
    // a digit.
    default: {
      double d;
      if (!number(d)) return false;
      out = ERJ(d);
      return true;
    }
  }
}

bool ERJSONParser::number(double& out) {
  const std::size_t start = index_;
  const std::size_t n = input_.size();
  auto digit = [&](std::size_t i) { return i < n && input_[i] >= '0' && input_[i] <= '9'; };
  std::size_t i = index_;
  if (i < n && input_[i] == '-') ++i;
  if (!digit(i)) return false;
  // A leading zero stands alone, so "01" stops after the 0 and the caller then fails on the 1.
  if (input_[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < n && input_[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < n && (input_[i] == 'e' || input_[i] == 'E')) {
    ++i;
    if (i < n && (input_[i] == '+' || input_[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  index_ = i;
  // The grammar was checked above, as erDecimalToDouble requires. A literal such as "1e999" is
  // accepted and becomes infinity.
  out = erDecimalToDouble(input_.substr(start, i - start));
  return !std::isnan(out);
}

bool ERJSONParser::string(std::string& out) {
  // index_ is at the opening quote.
  const std::size_t start = ++index_;
  const std::size_t n = input_.size();
  for (std::size_t i = start; i < n; ++i) {
    auto c = static_cast<unsigned char>(input_[i]);
    if (c == '"') {
      auto* first = reinterpret_cast<const unsigned char*>(input_.data() + start);
      auto* last = reinterpret_cast<const unsigned char*>(input_.data() + i);
      out.reserve(i - start);
      erjutf8::appendLossy(first, last, out);
      index_ = i + 1;
      return true;
    }
    if (c < 0x20) return false;
    if (c == '\\') {
      // slowString copies the bytes from start up to this backslash, so nothing may have been put
      // in out before this point.
      index_ = i;
      return slowString(start, out);
    }
  }
  return false;
}

bool ERJSONParser::slowString(std::size_t start, std::string& out) {
  // The bytes before index_ hold no escape; from here on, escapes are UTF-16 code units and a
  // high surrogate waits for its low half.
  const std::size_t n = input_.size();
  auto* data = reinterpret_cast<const unsigned char*>(input_.data());
  out.reserve(index_ - start + 16);
  erjutf8::appendLossy(data + start, data + index_, out);
  unsigned pendingHigh = 0;
  auto flushHigh = [&] {
    if (pendingHigh) {
      out.append(erjutf8::kReplacement);
      pendingHigh = 0;
    }
  };
  // run marks the first raw byte not yet copied. Raw bytes are copied in stretches when an escape
  // or the closing quote is met.
  std::size_t run = index_;
  auto flushRun = [&](std::size_t upTo) {
    if (upTo > run) {
      flushHigh();
      erjutf8::appendLossy(data + run, data + upTo, out);
    }
  };
  std::size_t i = index_;
  while (i < n) {
    unsigned char c = data[i];
    if (c == '"') {
      flushRun(i);
      flushHigh();
      index_ = i + 1;
      return true;
    }
    if (c < 0x20) return false;
    if (c != '\\') {
      ++i;
      continue;
    }
    flushRun(i);
    if (i + 1 >= n) return false;
    char e = static_cast<char>(data[i + 1]);
    i += 2;
    char simple = 0;
    switch (e) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': {
        // i is at most n here, because the backslash and the letter after it were both present, so
        // the unsigned subtraction cannot wrap.
        if (n - i < 4) return false;
        unsigned unit = 0;
        for (int k = 0; k < 4; ++k) {
          int h = hexDigitValue(static_cast<char>(data[i + static_cast<std::size_t>(k)]));
          if (h < 0) return false;
          unit = unit * 16 + static_cast<unsigned>(h);
        }
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A second high half in a row leaves the first unpaired; it becomes U+FFFD and the new
          // one waits instead.
          flushHigh();
          pendingHigh = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          if (pendingHigh) {
            erjutf8::append(0x10000 + ((char32_t(pendingHigh) - 0xD800) << 10) + (unit - 0xDC00), out);
            pendingHigh = 0;
          } else {
            out.append(erjutf8::kReplacement);
          }
        } else {
          flushHigh();
          erjutf8::append(unit, out);
        }
        break;
      }
      default: return false;
    }
    if (simple) {
      flushHigh();
      out.push_back(simple);
    }
    run = i;
  }
  return false;
}

}  // namespace qv::relay
