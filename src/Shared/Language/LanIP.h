#pragma once

#include <optional>
#include <string>

namespace qv::Lang {

// This machine's local-network IPv4 address as dotted text, read from the interface list on
// every call; nothing when none qualifies (see pickLanAddress) or the list cannot be read.
std::optional<std::string> lanIP();

}  // namespace qv::Lang
