#pragma once

// Writes what a talk plan says about the projector into a show document: the stage section
// (template, style, overlays, series name, caption languages, scenes, cues), the timer segments
// and the prepared polls. Only what the plan states changes; absent fields leave the show alone.
// Used by the previews and when the presenter applies a plan.

#include <optional>
#include <string>
#include <vector>

#include "Prep/TalkPlan.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/StageRules.h"
#include "Shared/Stage/StageShow.h"

namespace qv::PlanStage {

void configure(StageShow& show, const TalkPlan& plan, const std::optional<Uuid>& deckID);
// The first projector layout made from this template, in show order.
std::optional<Uuid> layoutID(const StageShow& show, const std::string& templateID);
void applyScenes(StageShow& show, const TalkPlan::ScenesPlan& scenes);
void setPreset(StageShow& show, const std::string& presetID, bool on, std::optional<double> minutes);
std::optional<RuleTrigger> trigger(const TalkPlan::CueWhen& when);
void applyCues(StageShow& show, const std::vector<TalkPlan::CuePlan>& cues);

}  // namespace qv::PlanStage
