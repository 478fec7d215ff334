#pragma once

// Relay addresses of the retired hosted relay service, which the settings migration moves off.

#include <string_view>

namespace qv::LegacyCloud {

// Host names under this domain belonged to the retired service; the bare domain did not.
inline constexpr std::string_view hostSuffix = ".relay.nevesk.cloud";

// True when the text, trimmed of white space and line breaks, is a URL whose host (lower-cased,
// in its percent-encoded form) ends with hostSuffix. Scheme, port and path play no part; text
// that is not a URL with a host gives false.
bool isLegacyRelay(std::string_view address);

}  // namespace qv::LegacyCloud
