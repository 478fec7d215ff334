#include "Platform/Defaults/AtomicFile.h"

#include <QSaveFile>

namespace qv {

std::optional<std::string> writeFileAtomically(const QString& path, std::string_view bytes) {
  QSaveFile f(path);
  // Never fall back to writing in place: a reader must not see half a file.
  f.setDirectWriteFallback(false);
  if (!f.open(QIODevice::WriteOnly)) return f.errorString().toStdString();
  if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    std::string reason = f.errorString().toStdString();
    f.cancelWriting();
    return reason;
  }
  // commit() syncs the temporary file to disk before renaming it.
  if (!f.commit()) return f.errorString().toStdString();
  return std::nullopt;
}

}  // namespace qv
