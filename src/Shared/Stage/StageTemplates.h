#pragma once

// The seven built-in stage layouts, fitted to an output's aspect ratio and safe area, and the
// operations that put a layout or one zone back to its template. A template is never stored:
// a layout keeps its template key and aspect, and every reset rebuilds from those.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/StageLayout.h"
#include "Shared/Stage/StageOutput.h"

namespace qv {

struct StageShow;

namespace StageTemplates {

struct Template {
  std::string_view id;
  std::string_view name;
  std::string_view detail;
  StagePurpose purpose;
  bool operator==(const Template&) const = default;
};

// In picker order; the first is the fallback of `make`.
const std::vector<Template>& all();

struct Aspect {
  std::string_view label;
  double ratio;
};
// "16:9", "16:10", "4:3", "21:9", "32:9", "48:9".
const std::vector<Aspect>& aspects();

// The usable aspect: the canvas aspect times the safe rectangle's share of each side (at
// least 1 % each).
double usableAspect(double aspect, const SafeArea& safe);

// The template's layout for a canvas of this aspect (width over height); an unknown id builds
// the first template. Wide variants for a usable aspect above 2.3.
StageLayout make(std::string_view templateID, double aspect, const SafeArea& safe);
// The nearest listed label within 0.02, else "%.2f:1".
std::string aspectLabel(double ratio);
// Each zone's role in its template: element name, "#", count of earlier zones of that element.
std::map<Uuid, std::string> keys(const StageLayout& layout);
// The zone the layout's template gives for that zone's role, with a fresh id.
std::optional<StageZone> templateZone(const Uuid& zoneID, const StageLayout& layout, const SafeArea& safe);
// The layout put back to its template; zones keep their ids, styles and sources by role.
StageLayout reset(const StageLayout& layout, const SafeArea& safe);

// A show ready to run: every template at this aspect, the three outputs, the built-in cue
// presets and the default talk plan, made at `now`.
StageShow newShow(const std::string& name, double aspect, Instant now);

}  // namespace StageTemplates

}  // namespace qv
