#pragma once

// The recap settings: the release mode new sessions get, the export folder and cloud sync (kept
// and ignored here: there is no cloud database on this platform). Stored as JSON text under
// "quorvella.recap.v1" in the user defaults.

#include <optional>
#include <string>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/RecapRecords.h"

namespace qv {

class UserDefaults;

struct RecapSettings {
  RecapRelease defaultRelease = RecapRelease::review;
  std::optional<std::string> exportDir;
  bool iCloudSync = false;
  bool operator==(const RecapSettings&) const = default;

  static constexpr const char* key = "quorvella.recap.v1";
  // The stored record with QUORVELLA_RECAP_RELEASE applied; the defaults when nothing usable is stored.
  static RecapSettings load(const UserDefaults& defaults, const std::optional<std::string>& releaseOverride);
  void save(UserDefaults& defaults) const;
  // No signed cloud container exists on this platform.
  static constexpr bool hasICloudEntitlement = false;
};

QV_JSON_DECLARE(RecapSettings);

}  // namespace qv
