#pragma once

// How an approved plan reaches the stage show. The stage controller lives in the drawing layer,
// so the application installs this at start-up; without it approvals leave shows alone.

#include <functional>
#include <optional>

#include "Shared/Foundation/Uuid.h"

namespace qv {

class AppModel;
struct TalkPlan;

// (model, plan, deck id after the deck step): reconfigures the open show, or makes one.
using PlanShowHook = std::function<void(AppModel&, const TalkPlan&, const std::optional<Uuid>&)>;
PlanShowHook& planShowHook();

}  // namespace qv
