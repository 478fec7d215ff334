#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::test {

// A temporary folder removed when the value goes away.
class TempDir {
 public:
  TempDir();
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }
  std::string pathStd() const { return dir_.path().toStdString(); }
  // Writes the bytes to the file of that name in the folder, its folders made first; its path.
  std::filesystem::path write(const std::string& name, std::string_view bytes) const;

 private:
  QTemporaryDir dir_;
};

// Where view tests leave their pictures for a look by eye: "quorvella-<name>" in the system's
// temporary folder, made when missing and kept after the run.
inline QString picturesDir(const QString& name) {
  const QString dir = QDir::temp().filePath("quorvella-" + name);
  QDir().mkpath(dir);
  return dir;
}

}  // namespace qv::test
