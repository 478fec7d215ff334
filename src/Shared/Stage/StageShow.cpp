/*
 * Loads and saves the show document, decides which layout each output displays, applies checked
 * edits and derives poll rules and warnings. Reading and writing share one field table, with
 * "sources" handled by hand next to it. layoutFor combines the id lookup, the per-slide choices
 * and the two defaults. The lookups return pointers into the show's own lists, so a caller must
 * not keep them across an edit of those lists. The edits test everything before they change
 * anything.
 */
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

bool hasCamera(const StageLayout& layout) { return layout.has(StageElement::camera); }

}  // namespace

StageShow::EditError::EditError(Kind kind) : Err(editErrorText(kind)), kind_(kind) {}

std::string encodeShowDocument(const StageShow& show) {
  return encodeSlidesDocument(show.write());
}

StageShow::StageShow(std::string n, Instant now) : name(std::move(n)) {
  // Dates are stored in whole seconds, so dropping the fraction here keeps a new show's times
  // equal to those read back after saving.
  createdAt = wholeSecond(now);
  updatedAt = createdAt;
}

using showread::WholeList;

// Every key but "sources", whose list also carries the records this version can't read.
QV_JSON_FIELDS(StageShow,
    tol("schemaVersion", &R::schemaVersion),
    tol("id", &R::id),
    tol("name", &R::name),
    tol("createdAt", &R::createdAt, IsoSeconds{}),
    tol("updatedAt", &R::updatedAt, IsoSeconds{}),
    tol("isTemplate", &R::isTemplate),
    tol("deckPath", &R::deckPath),
    tol("deckID", &R::deckID),
    tol("layouts", &R::layouts, WholeList{}),
    tol("defaultLayoutID", &R::defaultLayoutID),
    tol("defaultStreamLayoutID", &R::defaultStreamLayoutID),
    tol("slideLayouts", &R::slideLayouts, WholeList{}),
    tol("outputs", &R::outputs, WholeList{}),
    tol("polls", &R::polls, WholeList{}),
    tol("sections", &R::sections, WholeList{}),
    tol("qaMinutes", &R::qaMinutes),
    tol("rules", &R::rules, WholeList{}),
    tol("branding", &R::branding),
    tol("language", &R::language),
    tol("publicTimer", &R::publicTimer),
    tol("look", &R::look),
    tol("overlays", &R::overlays),
    tol("scenes", &R::scenes))

StageShow StageShow::read(const Json& j, Instant now) {
  StageShow s;
  const auto fields = qvJsonFields(&s);
  // A missing creation time is now; a missing update time is the creation time.
  s.createdAt = now;
  // createdAt is read ahead of the full pass because updatedAt needs its fallback before
  // readFields may overwrite it. With a "createdAt" of 10:00 and no "updatedAt", both end as 10:00
  // and not as now.
  json::readOneField(j, s, fields, "createdAt");
  s.updatedAt = s.createdAt;
  json::readFields(j, s, fields);
  // A missing or null "sources" leaves both lists empty and is not noted as a loss; any other
  // value that is not an array is.
  if (const Json* sources = json::Reader(j).find("sources"); sources && !sources->is_null()) {
    if (!sources->is_array()) {
      showread::noteLoss("sources");
    } else {
      // One record that can't be read stays as it is; the others still load.
      for (const Json& e : *sources) {
        try {
          s.sources.push_back(json::decodeAs<SourceRecord>(e));
          // Reached only once the record has decoded, so a record kept raw is never noted as a
          // repair.
          if (sourceNeedsID(e)) showread::noteRepair("sources");
        } catch (const json::DecodingError&) {
          s.unreadSources.push_back(e);
        }
      }
    }
  }
  return s;
}

Json StageShow::write() const {
  Json j;
  json::writeFields(j, *this, qvJsonFields(this));
  Json sourceList = json::encode(sources);
  // Raw records go last, so the order can change once: A, X, B with X unreadable is written as A,
  // B, X and keeps that order from then on.
  for (const auto& raw : unreadSources) sourceList.push_back(raw);
  j["sources"] = std::move(sourceList);
  return j;
}

// No id and an id that matches nothing both give null, so callers can fall back in the same way
// for a choice never made and for a deleted layout.
const StageLayout* StageShow::layout(const std::optional<Uuid>& layoutID) const {
  if (!layoutID) return nullptr;
  for (const auto& l : layouts) {
    if (l.id == *layoutID) return &l;
  }
  return nullptr;
}

// A stored default whose layout is gone falls through to the first projector layout; the result is
// null when there is none.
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
  // A show without stream layouts still gives a stream output a picture, the projector default.
  // Callers must handle null, since that can be missing too.
  return defaultLayout();
}

