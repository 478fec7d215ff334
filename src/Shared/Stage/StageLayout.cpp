/*
 * Answers questions about a layout's zones and maps layouts, zones, styles and overlay placements
 * to the show's JSON. The queries work on the stored zones and hand out copies, so changing a
 * result leaves the layout as it was.
 */
#include "Shared/Stage/StageLayout.h"

#include <algorithm>

#include "Shared/Stage/ShowReading.h"

namespace qv {

std::vector<StageZone> StageLayout::ordered() const {
  std::vector<StageZone> result = zones;
  // Stability carries the rule for equal z: zones with z 1, 0, 1 come out as second, first, third.
  // A plain sort could swap the equal ones and change which covers the other.
  std::stable_sort(result.begin(), result.end(), [](const StageZone& a, const StageZone& b) { return a.z < b.z; });
  return result;
}

// Matches come in stored order, not drawing order, and hidden or invisible zones are among them.
std::vector<StageZone> StageLayout::zonesOf(StageElement element) const {
  std::vector<StageZone> result;
  for (const auto& zone : zones) {
    if (zone.element == element) result.push_back(zone);
  }
  return result;
}

bool StageLayout::has(StageElement element) const {
  return std::any_of(zones.begin(), zones.end(), [&](const StageZone& z) { return z.element == element; });
}

// Only reports the conflict; the layout keeps its camera zone.
bool StageLayout::violatesCameraRule() const { return purpose == StagePurpose::projector && has(StageElement::camera); }

// The quoted keys belong to the show file's format. Renaming a member is harmless, but a renamed
// key is no longer found in saved shows, and a tolerated field then silently takes its default,
// such as 2 for "lines".
QV_JSON_FRESH_CODING(ElementStyle,
    tol("fontScale", &R::fontScale),
    tol("textColor", &R::textColor),
    tol("background", &R::background),
    tol("language", &R::language),
    tol("align", &R::align),
    tol("captionMode", &R::captionMode),
    tol("lines", &R::lines),
    tol("railCount", &R::railCount),
    tol("pollDisplay", &R::pollDisplay),
    tol("fit", &R::fit),
    tol("cornerRadius", &R::cornerRadius),
    tol("alsoLanguages", &R::alsoLanguages, showread::WholeList{}))

QV_JSON_FRESH_CODING(StageZone,
    tol("id", &R::id),
    req("element", &R::element),
    req("frame", &R::frame),
    tol("z", &R::z),
    tol("visible", &R::visible),
    tol("style", &R::style),
    tol("sourceID", &R::sourceID),
    tol("bleed", &R::bleed),
    tol("locked", &R::locked),
    tol("hidden", &R::hidden),
    tol("aspectLock", &R::aspectLock))

QV_JSON_FRESH_CODING(StageOverlayPlacement,
    req("frame", &R::frame),
    tol("locked", &R::locked),
    tol("hidden", &R::hidden))

QV_JSON_FRESH_CODING(StageLayout,
    tol("id", &R::id),
    tol("name", &R::name),
    tol("template", &R::templateKey),
    tol("purpose", &R::purpose),
    tol("zones", &R::zones, showread::WholeList{}),
    tol("background", &R::background),
    tol("transparent", &R::transparent),
    tol("customized", &R::customized),
    tol("templateAspect", &R::templateAspect),
    tol("tally", &R::tally),
    tol("lowerThird", &R::lowerThird))

}  // namespace qv
