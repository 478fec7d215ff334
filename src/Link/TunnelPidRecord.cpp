#include "Link/TunnelPidRecord.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

QString defaultsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Quorvella/defaults.json";
}

// The defaults as an object; none when the file exists but is not a JSON object, so that a
// damaged file is left for the user instead of being overwritten.
std::optional<QJsonObject> load() {
  QFile file(defaultsPath());
  if (!file.exists()) return QJsonObject();
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QJsonParseError error{};
  QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

void save(const QJsonObject& object) {
  QString path = defaultsPath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) < 0 ||
      !file.commit()) {
    log("could not write the user defaults file " + path.toStdString() + ": " + file.errorString().toStdString());
  }
}

}  // namespace

std::optional<qint64> TunnelPidRecord::read() {
  auto object = load();
  if (!object) return std::nullopt;
  QJsonValue value = object->value(key);
  if (!value.isDouble()) return std::nullopt;
  double number = value.toDouble();
  if (number != std::floor(number) || std::abs(number) > 9.0e15) return std::nullopt;
  return static_cast<qint64>(number);
}

void TunnelPidRecord::write(qint64 pid) {
  auto object = load();
  if (!object) {
    log("the user defaults file is damaged; the tunnel's process id is not stored");
    return;
  }
  object->insert(key, pid);
  save(*object);
}

void TunnelPidRecord::remove() {
  auto object = load();
  if (!object || !object->contains(key)) return;
  object->remove(key);
  save(*object);
}

}  // namespace qv
