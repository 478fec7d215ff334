#include "Shared/Stage/StageShow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

void readDate(const json::Reader& r, std::string_view key, std::optional<Instant>& out) {
  const Json* v = r.find(key);
  if (!v || !v->is_string()) return;
  out = parseShowDate(v->get_ref<const std::string&>());
}

bool hasCamera(const StageLayout& layout) { return layout.has(StageElement::camera); }

}  // namespace

StageShow::EditError::EditError(Kind kind) : Err(editErrorText(kind)), kind_(kind) {}

Instant wholeSecondFloor(Instant t) { return instantFromSecondsSince1970(std::floor(secondsSince1970(t))); }

std::string showDateText(Instant t) {
  double seconds = std::floor(secondsSince1970(t));
  // Four-digit years only, so that every written date reads back.
  if (!std::isfinite(seconds)) seconds = 0;
  seconds = std::clamp(seconds, -62167219200.0, 253402300799.0);
  auto total = static_cast<std::int64_t>(seconds);
  std::int64_t days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
  std::int64_t rest = total - days * 86400;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(days, y, m, d);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m, d,
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return buffer;
}

std::optional<Instant> parseShowDate(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SSZ exactly.
  if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z') {
    return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t length) -> std::optional<unsigned> {
    unsigned v = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return v;
  };
  auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  static constexpr unsigned monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  if (*day > monthDays[*month - 1] || (*month == 2 && *day == 29 && !leap)) return std::nullopt;
  std::int64_t days = daysFromCivil(*year, *month, *day);
  double total = static_cast<double>(days) * 86400 + *hour * 3600.0 + *minute * 60.0 + *second;
  return instantFromSecondsSince1970(total);
}

std::string encodeShowDocument(const StageShow& show) {
  return show.write().dump(2, ' ', false, Json::error_handler_t::replace);
}

StageShow::StageShow(std::string n, Instant now) : name(std::move(n)) {
  createdAt = wholeSecondFloor(now);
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
    bool whole = sources->is_array() && std::all_of(sources->begin(), sources->end(), [](const Json& e) {
                   if (!e.is_object()) return false;
                   auto id = e.find("id");
                   return id != e.end() && id->is_string() && Uuid::parse(id->get_ref<const std::string&>());
                 });
    if (whole) {
      s.sources.assign(sources->begin(), sources->end());
    } else {
      showread::noteLoss("sources");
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
  w.put("createdAt", showDateText(createdAt));
  w.put("updatedAt", showDateText(updatedAt));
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
  j["sources"] = Json(sources);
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

const Json* StageShow::source(const std::optional<Uuid>& sourceID) const {
  if (!sourceID) return nullptr;
  for (const auto& s : sources) {
    auto it = s.find("id");
    if (it == s.end() || !it->is_string()) continue;
    if (Uuid::parse(it->get_ref<const std::string&>()) == sourceID) return &s;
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
