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

std::optional<Instant> readOptionalDate(const json::Reader& r, std::string_view key) {
  const Json* v = r.find(key);
  if (!v || v->is_null()) return std::nullopt;
  try {
    return readDate(*v);
  } catch (DecodingError& e) {
    e.prependKey(key);
    throw;
  }
}

Json bytes(std::string_view data) { return Json(base64Encode(data)); }

std::string readBytes(const Json& j) {
  if (!j.is_string()) json::detail::typeMismatch(j, "Base64 text");
  const auto& text = j.get_ref<const std::string&>();
  static const std::array<int, 256> values = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return t;
  }();
  if (text.size() % 4 != 0) throw DecodingError("", "is not Base64 text");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2 && (k == 3 || text[i + 3] == '=')) {
        ++pad;
        n <<= 6;
        continue;
      }
      const int v = values[static_cast<unsigned char>(c)];
      if (v < 0 || pad > 0) throw DecodingError("", "is not Base64 text");
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

Json tagged(std::string_view name, Json body) {
  Json j = Json::object();
  j[std::string(name)] = std::move(body);
  return j;
}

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
  if (frame.empty() || static_cast<unsigned char>(frame[0]) != 1) return std::nullopt;
  return std::string(frame.substr(1));
}

}  // namespace qv::companion
