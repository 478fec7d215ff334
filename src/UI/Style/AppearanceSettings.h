#pragma once

// The presenter's appearance choice (style, colour mode, onboarding flag), persisted in the
// user defaults under "quorvella.appearance.v1". One shared instance for the application.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "UI/Style/AppearanceRecord.h"

namespace qv {
class UserDefaults;
}

namespace qv::style {

class AppearanceSettings : public QObject {
  Q_OBJECT
 public:
  using Stored = AppearanceStored;

  AppearanceSettings(UserDefaults& defaults, bool persist, const std::map<std::string, std::string>& environment,
                     const std::vector<std::string>& arguments = {});

  // Created on first use with the standard user defaults, the process environment and the
  // application's arguments; it persists except in a scripted run.
  static AppearanceSettings& shared();

  UserDefaults& defaults() const { return defaults_; }
  bool persist() const { return persist_; }
  void setPersist(bool on) { persist_ = on; }

  const Stored& stored() const { return stored_; }
  // Replaces the whole record; notifies only on a real change, saves (when persisting) only then.
  void setStored(const Stored& next);

  std::optional<ColorScheme> scheme(const AppStyle& style) const { return schemeFor(style, stored_.colorMode); }

  // The stage look that corresponds to the application's style, written when the settings are
  // created and after every write of the record. The stage runtime reads it (or installs a sink).
  static std::string_view currentAppLook();
  static void setAppLookSink(std::function<void(std::string_view)> sink);

  static std::map<std::string, std::string> processEnvironment();

 signals:
  void storedChanged();

 private:
  void save();
  static void writeAppLook(AppStyleID id);

  UserDefaults& defaults_;
  bool persist_;
  Stored stored_;
};

}  // namespace qv::style
