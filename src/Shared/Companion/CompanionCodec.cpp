/*
 * Holds the shared rules by which companion records become JSON text and are read back. Writing
 * checks the whole value before any text is made and reports failure as an empty string, while the
 * readers throw a DecodingError. Messages with several cases go through tagged() and readTag(),
 * which mirror each other.
 */
#include "Shared/Companion/CompanionCodec.h"

#include <array>
#include <cmath>

#include "Shared/Foundation/Base64.h"

namespace qv::companion {
namespace codec {

using json::DecodingError;

Json date(Instant t) { return Json(secondsSince1970(t) * 1000.0); }

Instant readDate(const Json& j) {
  if (!j.is_number()) json::detail::typeMismatch(j, "a date in milliseconds");
  return instantFromSecondsSince1970(j.get<double>() / 1000.0);
}

Json bytes(std::string_view data) { return Json(base64Encode(data)); }

std::string readBytes(const Json& j) {
  if (!j.is_string()) json::detail::typeMismatch(j, "Base64 text");
  std::optional<std::string> out = base64Decode(j.get_ref<const std::string&>());
  if (!out) throw DecodingError("", "is not Base64 text");
  return std::move(*out);
}

Json tagged(std::string_view name, Json body) {
  Json j = Json::object();
  j[std::string(name)] = std::move(body);
  return j;
}

// Members with unknown names are passed over: with "ping" among the names, {"x":1,"ping":{}} still
// yields "ping". The returned pointer points into j, so j must outlive its use.
std::pair<std::string, const Json*> readTag(const Json& j, std::span<const std::string_view> names) {
  if (!j.is_object()) json::detail::typeMismatch(j, "an object");
  const Json* found = nullptr;
  std::string name;
  for (auto it = j.begin(); it != j.end(); ++it) {
    for (std::string_view candidate : names) {
      if (it.key() != candidate) continue;
      if (found) throw DecodingError("", std::string(invalidKeyCount));
      found = &it.value();
      name = it.key();
    }
  }
  if (!found) throw DecodingError("", std::string(invalidKeyCount));
  if (!found->is_object()) {
    // Caught only to put the case's name into the error's path, so that it tells which member had
    // the wrong type.
    try {
      json::detail::typeMismatch(*found, "an object");
    } catch (DecodingError& e) {
      e.prependKey(name);
      throw;
    }
  }
  return {name, found};
}

namespace {

// Goes down through nested arrays and objects. The check must come before dumping because
// nlohmann::json writes NaN and infinities as null, which would silently alter the message.
bool allFinite(const Json& j) {
  if (j.is_number_float()) return std::isfinite(j.get<double>());
  if (j.is_structured())
    for (const auto& item : j)
      if (!allFinite(item)) return false;
  return true;
}

}  // namespace

std::string write(const Json& value) {
  if (!allFinite(value)) return {};
  const std::string text = json::dump(value);
  // "/" can only stand inside a string in JSON text, so escaping every one is exact.
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace codec

std::optional<std::string> CompanionCodec::jpeg(std::string_view frame) {
  // A frame that is only the byte 1 gives an empty string, not nullopt.
  if (frame.empty() || static_cast<unsigned char>(frame[0]) != 1) return std::nullopt;
  return std::string(frame.substr(1));
}

}  // namespace qv::companion
