#include "Shared/Stage/StageLayout.h"

#include <algorithm>

#include "Shared/Stage/ShowReading.h"

namespace qv {

std::vector<StageZone> StageLayout::ordered() const {
  std::vector<StageZone> result = zones;
  std::stable_sort(result.begin(), result.end(), [](const StageZone& a, const StageZone& b) { return a.z < b.z; });
  return result;
}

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

bool StageLayout::violatesCameraRule() const { return purpose == StagePurpose::projector && has(StageElement::camera); }

void from_json(const json::Json& j, ElementStyle& v) {
  json::Reader r(j);
  v = ElementStyle{};
  r.tol("fontScale", v.fontScale);
  r.tol("textColor", v.textColor);
  r.tol("background", v.background);
  r.tol("language", v.language);
  r.tol("align", v.align);
  r.tol("captionMode", v.captionMode);
  r.tol("lines", v.lines);
  r.tol("railCount", v.railCount);
  r.tol("pollDisplay", v.pollDisplay);
  r.tol("fit", v.fit);
  r.tol("cornerRadius", v.cornerRadius);
  showread::list(r, "alsoLanguages", v.alsoLanguages);
}

void to_json(json::Json& j, const ElementStyle& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("fontScale", v.fontScale);
  w.opt("textColor", v.textColor);
  w.opt("background", v.background);
  w.opt("language", v.language);
  w.put("align", v.align);
  w.put("captionMode", v.captionMode);
  w.put("lines", v.lines);
  w.put("railCount", v.railCount);
  w.put("pollDisplay", v.pollDisplay);
  w.put("fit", v.fit);
  w.put("cornerRadius", v.cornerRadius);
  w.put("alsoLanguages", v.alsoLanguages);
}

void from_json(const json::Json& j, StageZone& v) {
  json::Reader r(j);
  StageZone zone;
  r.tol("id", zone.id);
  r.req("element", zone.element);
  r.req("frame", zone.frame);
  r.tol("z", zone.z);
  r.tol("visible", zone.visible);
  r.tol("style", zone.style);
  r.tol("sourceID", zone.sourceID);
  r.tol("bleed", zone.bleed);
  r.tol("locked", zone.locked);
  r.tol("hidden", zone.hidden);
  r.tol("aspectLock", zone.aspectLock);
  v = std::move(zone);
}

void to_json(json::Json& j, const StageZone& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("id", v.id);
  w.put("element", v.element);
  w.put("frame", v.frame);
  w.put("z", v.z);
  w.put("visible", v.visible);
  w.put("style", v.style);
  w.opt("sourceID", v.sourceID);
  w.put("bleed", v.bleed);
  w.put("locked", v.locked);
  w.put("hidden", v.hidden);
  w.put("aspectLock", v.aspectLock);
}

void from_json(const json::Json& j, StageOverlayPlacement& v) {
  json::Reader r(j);
  StageOverlayPlacement p;
  r.req("frame", p.frame);
  r.tol("locked", p.locked);
  r.tol("hidden", p.hidden);
  v = p;
}

void to_json(json::Json& j, const StageOverlayPlacement& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("frame", v.frame);
  w.put("locked", v.locked);
  w.put("hidden", v.hidden);
}

void from_json(const json::Json& j, StageLayout& v) {
  json::Reader r(j);
  StageLayout layout;
  r.tol("id", layout.id);
  r.tol("name", layout.name);
  r.tol("template", layout.templateKey);
  r.tol("purpose", layout.purpose);
  showread::list(r, "zones", layout.zones);
  r.tol("background", layout.background);
  r.tol("transparent", layout.transparent);
  r.tol("customized", layout.customized);
  r.tol("templateAspect", layout.templateAspect);
  r.tol("tally", layout.tally);
  r.tol("lowerThird", layout.lowerThird);
  v = std::move(layout);
}

void to_json(json::Json& j, const StageLayout& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("id", v.id);
  w.put("name", v.name);
  w.opt("template", v.templateKey);
  w.put("purpose", v.purpose);
  w.put("zones", v.zones);
  w.opt("background", v.background);
  w.put("transparent", v.transparent);
  w.put("customized", v.customized);
  w.opt("templateAspect", v.templateAspect);
  w.opt("tally", v.tally);
  w.opt("lowerThird", v.lowerThird);
}

}  // namespace qv
