/*
 * Reads the C environment into a map and decides from variable names alone whether a run is
 * scripted.
 */
#include "Shared/Foundation/ProcessEnvironment.h"

#include <string_view>

extern char** environ;

namespace qv {

std::map<std::string, std::string> processEnvironment() {
  std::map<std::string, std::string> env;
  for (char** p = environ; p && *p; ++p) {
    std::string_view entry(*p);
    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    // Splits at the first equals sign, so "A=b=c" maps A to "b=c"; emplace keeps the first entry
    // of a repeated name.
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

bool isScriptedRun(const std::map<std::string, std::string>& environment) {
  for (const auto& [name, value] : environment) {
    if (name.rfind("QUORVELLA_", 0) != 0) continue;
    if (name == "QUORVELLA_NO_MIC" || name == "QUORVELLA_DEBUG_WINDOWS") continue;
    return true;
  }
  return false;
}

}  // namespace qv
