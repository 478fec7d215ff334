#include "Platform/Defaults/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

#include "Shared/Foundation/Err.h"
#include <unistd.h>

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
  // A write the disk takes only part of comes back short without an error; the next one says
  // why (a full disk).
  for (std::string_view rest = bytes; !rest.empty();) {
    const qint64 n = f.write(rest.data(), static_cast<qint64>(rest.size()));
    if (n <= 0) {
      std::string reason = f.errorString().toStdString();
      f.cancelWriting();
      return reason;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // A write smaller than the file's buffer is only tried here: a full disk fails it, and commit()
  // would otherwise rename the short file over the good one.
  if (!f.flush()) {
    std::string reason = f.errorString().toStdString();
    f.cancelWriting();
    return reason.empty() ? std::string("the disk did not take the whole file") : reason;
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

std::string privateTempFolder(const std::string& name) {
  // Not followed through a link, and only ours: no one else can list, read or swap what goes in.
  auto ours = [](const std::string& path, const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           ((info.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0);
  };
  static std::mutex mutex;
  static std::map<std::string, std::string> madeInstead;  // one stand-in per name and process
  std::lock_guard lock(mutex);
  const std::string base = QDir::tempPath().toStdString() + "/" + name;
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat info {};
    if (::lstat(base.c_str(), &info) != 0) {
      if (errno != ENOENT) break;
      if (::mkdir(base.c_str(), 0700) == 0 || errno == EEXIST) continue;  // made, or made meanwhile: look again
      break;
    }
    if (!ours(base, info)) break;
    return base;
  }
  if (const auto it = madeInstead.find(name); it != madeInstead.end()) {
    struct stat info {};
    if (::lstat(it->second.c_str(), &info) == 0 && ours(it->second, info)) return it->second;
  }
  std::string pattern = base + "-XXXXXX";
  if (!::mkdtemp(pattern.data()))
    throw Err("No private folder could be made in " + QDir::tempPath().toStdString() + ": " + std::strerror(errno) + ".");
  madeInstead[name] = pattern;
  return pattern;
}

bool narrowToOwner(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & 0077) == 0) return true;
  return ::chmod(native.constData(), info.st_mode & 0700) == 0;
}

}  // namespace qv
