/*
 * Provides the shared network access manager and joins percent-encoded paths to base URLs.
 */
#include "Shared/LinkNetwork.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

namespace qv {

QNetworkAccessManager& linkNetwork() {
  // Turns null when the application object deletes the manager, so no dangling pointer is handed
  // out.
  static QPointer<QNetworkAccessManager> shared;
  if (!shared) shared = new QNetworkAccessManager(QCoreApplication::instance());
  return *shared;
}

QUrl appendingPath(const QUrl& base, const QString& encodedRelativePath) {
  QUrl url = base;
  QString path = base.path(QUrl::FullyEncoded);
  if (!path.endsWith('/')) path += '/';
  // TolerantMode keeps existing escapes; DecodedMode would encode the "%" of "%2F" again.
  url.setPath(path + encodedRelativePath, QUrl::TolerantMode);
  return url;
}

std::optional<QString> encodedPathSegment(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(name)));
}

}  // namespace qv
