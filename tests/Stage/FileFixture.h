#pragma once

// Files the stage tests write and read back whole (support/Files.h), and their SHA-256 as the
// sha256sum tool prints it (lower-case hex; empty when the tool fails).

#include <QProcess>
#include <QString>
#include <filesystem>
#include <string>

#include "support/Files.h"

namespace qv::test {

inline std::string sha256sum(const std::filesystem::path& p) {
  QProcess tool;
  tool.start("sha256sum", {QString::fromStdString(p.string())});
  if (!tool.waitForFinished(30000)) return "";
  return tool.readAllStandardOutput().left(64).toStdString();
}

}  // namespace qv::test
