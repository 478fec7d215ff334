#pragma once

// The JSON value of the organisation features, with its own reader and the canonical writer
// over which organisation signatures are made. The reader keeps integers that fit 64 bits as
// integers, and rejects duplicate keys and invalid UTF-8 (a signed document must have one
// reading). The writer sorts keys by UTF-16 code units and writes numbers and escapes by the
// organisation service's rules, which are not RFC 8785's.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qv::org {

class OrgJSON {
 public:
  using Array = std::vector<OrgJSON>;
  using Object = std::map<std::string, OrgJSON>;  // UTF-8 keys; the writer orders them itself

  OrgJSON() : value_(nullptr) {}
  OrgJSON(std::nullptr_t) : value_(nullptr) {}
  OrgJSON(bool b) : value_(b) {}
  OrgJSON(std::int64_t i) : value_(i) {}
  OrgJSON(int i) : value_(static_cast<std::int64_t>(i)) {}
  OrgJSON(double d) : value_(d) {}
  OrgJSON(std::string s) : value_(std::move(s)) {}
  OrgJSON(const char* s) : value_(std::string(s)) {}
  OrgJSON(Array a) : value_(std::move(a)) {}
  OrgJSON(Object o) : value_(std::move(o)) {}

  // None for text that is not one JSON value (trailing text included), for invalid UTF-8, for a
  // duplicate key, for a number beyond the double range and for nesting deeper than 512.
  static std::optional<OrgJSON> parse(std::string_view text);

  bool isNull() const { return std::holds_alternative<std::nullptr_t>(value_); }
  const bool* asBool() const { return std::get_if<bool>(&value_); }
  const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&value_); }
  const double* asDouble() const { return std::get_if<double>(&value_); }
  const std::string* asString() const { return std::get_if<std::string>(&value_); }
  const Array* asArray() const { return std::get_if<Array>(&value_); }
  const Object* asObject() const { return std::get_if<Object>(&value_); }
  Object* asObject() { return std::get_if<Object>(&value_); }
  // The member of an object, or null when this is no object or has no such member.
  const OrgJSON* member(std::string_view key) const;

  // Appends the canonical form.
  void write(std::string& out) const;
  std::string canonical() const {
    std::string out;
    write(out);
    return out;
  }
  static std::string number(double x);
  static void quote(std::string_view text, std::string& out);

  // Same case and equal payloads; an int never equals a double.
  bool operator==(const OrgJSON& other) const { return value_ == other.value_; }

 private:
  std::variant<bool, std::int64_t, double, std::string, Array, Object, std::nullptr_t> value_;
};

// The same value as the common JSON value that field tables code, and back; an unsigned integer
// beyond the signed 64-bit range becomes the nearest double, as the reader makes it.
nlohmann::json toJson(const OrgJSON& value);
OrgJSON fromJson(const nlohmann::json& value);

}  // namespace qv::org
