#pragma once

// The one set of JSON rules every companion record and message follows: dates as milliseconds
// since 1970 (a floating-point number), binary data as padded Base64, absent optionals left
// out, UUIDs in upper case, "/" written escaped, and enumerations whose cases carry values as
// an object with exactly one member named after the case.

#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv::companion {

using json::Json;

namespace codec {

// The error text of a case-tagged value with no known case, or more than one.
inline constexpr std::string_view invalidKeyCount = "Invalid number of keys found, expected one.";

Json date(Instant t);
Instant readDate(const Json& j);  // strict: a number, else a DecodingError

Json bytes(std::string_view data);        // Base64 text
std::string readBytes(const Json& j);     // strict standard Base64 with padding

// The same two rules as codings of a record's field table.
struct Date {
  Json write(Instant t) const { return date(t); }
  void read(const Json& j, Instant& out) const { out = readDate(j); }
};
struct Bytes {
  Json write(const std::string& data) const { return bytes(data); }
  void read(const Json& j, std::string& out) const { out = readBytes(j); }
};

// {"<name>": body}; body must be an object.
Json tagged(std::string_view name, Json body = Json::object());

// The one case of a tagged value: the only member whose name is one of names. Fails unless j
// is an object holding exactly one of them, and unless that member's value is an object.
std::pair<std::string, const Json*> readTag(const Json& j, std::span<const std::string_view> names);

// Writes a value as compact text; empty when it holds a number that JSON cannot hold (NaN, an
// infinity), so no partial or altered message is ever produced.
std::string write(const Json& value);

}  // namespace codec

struct CompanionCodec {
  // The JSON text of any companion record or message; empty when it cannot be written.
  template <class T>
  static std::string encode(const T& value) {
    Json j;
    to_json(j, value);
    return codec::write(j);
  }

  // Reads one companion message or record strictly; throws json::DecodingError.
  template <class T>
  static T decode(std::string_view text) {
    return json::decodeText<T>(text);
  }

  // The picture bytes of a camera frame: everything after a leading byte 1; none otherwise.
  static std::optional<std::string> jpeg(std::string_view frame);
};

}  // namespace qv::companion
