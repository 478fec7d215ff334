/*
 * Keeps the current appearance record and carries its changes to the look string, the user
 * defaults (when persisting) and the Qt signal. The constructor takes its first record from
 * resolveAppearance; later writes go through setStored. The look string and its sink are function
 * statics, so all settings objects in the process share them.
 */
#include "UI/Style/AppearanceSettings.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/ProcessEnvironment.h"

namespace qv::style {

namespace {

std::string& appLook() {
  static std::string look = "glass";
  return look;
}

std::function<void(std::string_view)>& appLookSink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

}  // namespace

std::map<std::string, std::string> AppearanceSettings::processEnvironment() {
  std::map<std::string, std::string> env;
  const QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
  for (const QString& k : pe.keys()) env[k.toStdString()] = pe.value(k).toStdString();
  return env;
}

AppearanceSettings::AppearanceSettings(UserDefaults& defaults, bool persist,
                                       const std::map<std::string, std::string>& environment,
                                       const std::vector<std::string>& arguments)
    : defaults_(defaults), persist_(persist) {
  AppearanceStart start = resolveAppearance(defaults.string(kAppearanceDefaultsKey),
                                            defaults.contains(kConfigDefaultsKey), environment, arguments);
  stored_ = start.stored;
  writeAppLook(stored_.style);
  if (start.saveNow && persist_) save();
}

// Built once and never deleted, so references to it stay valid until the process ends.
AppearanceSettings& AppearanceSettings::shared() {
  static AppearanceSettings* instance = [] {
    std::vector<std::string> args;
    // Without an application object the list stays empty, and creating one later does not change
    // the instance.
    if (QCoreApplication::instance()) {
      for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
    }
    const auto environment = processEnvironment();
    // A scripted run may change the style for itself; the presenter's choice stays as it was.
    return new AppearanceSettings(UserDefaults::standard(), !isScriptedRun(environment), environment, args);
  }();
  return *instance;
}

// An equal record still rewrites the look and calls the sink, but neither saves nor signals. Slots
// on storedChanged already read the new record.
void AppearanceSettings::setStored(const Stored& next) {
  const Stored old = stored_;
  stored_ = next;
  writeAppLook(stored_.style);
  if (old != next) {
    if (persist_) save();
    emit storedChanged();
  }
}

void AppearanceSettings::save() { defaults_.set(kAppearanceDefaultsKey, encodeAppearance(stored_)); }

// The view points into the static string, so the next look write can invalidate it; copy it to
// keep it.
std::string_view AppearanceSettings::currentAppLook() { return appLook(); }

// Installing a sink does not call it; the look already set has to be read through currentAppLook.
void AppearanceSettings::setAppLookSink(std::function<void(std::string_view)> sink) {
  appLookSink() = std::move(sink);
}

void AppearanceSettings::writeAppLook(AppStyleID id) {
  appLook() = std::string(stageLook(id));
  if (appLookSink()) appLookSink()(appLook());
}

}  // namespace qv::style
