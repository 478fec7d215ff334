// Approvals reach the stage show through the stage controller: the open show is reconfigured in
// place; a plan with a stage or deck section and no show of its own gets a new 16:9 show.

#include "Prep/PlanShow.h"

#include "App/AppModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Prep/PlanShowHook.h"
#include "Prep/PlanStage.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageBridge.h"

namespace qv {

void installPlanShow() {
  planShowHook() = [](AppModel& model, const TalkPlan& plan, const std::optional<Uuid>& deckID) {
    auto* bridge = dynamic_cast<StageBridge*>(model.stage());
    if (!bridge) return;
    StageController& stage = bridge->controller();
    if (stage.show() && !stage.show()->isTemplate) {
      stage.update([&](StageShow& show) { PlanStage::configure(show, plan, deckID); });
      return;
    }
    // A template stays untouched; only a plan that sets up the stage or the deck makes a show.
    if (!plan.stage && !plan.deck) return;
    const Instant now = systemNow();
    StageShow show = StageTemplates::newShow(model.config().title, 16.0 / 9.0, now);
    PlanStage::configure(show, plan, deckID);
    try {
      const StageShow saved = stage.store().save(show, now);
      StageBridge::rememberLastShow(saved.id);
      stage.open(saved);
    } catch (const Err&) {
      // Not saved: nothing opened, nothing remembered.
    }
  };
}

}  // namespace qv
