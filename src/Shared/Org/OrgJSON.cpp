/*
 * Reads strict JSON into OrgJSON values, writes them back in one fixed form, and converts them to
 * and from nlohmann values. parse feeds parser events to Builder, which assembles nested
 * containers on a stack and stops at the first refusal. write walks a value recursively, using
 * quote for text, number for doubles and utf16 to order keys, so the order of members in the input
 * doesn't affect the output.
 */
#include "Shared/Org/OrgJSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>


namespace qv::org {

namespace {

// Also bounds the recursion of write and toJson for parsed values, which call themselves once per
// level.
constexpr std::size_t maxDepth = 512;

// Builds the value from the events of the shared JSON parser, refusing what has no single
// reading: a duplicate key, or nesting deeper than maxDepth. The parser itself refuses invalid
// UTF-8, lone surrogates, numbers beyond the double range and trailing text.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Stays empty until the outermost value is complete.
  std::optional<OrgJSON> result;

  bool null() override { return put(OrgJSON(nullptr)); }
  bool boolean(bool value) override { return put(OrgJSON(value)); }
  bool number_integer(number_integer_t value) override { return put(OrgJSON(static_cast<std::int64_t>(value))); }
  // The parser reports non-negative whole numbers here and negative ones through number_integer.
  bool number_unsigned(number_unsigned_t value) override {
    // Beyond 64-bit integers a whole number is read as the nearest double.
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      // 9223372036854775807 still fits and stays an integer; 9223372036854775808 takes this
      // branch.
      return put(OrgJSON(static_cast<double>(value)));
    }
    return put(OrgJSON(static_cast<std::int64_t>(value)));
  }
  bool number_float(number_float_t value, const string_t&) override { return put(OrgJSON(value)); }
  bool string(string_t& value) override { return put(OrgJSON(std::move(value))); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(true); }
  // The key waits in its own object's entry until put consumes it. A nested container pushes a new
  // entry, so the outer key survives while the inner one is read.
  bool key(string_t& value) override {
    open_.back().key = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Open {
    bool isObject;
    OrgJSON::Array items;
    OrgJSON::Object members;
    std::string key;
  };
  // Containers begun but not yet ended, outermost first.
  std::vector<Open> open_;

  // Places a finished value: as the result when nothing is open, otherwise in the innermost
  // container. For {"a":1,"a":2} the second emplace inserts nothing, and the false it returns
  // stops the parser.
  bool put(OrgJSON value) {
    if (open_.size() > maxDepth) return false;
    if (open_.empty()) {
      result = std::move(value);
      return true;
    }
    Open& top = open_.back();
    if (!top.isObject) {
      top.items.push_back(std::move(value));
      return true;
    }
    return top.members.emplace(std::move(top.key), std::move(value)).second;
  }
  bool open(bool isObject) {
    if (open_.size() > maxDepth) return false;
    open_.push_back(Open{isObject, {}, {}, {}});
    return true;
  }
  // The container is taken off the stack before put runs, so that put sees its parent and stores
  // it there like a scalar.
  bool close() {
    Open top = std::move(open_.back());
    open_.pop_back();
    return top.isObject ? put(OrgJSON(std::move(top.members))) : put(OrgJSON(std::move(top.items)));
  }
};

// Keys in UTF-16 code-unit order: a scalar above the BMP sorts as its surrogate pair.
std::u16string utf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    char32_t c = b0;
    std::size_t len = 1;
    // The lead byte gives the sequence length and the top bits of the scalar; each following byte
    // adds six more. The input is expected to be valid UTF-8, as the parser ensures for parsed
    // text.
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
    // The check against the size keeps a cut-off final sequence from reading past the end.
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    // U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00. It therefore sorts before U+FF5E, although
    // its UTF-8 bytes sort after.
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

std::optional<OrgJSON> OrgJSON::parse(std::string_view text) {
  // The parser would pass over a byte-order mark; a signed document has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Builder builder;
  // Builder returns false to refuse a value, which ends the parse and makes this false too.
  const bool whole = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                               /*strict=*/true, /*ignore_comments=*/false);
  if (!whole) return std::nullopt;
  return std::move(builder.result);
}

