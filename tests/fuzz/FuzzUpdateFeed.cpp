// libFuzzer target: the update feed document and version comparison. A feed is read or refused
// with an UpdateError; what is read names a version, an archive, a size in bounds and a
// 64-byte signature.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Update/UpdateFeed.h"

using namespace qv::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const UpdateItem item = parseFeed(text);
    if (item.url.empty() || item.signature.size() != 64 || item.size <= 0 || item.size > maxArchiveSize) std::abort();
    if (compareVersions(item.version, item.version) != 0) std::abort();
    if (item.build.empty() || item.displayVersion.empty()) std::abort();
  } catch (const UpdateError&) {
  }
  // Two versions split at the first comma: the comparison is antisymmetric.
  const std::size_t comma = text.find(',');
  const std::string_view a = text.substr(0, comma), b = comma == std::string_view::npos ? a : text.substr(comma + 1);
  const auto ab = compareVersions(a, b), ba = compareVersions(b, a);
  if (ab.has_value() != ba.has_value() || (ab && *ab != -*ba)) std::abort();
  return 0;
}
