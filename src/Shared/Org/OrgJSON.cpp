#include "Shared/Org/OrgJSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Shared/Foundation/Text.h"

namespace qv::org {

namespace {

constexpr int maxDepth = 512;

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  std::optional<OrgJSON> document() {
    std::optional<OrgJSON> v = value(0);
    skipSpace();
    if (!v || pos_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;

  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::optional<OrgJSON> value(int depth) {
    if (depth > maxDepth) return std::nullopt;
    skipSpace();
    if (pos_ >= s_.size()) return std::nullopt;
    switch (s_[pos_]) {
      case 'n': return literal("null") ? std::optional<OrgJSON>(OrgJSON(nullptr)) : std::nullopt;
      case 't': return literal("true") ? std::optional<OrgJSON>(OrgJSON(true)) : std::nullopt;
      case 'f': return literal("false") ? std::optional<OrgJSON>(OrgJSON(false)) : std::nullopt;
      case '"': {
        std::optional<std::string> text = string();
        if (!text) return std::nullopt;
        return OrgJSON(std::move(*text));
      }
      case '[': return array(depth);
      case '{': return object(depth);
      default: return numberValue();
    }
  }

  std::optional<OrgJSON> array(int depth) {
    ++pos_;
    OrgJSON::Array items;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return OrgJSON(std::move(items));
    }
    while (true) {
      std::optional<OrgJSON> item = value(depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      skipSpace();
      if (pos_ >= s_.size()) return std::nullopt;
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] != ']') return std::nullopt;
      ++pos_;
      return OrgJSON(std::move(items));
    }
  }

  std::optional<OrgJSON> object(int depth) {
    ++pos_;
    OrgJSON::Object members;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return OrgJSON(std::move(members));
    }
    while (true) {
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') return std::nullopt;
      std::optional<std::string> key = string();
      if (!key) return std::nullopt;
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') return std::nullopt;
      ++pos_;
      std::optional<OrgJSON> member = value(depth + 1);
      if (!member) return std::nullopt;
      if (!members.emplace(std::move(*key), std::move(*member)).second) return std::nullopt;  // duplicate
      skipSpace();
      if (pos_ >= s_.size()) return std::nullopt;
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] != '}') return std::nullopt;
      ++pos_;
      return OrgJSON(std::move(members));
    }
  }


  std::optional<unsigned> hex4() {
    if (pos_ + 4 > s_.size()) return std::nullopt;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }

  // One UTF-8 scalar copied from the input; false for invalid, overlong or surrogate forms.
  bool copyScalar(std::string& out) {
    const auto b0 = static_cast<unsigned char>(s_[pos_]);
    int len = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++pos_;
      return true;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2;
      c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3;
      c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4;
      c = b0 & 0x07;
    } else {
      return false;
    }
    if (pos_ + static_cast<std::size_t>(len) > s_.size()) return false;
    for (int i = 1; i < len; ++i) {
      const auto b = static_cast<unsigned char>(s_[pos_ + static_cast<std::size_t>(i)]);
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out.append(s_.substr(pos_, static_cast<std::size_t>(len)));
    pos_ += static_cast<std::size_t>(len);
    return true;
  }

  std::optional<std::string> string() {
    ++pos_;  // the opening quote
    std::string out;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        if (!copyScalar(out)) return std::nullopt;
        continue;
      }
      if (++pos_ >= s_.size()) return std::nullopt;
      const char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::optional<unsigned> u = hex4();
          if (!u) return std::nullopt;
          char32_t scalar = *u;
          if (*u >= 0xD800 && *u <= 0xDBFF) {
            // A high surrogate must be followed by an escaped low one; a lone half is no text.
            if (!literal("\\u")) return std::nullopt;
            std::optional<unsigned> low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            scalar = 0x10000 + ((*u - 0xD800) << 10) + (*low - 0xDC00);
          } else if (*u >= 0xDC00 && *u <= 0xDFFF) {
            return std::nullopt;
          }
          appendUtf8(out, scalar);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<OrgJSON> numberValue() {
    const std::size_t start = pos_;
    bool integral = true;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return std::nullopt;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      integral = false;
      if (digits() == 0) return std::nullopt;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      integral = false;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (digits() == 0) return std::nullopt;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + pos_;
    if (integral) {
      std::int64_t i = 0;
      auto [end, ec] = std::from_chars(first, last, i);
      if (ec == std::errc() && end == last) return OrgJSON(i);
    }
    double d = 0;
    auto [end, ec] = std::from_chars(first, last, d);
    if (ec != std::errc() || end != last || !std::isfinite(d)) return std::nullopt;
    return OrgJSON(d);
  }
};

// Keys in UTF-16 code-unit order: a scalar above the BMP sorts as its surrogate pair.
std::u16string utf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    char32_t c = b0;
    std::size_t len = 1;
    if (b0 >= 0xF0) {
      len = 4;
      c = b0 & 0x07;
    } else if (b0 >= 0xE0) {
      len = 3;
      c = b0 & 0x0F;
    } else if (b0 >= 0xC0) {
      len = 2;
      c = b0 & 0x1F;
    }
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace

std::optional<OrgJSON> OrgJSON::parse(std::string_view text) { return Reader(text).document(); }

const OrgJSON* OrgJSON::member(std::string_view key) const {
  const Object* o = asObject();
  if (!o) return nullptr;
  auto it = o->find(std::string(key));
  return it == o->end() ? nullptr : &it->second;
}

void OrgJSON::quote(std::string_view text, std::string& out) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string OrgJSON::number(double x) {
  if (!std::isfinite(x)) return "null";  // JSON has no such number; the reader never gives one
  if (x == 0) return "0";
  const double magnitude = std::fabs(x);
  const bool whole = std::round(x) == x;
  if (whole && magnitude < 1e21) {
    if (magnitude < 9223372036854775808.0) return std::to_string(static_cast<std::int64_t>(x));
    // From 2^63 up to 1e21: all the digits of the whole number.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.0f", x);
    return buf;
  }
  // Shortest round-trip digits and their decimal exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  const std::size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(sci.substr(e + 1));
  std::string out = x < 0 ? "-" : "";
  if (exponent >= -4 && !whole) {
    if (exponent >= 0) {
      const auto point = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= point) digits.append(point - digits.size() + 1, '0');
      out += digits.substr(0, point) + "." + digits.substr(point);
    } else {
      out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  out += exponent < 0 ? "e-" : "e+";
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return out;
}

void OrgJSON::write(std::string& out) const {
  if (const bool* b = asBool()) {
    out += *b ? "true" : "false";
  } else if (const std::int64_t* i = asInt()) {
    out += std::to_string(*i);
  } else if (const double* d = asDouble()) {
    out += number(*d);
  } else if (const std::string* s = asString()) {
    quote(*s, out);
  } else if (const Array* a = asArray()) {
    out += '[';
    for (std::size_t k = 0; k < a->size(); ++k) {
      if (k) out += ',';
      (*a)[k].write(out);
    }
    out += ']';
  } else if (const Object* o = asObject()) {
    std::vector<std::pair<std::u16string, const Object::value_type*>> sorted;
    sorted.reserve(o->size());
    for (const auto& member : *o) sorted.emplace_back(utf16(member.first), &member);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out += '{';
    for (std::size_t k = 0; k < sorted.size(); ++k) {
      if (k) out += ',';
      quote(sorted[k].second->first, out);
      out += ':';
      sorted[k].second->second.write(out);
    }
    out += '}';
  } else {
    out += "null";
  }
}

}  // namespace qv::org