// Null means either that this isn't an object or that the key is absent. The pointer refers into
// this value and doesn't outlive it.
const OrgJSON* OrgJSON::member(std::string_view key) const {
  const Object* o = asObject();
  if (!o) return nullptr;
  auto it = o->find(std::string(key));
  return it == o->end() ? nullptr : &it->second;
}

// Escapes only what JSON requires. Slashes, 0x7F and the bytes of non-ASCII characters are copied
// unchanged.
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
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would count
        // as control characters.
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
  // Covers negative zero too, which would otherwise be able to carry a sign.
  if (x == 0) return "0";
  const double magnitude = std::fabs(x);
  const bool whole = std::round(x) == x;
  if (whole && magnitude < 1e21) {
    // The bound keeps the cast in range: 2^63 itself doesn't fit in a signed 64-bit integer. A
    // whole double such as 5.0 is written "5", like the integer.
    if (magnitude < 9223372036854775808.0) return std::to_string(static_cast<std::int64_t>(x));
    // From 2^63 up to 1e21: all the digits of the whole number.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.0f", x);
    return buf;
  }
  // Shortest round-trip digits and their decimal exponent.
  char buf[64];
  // Only the magnitude is converted; the sign is put back when out is built.
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  const std::size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  // Dropping the point leaves bare digits: 12.5 gives "1.25e+01", so digits "125" and exponent 1,
  // and the point goes after two digits.
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(sci.substr(e + 1));
  std::string out = x < 0 ? "-" : "";
  if (exponent >= -4 && !whole) {
    if (exponent >= 0) {
      const auto point = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= point) digits.append(point - digits.size() + 1, '0');
      out += digits.substr(0, point) + "." + digits.substr(point);
    } else {
      // 0.0025 has digits "25" and exponent -3, so two zeros go before them. The smallest exponent
      // written this way is -4: 0.0001 stays plain, while 0.00001 becomes "1e-5".
      out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  // The sign is always written and the exponent has no leading zeros: 1e21 gives "1e+21" and
  // 1.5e-7 gives "1.5e-7".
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
    // Pairs each converted key with a pointer to its member, so values aren't copied for sorting
    // and the original UTF-8 key is what gets written.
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

// Integers and doubles keep their kinds, so the fields read from the result see the same number
// type that was parsed.
nlohmann::json toJson(const OrgJSON& value) {
  if (const bool* b = value.asBool()) return *b;
  if (const std::int64_t* i = value.asInt()) return *i;
  if (const double* d = value.asDouble()) return *d;
  if (const std::string* s = value.asString()) return *s;
  if (const OrgJSON::Array* a = value.asArray()) {
    nlohmann::json out = nlohmann::json::array();
    for (const OrgJSON& e : *a) out.push_back(toJson(e));
    return out;
  }
  if (const OrgJSON::Object* o = value.asObject()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, e] : *o) out[key] = toJson(e);
    return out;
  }
  return nullptr;
}

// Applies the same integer limit as Builder, so a number gets the same kind whether it was parsed
// or converted.
OrgJSON fromJson(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: return OrgJSON(value.get<bool>());
    case nlohmann::json::value_t::number_integer: return OrgJSON(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return OrgJSON(static_cast<double>(u));
      }
      return OrgJSON(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float: return OrgJSON(value.get<double>());
    case nlohmann::json::value_t::string: return OrgJSON(value.get<std::string>());
    case nlohmann::json::value_t::array: {
      OrgJSON::Array out;
      for (const auto& e : value) out.push_back(fromJson(e));
      return OrgJSON(std::move(out));
    }
    case nlohmann::json::value_t::object: {
      OrgJSON::Object out;
      for (auto it = value.begin(); it != value.end(); ++it) out.emplace(it.key(), fromJson(it.value()));
      return OrgJSON(std::move(out));
    }
    // Null lands here, and so do kinds OrgJSON has no counterpart for, such as binary.
    default: return OrgJSON(nullptr);
  }
}

}  // namespace qv::org
