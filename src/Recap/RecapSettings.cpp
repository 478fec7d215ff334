#include "Recap/RecapSettings.h"

#include "Platform/Defaults/UserDefaults.h"

namespace qv {

void to_json(json::Json& j, const RecapSettings& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("defaultRelease", std::string(toString(v.defaultRelease)));
  w.opt("exportDir", v.exportDir);
  w.put("iCloudSync", v.iCloudSync);
}

void from_json(const json::Json& j, RecapSettings& v) {
  json::Reader r(j);
  const std::string release = r.req<std::string>("defaultRelease");
  std::optional<RecapRelease> parsed = recapReleaseFromString(release);
  if (!parsed) throw json::DecodingError("defaultRelease", "is not a release mode");
  v.defaultRelease = *parsed;
  r.req("iCloudSync", v.iCloudSync);
  r.opt("exportDir", v.exportDir);
}

RecapSettings RecapSettings::load(const UserDefaults& defaults, const std::optional<std::string>& releaseOverride) {
  RecapSettings settings;
  if (std::optional<std::string> text = defaults.string(key)) {
    try {
      settings = json::decodeText<RecapSettings>(*text);
    } catch (const std::exception&) {
      settings = RecapSettings{};
    }
  }
  if (releaseOverride) {
    if (auto mode = recapReleaseFromString(*releaseOverride)) settings.defaultRelease = *mode;
  }
  return settings;
}

void RecapSettings::save(UserDefaults& defaults) const {
  json::Json j;
  to_json(j, *this);
  defaults.set(key, json::dump(j));
}

}  // namespace qv
