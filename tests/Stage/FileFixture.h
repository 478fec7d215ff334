#pragma once

// Files the stage tests write and read back whole, and their SHA-256 as the sha256sum tool
// prints it (lower-case hex; empty when the tool fails).

#include <QProcess>
#include <QString>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qv::test {

// Writes `text`, making the folders on the way.
inline void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string sha256sum(const std::filesystem::path& p) {
  QProcess tool;
  tool.start("sha256sum", {QString::fromStdString(p.string())});
  if (!tool.waitForFinished(30000)) return "";
  return tool.readAllStandardOutput().left(64).toStdString();
}

}  // namespace qv::test
