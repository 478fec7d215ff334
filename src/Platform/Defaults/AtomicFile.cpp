#include "Platform/Defaults/AtomicFile.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace qv {

namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::optional<std::string> writeAtomically(const QString& path, std::string_view bytes, bool owner) {
  QSaveFile f(path);
  // Never fall back to writing in place: a reader must not see half a file.
  f.setDirectWriteFallback(false);
  if (!f.open(QIODevice::WriteOnly)) return f.errorString().toStdString();
  // On the temporary file, before any byte is in it; QSaveFile would otherwise keep the mode
  // of the file it replaces.
  if (owner && !f.setPermissions(ownerOnly)) {
    std::string reason = f.errorString().toStdString();
    f.cancelWriting();
    return reason.empty() ? std::string("can't make the file private") : reason;
  }
  if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    std::string reason = f.errorString().toStdString();
    f.cancelWriting();
    return reason;
  }
  // commit() syncs the temporary file to disk before renaming it.
  if (!f.commit()) return f.errorString().toStdString();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> writeFileAtomically(const QString& path, std::string_view bytes) {
  return writeAtomically(path, bytes, false);
}

std::optional<std::string> writePrivateFileAtomically(const QString& path, std::string_view bytes) {
  if (auto failure = makePrivateFolder(QFileInfo(path).absolutePath())) return failure;
  return writeAtomically(path, bytes, true);
}

std::optional<std::string> makePrivateFolder(const QString& path) {
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // Each missing folder from the top down, owner-only from the start.
  QString built;
  for (const QString& part : absolute.split('/', Qt::SkipEmptyParts)) {
    built += '/' + part;
    const QByteArray native = QFile::encodeName(built);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return built.toStdString() + ": " + std::strerror(errno);
  }
  const QByteArray native = QFile::encodeName(absolute);
  struct stat info {};
  if (::stat(native.constData(), &info) != 0) return absolute.toStdString() + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return absolute.toStdString() + " is not a folder";
  if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
    return absolute.toStdString() + ": " + std::strerror(errno);
  return std::nullopt;
}

bool narrowToOwner(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & 0077) == 0) return true;
  return ::chmod(native.constData(), info.st_mode & 0700) == 0;
}

}  // namespace qv
