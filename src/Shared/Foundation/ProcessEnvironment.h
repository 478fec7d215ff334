#pragma once

#include <map>
#include <string>

namespace qv {

// The process environment as a map, read at the moment of the call.
std::map<std::string, std::string> processEnvironment();

// A run is scripted (settings are never saved) when any QUORVELLA_ variable other than
// QUORVELLA_NO_MIC and QUORVELLA_DEBUG_WINDOWS is present, also with an empty value.
bool isScriptedRun(const std::map<std::string, std::string>& environment);

}  // namespace qv
