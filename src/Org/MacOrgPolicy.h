#pragma once

// Applies what the organisation manages to this computer's settings: a padlocked member every
// time a state arrives, a suggested one once per new policy version (remembered in the user
// default "quorvella.org.defaultsVersion"). A run scripted against a test organisation service
// (any QUORVELLA_ORG_* variable) leaves the recap, e-mail and retention settings alone.

#include <map>
#include <string>

#include "Shared/Org/ManagedState.h"

namespace qv {
class AppModel;
class UserDefaults;
}  // namespace qv

namespace qv::org {

class OrgManager;

namespace MacOrgPolicy {

inline constexpr const char* defaultsVersionKey = "quorvella.org.defaultsVersion";

// Hands the manager the live flag and the receiver of its states, then starts it.
void install(OrgManager& manager, AppModel& app, UserDefaults& defaults);
// scripted: none reads the environment once.
void apply(const ManagedState& state, AppModel& app, UserDefaults& defaults, std::optional<bool> scripted = std::nullopt);
bool scriptedRun();

}  // namespace MacOrgPolicy
}  // namespace qv::org
