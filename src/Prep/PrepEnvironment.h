#pragma once

// What this computer offers a prepared talk.

#include <optional>
#include <set>
#include <string>

namespace qv {

struct PrepEnvironment {
  std::optional<std::set<std::string>> speechLocales;
  std::optional<std::set<std::string>> translationLangs;
  bool emailReady = false;
  bool agentConfigured = false;
  bool operator==(const PrepEnvironment&) const = default;
};

}  // namespace qv
