/*
 * Finds an application's display name by scanning the XDG application folders for its .desktop
 * file. The folder list is built from the environment, the user's folder first, and that order
 * decides which file wins. A named file whose file name matches the id ends the search at once,
 * while a match by window class is held back until the folders are exhausted. Folders that are
 * missing or can't be read are passed over.
 */
#include "Stage/DesktopApps.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "Shared/Foundation/Text.h"

namespace qv::DesktopApps {

namespace {

struct Entry {
  std::string name;
  std::string wmClass;
};

// The [Desktop Entry] group's Name= and StartupWMClass=.
Entry read(const std::filesystem::path& file) {
  Entry e;
  std::ifstream in(file);
  std::string line;
  bool inEntry = false;
  int lines = 0;
  // At most 1999 lines are read, so a huge or odd file can't hold up the scan.
  while (std::getline(in, line) && ++lines < 2000) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    // The first Name= wins. Translated keys such as Name[de]= don't begin with "Name=" and are
    // passed over.
    if (line.rfind("Name=", 0) == 0 && e.name.empty()) e.name = line.substr(5);
    if (line.rfind("StartupWMClass=", 0) == 0) e.wmClass = line.substr(15);
  }
  return e;
}

std::string withoutApp(std::string name) {
  for (std::size_t at; (at = name.find(".app")) != std::string::npos;) name.erase(at, 4);
  return name;
}

}  // namespace

std::vector<std::filesystem::path> folders() {
  std::vector<std::filesystem::path> out;
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home) out.emplace_back(std::filesystem::path(home) / "applications");
  else if (const char* h = std::getenv("HOME"); h && *h) out.emplace_back(std::filesystem::path(h) / ".local/share/applications");
  std::string dirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // Empty pieces are skipped: "/a::/b" gives /a/applications and /b/applications.
    if (end > start) out.emplace_back(std::filesystem::path(dirs.substr(start, end - start)) / "applications");
    start = end + 1;
  }
  return out;
}

std::optional<std::string> displayName(const std::string& appID, const std::vector<std::filesystem::path>& dirs) {
  if (appID.empty()) return std::nullopt;
  const std::string id = asciiLowercased(appID);
  std::optional<std::string> byClass;
  for (const auto& dir : dirs) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const auto& path = it->path();
      if (path.extension() != ".desktop") continue;
      const std::string stem = asciiLowercased(path.stem().string());
      // For the id "viewer" the stems "viewer" and "org.example.viewer" match, but "myviewer"
      // doesn't: the character before the suffix must be a dot.
      const bool byName = stem == id || (stem.size() > id.size() && stem.compare(stem.size() - id.size(), id.size(), id) == 0 &&
                                         stem[stem.size() - id.size() - 1] == '.');
      // Once a class match is held only a file-name match can replace it, so other files needn't
      // be opened.
      if (!byName && byClass) continue;
      const Entry e = read(path);
      if (e.name.empty()) continue;
      if (byName) return withoutApp(e.name);
      if (asciiLowercased(e.wmClass) == id) byClass = withoutApp(e.name);
    }
  }
  return byClass;
}

}  // namespace qv::DesktopApps
