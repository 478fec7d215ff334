#pragma once

#include <string>
#include <vector>

namespace qv::Lang {

// The codes this machine's own translation supports (installed Apertium pairs and the Debian
// pair packages that would add more), sorted by display name; read afresh on every call.
std::vector<std::string> translationLanguages();

}  // namespace qv::Lang