const SourceRecord* StageShow::source(const std::optional<Uuid>& sourceID) const {
  if (!sourceID) return nullptr;
  for (const auto& s : sources) {
    if (s.id == *sourceID) return &s;
  }
  return nullptr;
}

// Tries the slide's id first, then choices stored without an id at this index. A choice bound to
// another slide counts by index only when the caller has no id. With one choice for slide A at
// index 3, asking for slide B at 3 finds nothing, while asking for index 3 without an id finds it.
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
  // A recording with its own layout falls on the stream side, so while it follows it accepts only
  // stream layouts.
  const bool projectorLike =
      output.kind == Kind::projector || (output.kind == Kind::recording && !output.layoutID);
  const StagePurpose purpose = projectorLike ? StagePurpose::projector : StagePurpose::stream;
  if (output.follow) {
    // A switched layout of the other purpose is passed over, not treated as an error: when a
    // stream layout is switched in, a following projector goes on to the slide's choice and then
    // to its own layout.
    if (const auto* l = layout(switchedLayout); l && l->purpose == purpose) return l;
    if (auto choice = overrideFor(slideID, slideIndex)) {
      if (const auto* l = layout(choice->layoutID); l && l->purpose == purpose) return l;
    }
  }
  // The purpose is not compared here; issues() reports a projector whose own layout is a stream
  // one.
  if (const auto* own = layout(output.layoutID)) return own;
  return purpose == StagePurpose::projector ? defaultLayout() : defaultStreamLayout();
}

void StageShow::upsert(const StageZone& zone, const Uuid& layoutID) {
  auto it = std::find_if(layouts.begin(), layouts.end(), [&](const StageLayout& l) { return l.id == layoutID; });
  if (it == layouts.end()) throw EditError(EditError::Kind::unknownLayout);
  if (zone.element == StageElement::camera && it->purpose == StagePurpose::projector) {
    throw EditError(EditError::Kind::cameraOnProjector);
  }
  // Matching by id replaces a zone in place and keeps its position in the list; a new zone goes to
  // the end.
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
  // The first projector layout added to a show without a default becomes the default; a default
  // already set stays, even if its layout is gone.
  if (!defaultLayoutID && layout.purpose == StagePurpose::projector) defaultLayoutID = layout.id;
}

void StageShow::assign(const std::optional<Uuid>& layoutID, const Uuid& outputID) {
  auto it = std::find_if(outputs.begin(), outputs.end(), [&](const StageOutputConfig& o) { return o.id == outputID; });
  // An unknown output is ignored without an error, unlike an unknown layout.
  if (it == outputs.end()) return;
  if (layoutID) {
    const StageLayout* l = layout(layoutID);
    if (!l) throw EditError(EditError::Kind::unknownLayout);
    if ((it->kind == StageOutputConfig::Kind::projector && l->purpose == StagePurpose::stream) ||
        l->violatesCameraRule()) {
      throw EditError(EditError::Kind::cameraOnProjector);
    }
  }
  // An empty layoutID skips the checks and clears the assignment, so layoutFor falls back to the
  // show's default for that output.
  it->layoutID = layoutID;
}

std::vector<StageRule> StageShow::effectiveRules() const {
  std::vector<StageRule> result = rules;
  for (const auto& poll : polls) {
    if (!poll.slide) continue;
    StageRule r;
    // Each call makes new ids, so a generated rule cannot be recognised by its id across calls,
    // and callers that track rules should hold on to one result.
    r.id = Uuid::random();
    std::int64_t position = *poll.slide;
    // Slides count from zero but the name counts from one: position 0 gives "Poll on slide 1". At
    // the largest 64-bit value a signed + 1 would overflow, which is undefined, so that case adds
    // in unsigned arithmetic.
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
    // An output without a layout, or with an id that matches none, gives null and adds no message.
    const StageLayout* l = layout(o.layoutID);
    if (l && l->purpose == StagePurpose::stream) {
      out.push_back(o.name + " uses the stream layout \u201C" + l->name + "\u201D.");
    }
  }
  if (layouts.empty()) out.emplace_back("This show has no layouts.");
  return out;
}

// Only maxChoices and slide may be missing; a poll without a slide gets no rule from
// effectiveRules.
QV_JSON_FRESH_CODING(ShowPoll,
    req("id", &R::id),
    req("kind", &R::kind),
    req("question", &R::question),
    req("options", &R::options),
    opt("maxChoices", &R::maxChoices),
    req("duration", &R::duration),
    opt("slide", &R::slide))

QV_JSON_FRESH_CODING(SlideLayoutOverride,
    opt("slideID", &R::slideID),
    req("slideIndex", &R::slideIndex),
    req("layoutID", &R::layoutID))

}  // namespace qv
