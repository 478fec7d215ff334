#pragma once

// The user-defaults store: one JSON object per suite, kept in
// $XDG_CONFIG_HOME/<suite>/defaults.json and written atomically (temporary file, then rename)
// on every change. The application's own suite is "Quorvella"; an earlier release's file is
// opened by its suite name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <QString>

namespace qv {

class UserDefaults {
 public:
  // The application's store, opened on first use.
  static UserDefaults& standard();

  // The store of a suite: $XDG_CONFIG_HOME/<suiteName>/defaults.json.
  static QString pathForSuite(std::string_view suiteName);
  explicit UserDefaults(std::string_view suiteName);
  // A store at an explicit file path (tests, tools).
  static UserDefaults atPath(const QString& filePath);

  const QString& filePath() const { return path_; }

  std::optional<nlohmann::json> value(std::string_view key) const;
  bool contains(std::string_view key) const;
  std::vector<std::string> keys() const;

  // Text values; a "data" value is stored as its text.
  std::optional<std::string> string(std::string_view key) const;

  // Each write saves the file at once; a failed save is logged and the value stays in memory.
  void set(std::string_view key, nlohmann::json value);
  void remove(std::string_view key);

  // Reads the file again, dropping what is in memory.
  void reload();

  // Whether the last save succeeded.
  bool lastSaveOk() const { return lastSaveOk_; }

 private:
  struct PathTag {};
  UserDefaults(PathTag, QString path);
  void load();
  void save();

  QString path_;
  nlohmann::json values_ = nlohmann::json::object();
  bool lastSaveOk_ = true;
};

}  // namespace qv
