#pragma once

// What an organisation manages on this computer: its name, its policy, the padlocked settings,
// whether its features are active, and the policy version. Plus the offline grace window and
// the application version compared with the policy's minimum.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Shared/Org/OrgPolicy.h"

namespace qv::org {

struct PolicyDocument;

enum class ManagedKey { linkModes, providers, branding, retentionDays, recapRelease, emailSender, chat, telemetry };
inline constexpr ManagedKey allManagedKeys[] = {ManagedKey::linkModes,     ManagedKey::providers,
                                                ManagedKey::branding,      ManagedKey::retentionDays,
                                                ManagedKey::recapRelease,  ManagedKey::emailSender,
                                                ManagedKey::chat,          ManagedKey::telemetry};
const char* rawValue(ManagedKey key);
const char* label(ManagedKey key);
std::optional<ManagedKey> managedKeyFromRaw(std::string_view raw);

struct ManagedState {
  std::string orgName;  // empty: no organisation manages this computer
  OrgPolicy policy;
  std::set<ManagedKey> locked;
  bool orgFeatures = false;
  std::int64_t version = 0;

  ManagedState() = default;
  ManagedState(const PolicyDocument& document, std::string orgName, bool orgFeatures);
  static const ManagedState& none();

  bool operator==(const ManagedState&) const = default;
  bool isLocked(ManagedKey key) const { return !orgName.empty() && locked.count(key) > 0; }
  bool allows(OrgLinkMode mode) const;
  std::string explanation(ManagedKey key) const;
};

struct GraceWindow {
  double lastSync = 0;  // seconds since 1970
  std::int64_t days = 14;
  bool operator==(const GraceWindow&) const = default;
  double end() const { return lastSync + static_cast<double>(days < 0 ? 0 : days) * 86400.0; }
  bool expired(double now) const { return now >= end(); }
};

namespace AppVersion {
// This build's version ("0" when the build names none).
std::string current();
bool isOlder(std::string_view version, std::string_view than);
}  // namespace AppVersion

}  // namespace qv::org
