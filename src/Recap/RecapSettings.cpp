/*
 * Reads and writes the recap settings as one JSON text under a single defaults key. load decodes
 * the stored text, then lets a recognised release override win over it; save encodes the record
 * through the same field list.
 */
#include "Recap/RecapSettings.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/JsonFields.h"

namespace qv {

namespace {

// Codes the release as its name. An unknown name throws, and load answers that with defaults for
// the whole record, so a bad release also drops the stored folder and sync flag.
struct ReleaseMode {
  json::Json write(RecapRelease release) const { return std::string(toString(release)); }
  void read(const json::Json& j, RecapRelease& out) const {
    const std::optional<RecapRelease> release = recapReleaseFromString(json::decodeAs<std::string>(j));
    if (!release) throw json::DecodingError("", "is not a release mode");
    out = *release;
  }
};

}  // namespace

QV_JSON_CODING(RecapSettings,
    req("defaultRelease", &R::defaultRelease, ReleaseMode{}),
    req("iCloudSync", &R::iCloudSync),
    opt("exportDir", &R::exportDir))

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
