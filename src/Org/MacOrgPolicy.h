#pragma once

// Applies what the organisation manages to this computer's settings: a padlocked member every
// time a state arrives, a suggested one once per new policy version (remembered in the user
// default "quorvella.org.defaultsVersion"). A run scripted against a test organisation service
// (any QUORVELLA_ORG_* variable) leaves the recap, e-mail, crash-report, branding and retention
// settings alone.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Shared/Org/ManagedState.h"

namespace qv {
class AppModel;
class EnterpriseModel;
class UserDefaults;
struct SeriesBranding;
}  // namespace qv

namespace qv::org {

class OrgManager;

namespace MacOrgPolicy {

inline constexpr const char* defaultsVersionKey = "quorvella.org.defaultsVersion";

// What the policy writes that lives in layers above this one, filled in by the application.
struct Hooks {
  // Runs a change on the open show's branding (stamped, saved, outputs rebuilt); false when no
  // show is open.
  std::function<bool(const std::function<void(SeriesBranding&)>&)> updateBranding;
  // The crash reporter's opt-in switch, filled in by the crash reporter when it starts. While
  // these are empty a telemetry policy has nothing to switch on this computer.
  std::function<bool()> crashReportsEnabled;
  std::function<void(bool)> setCrashReports;
};
Hooks& hooks();

// Hands the manager the live flag and the receiver of its states, lets the enterprise pipeline
// read the organisation's provider keys while its features are active, then starts the manager.
void install(OrgManager& manager, AppModel& app, UserDefaults& defaults, EnterpriseModel& enterprise);
// scripted: none reads the environment once. enterprise: none is the shared model.
void apply(const ManagedState& state, AppModel& app, UserDefaults& defaults, std::optional<bool> scripted = std::nullopt,
           EnterpriseModel* enterprise = nullptr);
bool scriptedRun();

// The crash-report switch a state imposes: off for "off" (padlocked or not), on for any other
// padlocked value, none otherwise.
std::optional<bool> telemetryCrashReports(const ManagedState& state);
// "#" and six hexadecimal digits, the only colour form the show takes from a policy.
bool isHexColour(const std::string& text);

}  // namespace MacOrgPolicy
}  // namespace qv::org
