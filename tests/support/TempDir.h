#pragma once

#include <QString>
#include <QTemporaryDir>

namespace qv::test {

// A temporary folder removed when the value goes away.
class TempDir {
 public:
  TempDir();
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }
  std::string pathStd() const { return dir_.path().toStdString(); }

 private:
  QTemporaryDir dir_;
};

}  // namespace qv::test
