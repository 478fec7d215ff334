#pragma once

// The card under the enrolment in the Organization pane: one row per setting the policy decides
// (padlocked, with the compact badge, or a plain default) and one per provider key the
// organisation delivered. Read-only; rebuilt from the manager whenever the pane redraws.

#include <optional>
#include <string>

#include "Shared/Org/ManagedState.h"
#include "UI/Style/StyleEnv.h"

class QWidget;

namespace qv::org {

class OrgManager;

namespace ManagedSettingsCard {

// What the policy sets for a key, in one line; none when it sets nothing the card can show.
std::optional<std::string> summary(ManagedKey key, const OrgPolicy& policy);
// "Deepgram", "DeepL"…; an unknown identifier capitalised word by word.
std::string providerName(const std::string& id);
const char* icon(ManagedKey key);
// "Delivered encrypted · 3fa9c1" while the organisation's features are active, else "Paused (offline)".
std::string keyStatus(const std::string& fingerprint, bool active);

// The card for the manager's state now, in the colours of `env`.
QWidget* make(const OrgManager& manager, const style::StyleEnv& env, QWidget* parent = nullptr);

}  // namespace ManagedSettingsCard
}  // namespace qv::org
