#include "Shared/Stage/StageShow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Shared/Stage/ShowReading.h"

namespace qv {

namespace {

using json::Json;

std::string editErrorText(StageShow::EditError::Kind kind) {
  switch (kind) {
    case StageShow::EditError::Kind::cameraOnProjector:
      return "Cameras go to the livestream only. Use a stream layout for camera zones.";
    case StageShow::EditError::Kind::unknownLayout: return "That layout isn't part of this show.";
  }
  return "That layout isn't part of this show.";
}

void readDate(const json::Reader& r, std::string_view key, std::optional<Instant>& out) {
  const Json* v = r.find(key);
  if (!v || !v->is_string()) return;
  out = parseIsoSeconds(v->get_ref<const std::string&>());
}

bool hasCamera(const StageLayout& layout) { return layout.has(StageElement::camera); }

}  // namespace

StageShow::EditError::EditError(Kind kind) : Err(editErrorText(kind)), kind_(kind) {}

std::string encodeShowDocument(const StageShow& show) {
  return encodeSlidesDocument(show.write());
}

StageShow::StageShow(std::string n, Instant now) : name(std::move(n)) {
  createdAt = wholeSecond(now);
  updatedAt = createdAt;
}

StageShow StageShow::read(const Json& j, Instant now) {
  json::Reader r(j);
  StageShow s;
  r.tol("schemaVersion", s.schemaVersion);
  r.tol("id", s.id);
  r.tol("name", s.name);
  std::optional<Instant> created, updated;
  readDate(r, "createdAt", created);
  readDate(r, "updatedAt", updated);
  s.createdAt = created.value_or(now);
  s.updatedAt = updated.value_or(s.createdAt);
  r.tol("isTemplate", s.isTemplate);
  r.tol("deckPath", s.deckPath);
  r.tol("deckID", s.deckID);
  showread::list(r, "layouts", s.layouts);
  r.tol("defaultLayoutID", s.defaultLayoutID);
  r.tol("defaultStreamLayoutID", s.defaultStreamLayoutID);
  showread::list(r, "slideLayouts", s.slideLayouts);
  showread::list(r, "outputs", s.outputs);
  showread::list(r, "polls", s.polls);
  showread::list(r, "sections", s.sections);
  r.tol("qaMinutes", s.qaMinutes);
  showread::list(r, "rules", s.rules);
  r.tol("branding", s.branding);
  if (const Json* sources = r.find("sources"); sources && !sources->is_null()) {
    if (!sources->is_array()) {
      showread::noteLoss("sources");
    } else {
      // One record that can't be read stays as it is; the others still load.
      for (const Json& e : *sources) {
        try {
          s.sources.push_back(json::decodeAs<SourceRecord>(e));
          if (sourceNeedsID(e)) showread::noteRepair("sources");
        } catch (const json::DecodingError&) {
          s.unreadSources.push_back(e);
        }
      }
    }
  }
  r.tol("language", s.language);
  r.tol("publicTimer", s.publicTimer);
  r.tol("look", s.look);
  r.tol("overlays", s.overlays);
  r.tol("scenes", s.scenes);
  return s;
}

Json StageShow::write() const {
  Json j = Json::object();
  json::Writer w(j);
  w.put("schemaVersion", schemaVersion);
  w.put("id", id);
  w.put("name", name);
  w.put("createdAt", isoSeconds(createdAt));
  w.put("updatedAt", isoSeconds(updatedAt));
  w.put("isTemplate", isTemplate);
  w.opt("deckPath", deckPath);
  w.opt("deckID", deckID);
  w.put("layouts", layouts);
  w.opt("defaultLayoutID", defaultLayoutID);
  w.opt("defaultStreamLayoutID", defaultStreamLayoutID);
  w.put("slideLayouts", slideLayouts);
  w.put("outputs", outputs);
  w.put("polls", polls);
  w.put("sections", sections);
  w.put("qaMinutes", qaMinutes);
  w.put("rules", rules);
  w.put("branding", branding);
  Json sourceList = json::encode(sources);
  for (const auto& raw : unreadSources) sourceList.push_back(raw);
  j["sources"] = std::move(sourceList);
  w.opt("language", language);
  w.put("publicTimer", publicTimer);
  w.put("look", look);
  w.put("overlays", overlays);
  w.put("scenes", scenes);
  return j;
}

const StageLayout* StageShow::layout(const std::optional<Uuid>& layoutID) const {
  if (!layoutID) return nullptr;
  for (const auto& l : layouts) {
    if (l.id == *layoutID) return &l;
  }
  return nullptr;
}

const StageLayout* StageShow::defaultLayout() const {
  if (const auto* l = layout(defaultLayoutID)) return l;
  for (const auto& l : layouts) {
    if (l.purpose == StagePurpose::projector) return &l;
  }
  return nullptr;
}

const StageLayout* StageShow::defaultStreamLayout() const {
  if (const auto* l = layout(defaultStreamLayoutID)) return l;
  for (const auto& l : layouts) {
    if (l.purpose == StagePurpose::stream) return &l;
  }
  return defaultLayout();
}

const SourceRecord* StageShow::source(const std::optional<Uuid>& sourceID) const {
  if (!sourceID) return nullptr;
  for (const auto& s : sources) {
    if (s.id == *sourceID) return &s;
  }
  return nullptr;
}

std::optional<SlideLayoutOverride> StageShow::overrideFor(const std::optional<Uuid>& slideID, std::int64_t index) const {
  if (slideID) {
    for (const auto& o : slideLayouts) {
      if (o.slideID == slideID) return o;
    }
  }
  for (const auto& o : slideLayouts) {
    if (!o.slideID && o.slideIndex == index) return o;
  }
  if (!slideID) {
    for (const auto& o : slideLayouts) {
      if (o.slideIndex == index) return o;
    }
  }
  return std::nullopt;
}

const StageLayout* StageShow::layoutFor(const StageOutputConfig& output, const std::optional<Uuid>& switchedLayout,
                                        const std::optional<Uuid>& slideID, std::int64_t slideIndex) const {
  using Kind = StageOutputConfig::Kind;
  const bool projectorLike =
      output.kind == Kind::projector || (output.kind == Kind::recording && !output.layoutID);
  const StagePurpose purpose = projectorLike ? StagePurpose::projector : StagePurpose::stream;
  if (output.follow) {
    if (const auto* l = layout(switchedLayout); l && l->purpose == purpose) return l;
    if (auto choice = overrideFor(slideID, slideIndex)) {
      if (const auto* l = layout(choice->layoutID); l && l->purpose == purpose) return l;
    }
  }
  if (const auto* own = layout(output.layoutID)) return own;
  return purpose == StagePurpose::projector ? defaultLayout() : defaultStreamLayout();
}

void StageShow::upsert(const StageZone& zone, const Uuid& layoutID) {
  auto it = std::find_if(layouts.begin(), layouts.end(), [&](const StageLayout& l) { return l.id == layoutID; });
  if (it == layouts.end()) throw EditError(EditError::Kind::unknownLayout);
  if (zone.element == StageElement::camera && it->purpose == StagePurpose::projector) {
    throw EditError(EditError::Kind::cameraOnProjector);
  }
  auto z = std::find_if(it->zones.begin(), it->zones.end(), [&](const StageZone& other) { return other.id == zone.id; });
  if (z == it->zones.end()) {
    it->zones.push_back(zone);
  } else {
    *z = zone;
  }
}

void StageShow::upsert(const StageLayout& layout) {
  if (layout.violatesCameraRule()) throw EditError(EditError::Kind::cameraOnProjector);
  auto it = std::find_if(layouts.begin(), layouts.end(), [&](const StageLayout& l) { return l.id == layout.id; });
  if (it == layouts.end()) {
    layouts.push_back(layout);
  } else {
    *it = layout;
  }
  if (!defaultLayoutID && layout.purpose == StagePurpose::projector) defaultLayoutID = layout.id;
}

void StageShow::assign(const std::optional<Uuid>& layoutID, const Uuid& outputID) {
  auto it = std::find_if(outputs.begin(), outputs.end(), [&](const StageOutputConfig& o) { return o.id == outputID; });
  if (it == outputs.end()) return;
  if (layoutID) {
    const StageLayout* l = layout(layoutID);
    if (!l) throw EditError(EditError::Kind::unknownLayout);
    if ((it->kind == StageOutputConfig::Kind::projector && l->purpose == StagePurpose::stream) ||
        l->violatesCameraRule()) {
      throw EditError(EditError::Kind::cameraOnProjector);
    }
  }
  it->layoutID = layoutID;
}

std::vector<StageRule> StageShow::effectiveRules() const {
  std::vector<StageRule> result = rules;
  for (const auto& poll : polls) {
    if (!poll.slide) continue;
    StageRule r;
    r.id = Uuid::random();
    std::int64_t position = *poll.slide;
    r.name = "Poll on slide " + (position == std::numeric_limits<std::int64_t>::max()
                                     ? std::to_string(static_cast<std::uint64_t>(position) + 1)
                                     : std::to_string(position + 1));
    r.enabled = true;
    r.trigger = RuleTrigger::SlideReached{position};
    r.actions = {RuleAction::OpenPoll{poll.id}};
    result.push_back(std::move(r));
  }
  return result;
}

std::vector<std::string> StageShow::issues() const {
  std::vector<std::string> out;
  for (const auto& l : layouts) {
    if (l.purpose == StagePurpose::projector && hasCamera(l)) {
      out.push_back("\u201C" + l.name + "\u201D puts a camera on the projector.");
    }
  }
  for (const auto& o : outputs) {
    if (o.kind != StageOutputConfig::Kind::projector) continue;
    const StageLayout* l = layout(o.layoutID);
    if (l && l->purpose == StagePurpose::stream) {
      out.push_back(o.name + " uses the stream layout \u201C" + l->name + "\u201D.");
    }
  }
  if (layouts.empty()) out.emplace_back("This show has no layouts.");
  return out;
}

void from_json(const Json& j, ShowPoll& v) {
  json::Reader r(j);
  ShowPoll p;
  r.req("id", p.id);
  r.req("kind", p.kind);
  r.req("question", p.question);
  r.req("options", p.options);
  r.opt("maxChoices", p.maxChoices);
  r.req("duration", p.duration);
  r.opt("slide", p.slide);
  v = std::move(p);
}

void to_json(Json& j, const ShowPoll& v) {
  j = Json::object();
  json::Writer w(j);
  w.put("id", v.id);
  w.put("kind", v.kind);
  w.put("question", v.question);
  w.put("options", v.options);
  w.opt("maxChoices", v.maxChoices);
  w.put("duration", v.duration);
  w.opt("slide", v.slide);
}

void from_json(const Json& j, SlideLayoutOverride& v) {
  json::Reader r(j);
  SlideLayoutOverride o;
  r.opt("slideID", o.slideID);
  r.req("slideIndex", o.slideIndex);
  r.req("layoutID", o.layoutID);
  v = o;
}

void to_json(Json& j, const SlideLayoutOverride& v) {
  j = Json::object();
  json::Writer w(j);
  w.opt("slideID", v.slideID);
  w.put("slideIndex", v.slideIndex);
  w.put("layoutID", v.layoutID);
}

}  // namespace qv
