#pragma once

// What the installer helper leaves for the next launch: whether the update went in, and why not.
// The helper runs detached after the program has quit, so its standard error reaches nobody; the
// next launch reads this file, whatever that build's update settings, and removes it. Shared by
// the application and the helper (no Qt).

#include <filesystem>
#include <optional>
#include <string>

namespace qv::update {

struct InstallOutcome {
  bool installed = false;
  std::string reason;  // why not, a sentence's lower-case start; empty once installed
  bool operator==(const InstallOutcome&) const = default;
};

// Written whole or not at all (a temporary file renamed into place); false when it couldn't be.
bool writeOutcome(const std::filesystem::path& file, const InstallOutcome& outcome);
// The outcome the file holds, removing it; none when there is no file or it holds no outcome.
std::optional<InstallOutcome> takeOutcome(const std::filesystem::path& file);

}  // namespace qv::update
