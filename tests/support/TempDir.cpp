/*
 * Creates a uniquely named folder in the system's temporary path and writes files under it.
 */
#include "support/TempDir.h"

#include "support/Files.h"

#include <QDir>

namespace qv::test {

TempDir::TempDir() : dir_(QDir::tempPath() + "/quorvella-tmp-XXXXXX") {}

std::filesystem::path TempDir::write(const std::string& name, std::string_view bytes) const {
  // `name` must be relative: an absolute one replaces the folder in this join.
  const std::filesystem::path path = std::filesystem::path(pathStd()) / name;
  writeFile(path, bytes);
  return path;
}

}  // namespace qv::test
