#include "Shared/LegacyCloud.h"

#include <string>

#include "Shared/Foundation/UrlParse.h"
#include <boost/url/url_view.hpp>
// Boost.URL is used header-only; this is the one translation unit that compiles its sources.
#include <boost/url/src.hpp>

#include "Shared/Foundation/Text.h"

namespace qv::LegacyCloud {

bool isLegacyRelay(std::string_view address) {
  const std::string text = trimmedWhitespaceAndNewlines(address);
  auto parsed = urlparse::parseUriReference(text);
  if (!parsed || !parsed->has_authority()) return false;
  const std::string host = asciiLowercased(parsed->encoded_host());
  if (host.empty()) return false;
  return host.size() > hostSuffix.size() && host.ends_with(hostSuffix);
}

}  // namespace qv::LegacyCloud
