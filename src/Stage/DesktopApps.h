#pragma once

// Applications by their id as the desktop knows them: the Name= of their .desktop file, found
// by file name or StartupWMClass in the XDG data folders.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::DesktopApps {

// The folders searched: $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS.
std::vector<std::filesystem::path> folders();
// The application's display name; none when no .desktop file names it. ".app" is dropped.
std::optional<std::string> displayName(const std::string& appID,
                                       const std::vector<std::filesystem::path>& folders = DesktopApps::folders());

}  // namespace qv::DesktopApps
