#pragma once

#include <map>
#include <string>

namespace qv {

// Text by language code, as every wire record carries its translations.
using TextMap = std::map<std::string, std::string>;

}  // namespace qv
