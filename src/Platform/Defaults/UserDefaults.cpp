/*
 * Keeps a suite's settings as one JSON object in memory, loaded when the store is constructed and
 * written back whole after a change. Reads are answered from memory, so a change made to the file
 * elsewhere shows only after reload(). A missing, unreadable or damaged file gives an empty store
 * rather than an error to the caller.
 */
#include "Platform/Defaults/UserDefaults.h"

#include "Platform/Defaults/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

QString configHome() {
  QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  // A relative path is ignored like an unset one, so the store's place does not depend on the
  // working directory.
  if (!xdg.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg))) return QString::fromLocal8Bit(xdg);
  return QDir::homePath() + "/.config";
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults store("Quorvella");
  return store;
}

// An unusable name is no error: "a/b" or ".." gives the path of the application's own suite.
QString UserDefaults::pathForSuite(std::string_view suiteName) {
  QString suite = QString::fromUtf8(suiteName.data(), static_cast<qsizetype>(suiteName.size()));
  // A suite is one folder name, never a path.
  if (suite.isEmpty() || suite.contains('/') || suite == "." || suite == "..") suite = "Quorvella";
  return configHome() + "/" + suite + "/defaults.json";
}

UserDefaults::UserDefaults(std::string_view suiteName) : UserDefaults(PathTag{}, pathForSuite(suiteName)) {}

// PathTag marks the argument as a file path, so it cannot be taken for a suite name.
UserDefaults::UserDefaults(PathTag, QString path) : path_(std::move(path)) { load(); }

UserDefaults UserDefaults::atPath(const QString& filePath) { return UserDefaults(PathTag{}, filePath); }

void UserDefaults::load() {
  // Emptied first, so that every early return below leaves a valid empty object and reload() drops
  // the old values.
  values_ = nlohmann::json::object();
  QFile f(path_);
  if (!f.exists()) return;
  if (!f.open(QIODevice::ReadOnly)) {
    log("defaults: cannot read " + path_.toStdString());
    return;
  }
  QByteArray bytes = f.readAll();
  // The file holds codes and tokens: one written by an earlier release with a wider mode is
  // narrowed now, not only at the next save.
  narrowToOwner(path_);
  try {
    nlohmann::json j = json::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Valid JSON of another kind, such as [1, 2], falls through to the damaged case just as a
    // parse error does.
    if (j.is_object()) {
      values_ = std::move(j);
      return;
    }
  } catch (const json::DecodingError&) {
  }
  // A damaged file is kept aside rather than silently overwritten by the next save.
  (void)writePrivateFileAtomically(path_ + ".damaged", std::string_view(bytes.constData(), std::size_t(bytes.size())));
  log("defaults: " + path_.toStdString() + " is not a JSON object; starting empty (copy kept as .damaged)");
}

void UserDefaults::reload() { load(); }

std::optional<nlohmann::json> UserDefaults::value(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  // A copy, so changing it does not touch the store; only set() does.
  return *it;
}

bool UserDefaults::contains(std::string_view key) const { return values_.contains(key); }

std::vector<std::string> UserDefaults::keys() const {
  std::vector<std::string> out;
  for (auto it = values_.begin(); it != values_.end(); ++it) out.push_back(it.key());
  return out;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  auto it = values_.find(key);
  // A value of another type counts as absent: the number 5 gives none here, while value() returns
  // it.
  if (it == values_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void UserDefaults::set(std::string_view key, nlohmann::json value) {
  values_[std::string(key)] = std::move(value);
  save();
}

void UserDefaults::remove(std::string_view key) {
  // Removing an absent key writes nothing and leaves lastSaveOk() as it was.
  if (values_.erase(std::string(key)) > 0) save();
}

void UserDefaults::save() {
  // The writer returns a reason on failure and none on success, hence the negation. After a
  // failure the next save writes the whole object, so the earlier change is included.
  lastSaveOk_ = !writePrivateFileAtomically(path_, json::dump(values_));
  if (!lastSaveOk_) log("defaults: cannot write " + path_.toStdString());
}

}  // namespace qv
