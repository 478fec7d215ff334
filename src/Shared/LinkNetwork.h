#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <string>

class QNetworkAccessManager;

namespace qv {

// The network access manager shared by the public-link clients, made on first use on the main
// thread and owned by the application object.
QNetworkAccessManager& linkNetwork();

// The base URL with an already percent-encoded relative path appended after exactly one "/".
QUrl appendingPath(const QUrl& base, const QString& encodedRelativePath);

// A name percent-encoded so that it stays one path segment ("/", "?", "#" and "%" included).
// None for "", "." and "..": URLs read those as steps of the path, whatever their encoding.
std::optional<QString> encodedPathSegment(const std::string& name);

}  // namespace qv
