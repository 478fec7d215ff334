/*
 * Turns the feed's JSON into an UpdateItem and orders dotted version numbers. parseFeed() checks
 * the required keys one after another and throws UpdateError at the first that is missing or
 * malformed, so a caller gets a complete item or none. Both it and compareVersions() rest on
 * versionParts(), so a version that parseFeed() lets through can later be compared.
 */
#include "Update/UpdateFeed.h"

#include <charconv>

#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv::update {

UpdateError::~UpdateError() = default;

namespace {

// Each part must be digits to its end and fit 64 bits: "1.10.2" gives {1, 10, 2}, while "1..2",
// "1.", "v1" and "1.2-rc" give none.
std::optional<std::vector<std::uint64_t>> versionParts(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Lets the feed write its build as "130" or as the bare number 130. Other JSON types give an empty
// string, which parseFeed() replaces with the version.
std::string text(const json::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return {};
}

}  // namespace

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  auto x = versionParts(a), y = versionParts(b);
  if (!x || !y) return std::nullopt;
  const std::size_t n = std::max(x->size(), y->size());
  // Padding makes "1.2" equal to "1.2.0". Parts are compared as numbers from the left, so "1.10"
  // is above "1.9".
  x->resize(n, 0);
  y->resize(n, 0);
  if (*x == *y) return 0;
  return *x < *y ? -1 : 1;
}

UpdateItem parseFeed(std::string_view body) {
  json::Json doc;
  try {
    doc = json::parse(body);
  } catch (const Err&) {
    throw UpdateError("the update feed is not JSON");
  }
  if (!doc.is_object()) throw UpdateError("the update feed is not a JSON object");
  // A key set to null counts as missing.
  auto field = [&](const char* key) -> const json::Json* {
    const auto it = doc.find(key);
    return it == doc.end() || it->is_null() ? nullptr : &*it;
  };
  UpdateItem item;
  const json::Json* version = field("version");
  if (!version || !version->is_string() || !versionParts(version->get<std::string>()))
    throw UpdateError("the update feed names no version");
  item.version = version->get<std::string>();
  const json::Json* url = field("url");
  if (!url || !url->is_string() || url->get<std::string>().empty())
    throw UpdateError("the update feed names no archive");
  item.url = url->get<std::string>();
  const json::Json* size = field("size");
  // Only a JSON integer passes: 48213 does, 48213.0 and "48213" do not.
  if (!size || !size->is_number_integer() || size->get<std::int64_t>() <= 0)
    throw UpdateError("the update feed gives no archive size");
  item.size = size->get<std::int64_t>();
  if (item.size > maxArchiveSize) throw UpdateError("the update archive is too large");
  const json::Json* signature = field("ed25519");
  if (!signature || !signature->is_string()) throw UpdateError("the update is not signed");
  const std::optional<std::string> raw = base64Decode(signature->get<std::string>());
  // An Ed25519 signature is 64 bytes; this checks only its form, since the archive isn't there
  // yet.
  if (!raw || raw->size() != 64) throw UpdateError("the update's signature is malformed");
  item.signature = *raw;
  const json::Json* build = field("build");
  item.build = build ? text(*build) : std::string();
  if (item.build.empty()) item.build = item.version;
  const json::Json* display = field("displayVersion");
  item.displayVersion = display && display->is_string() ? display->get<std::string>() : std::string();
  if (item.displayVersion.empty()) item.displayVersion = item.version;
  return item;
}

}  // namespace qv::update
