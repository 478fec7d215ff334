#pragma once

// What the designer's Rules, Outputs and Brand panes offer and write, as plain functions: the
// picker entries, the steppers' shown values and ranges, the defaults a chosen kind starts from,
// the names of new outputs and the size values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Shared/Stage/Preflight.h"
#include "Shared/Stage/StageShow.h"

namespace qv::PaneTexts {

// ---- rules ----
// A trigger's picker entry: its label with each run of digits as "N".
std::string triggerEntry(const RuleTrigger& trigger);
// The stepper beside a trigger: shown value (clamped into the range), range, prefix and suffix;
// none for kinds without one (and for the clock time, which has a time field).
struct Stepper {
  std::int64_t value = 0, min = 0, max = 0;
  std::string prefix, suffix;
  bool operator==(const Stepper&) const = default;
};
std::optional<Stepper> triggerStepper(const RuleTrigger& trigger);
// The same kind of trigger with the stepper's new value written back.
RuleTrigger withStepper(const RuleTrigger& trigger, std::int64_t value);
// The condition picker: (tag, entry) in order; the tag of a rule's condition ("none" for none).
const std::vector<std::pair<std::string, std::string>>& conditionEntries();
std::string conditionTag(const std::optional<RuleCondition>& condition);
std::optional<RuleCondition> condition(std::string_view tag);
// The action picker: (kind key, entry) in order, and the action a chosen kind starts as.
const std::vector<std::pair<std::string, std::string>>& actionKinds();
RuleAction makeAction(std::string_view key, const std::vector<StageLayout>& layouts);
// Whole seconds of an action's stored seconds clamped to a stepper's range.
std::int64_t wholeSeconds(double seconds, std::int64_t min, std::int64_t max);
// An integer clamped into a stepper's range.
std::int64_t clampShown(std::int64_t value, std::int64_t min, std::int64_t max);

// ---- outputs ----
// "Screen N" (N = projector outputs + 1), "Stream feed", "Recording".
std::string newOutputName(StageOutputConfig::Kind kind, const std::vector<StageOutputConfig>& outputs);
StageOutputConfig newOutput(StageOutputConfig::Kind kind, const std::vector<StageOutputConfig>& outputs);
// "1920x1080", and its reading: exactly two integers between the x's, else none.
std::string sizeValue(std::int64_t width, std::int64_t height);
std::optional<std::pair<std::int64_t, std::int64_t>> parseSize(std::string_view text);
// "Same as projector" for recordings, else "Show default".
std::string ownLayoutEntry(StageOutputConfig::Kind kind);
// Whether an output of this kind lists the layout (projectors list projector layouts only).
bool offersLayout(StageOutputConfig::Kind kind, const StageLayout& layout);
// "HDMI-1 — 1920×1080 (16:9)".
std::string screenEntry(const std::string& name, std::int64_t width, std::int64_t height);

// ---- sources ----
// "File", "Folder", "Cloud file", "Window", "Screen", "Keynote slideshow", ...
std::string kindCaption(SourceRecord::Kind kind);
// The finding a source's row shows: its first one that is not ok, else its first, else none.
std::optional<PreflightItem> findingFor(const std::optional<PreflightReport>& report, const Uuid& source);
// The findings about the show as a whole that are not ok, in report order.
std::vector<PreflightItem> showChecks(const std::optional<PreflightReport>& report);
// "Pre-fetch", "Grant Screen Recording", "Open app"; none for a fix without a button here.
std::optional<std::string> fixLabel(const std::optional<PreflightItem::Fix>& fix);
// A window menu entry: "Notes — untitled".
std::string windowEntry(const std::string& app, const std::string& title);
// Whether a kind can be pre-fetched (file, folder, cloud).
bool cacheable(SourceRecord::Kind kind);

// ---- brand ----
const std::vector<std::pair<StageLook, std::string>>& lookEntries();
const std::vector<std::string>& stageLanguages();

}  // namespace qv::PaneTexts
