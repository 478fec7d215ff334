/*
 * Turns a template id, an aspect and a safe area into a stage layout, and puts edited layouts back
 * to that state. make picks the catalogue entry, works out the usable aspect and copies the
 * matching zone table into new zones. templateZone and reset build the template again through
 * make, then pair its zones with the old ones by the text from keys, because zone ids are random
 * on each build. Frames are fractions of the width and height, so a fixed picture shape needs the
 * usable aspect in its sums.
 */
#include "Shared/Stage/StageTemplates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace qv {

namespace StageTemplates {

namespace {

constexpr double sixteenNinths = 16.0 / 9.0;

// One row of a zone table, copied field by field into a StageZone by make. A style function edits
// the zone's default style in place, so it sets just the fields that differ.
struct ZoneSpec {
  StageElement element;
  double x, y, width, height;
  std::int64_t z = 0;
  bool shown = true;
  bool bleed = false;
  std::function<void(ElementStyle&)> style = nullptr;
};

// style comes before bleed, so a bleeding zone with no style of its own passes nullptr between
// them.
ZoneSpec spec(StageElement e, double x, double y, double w, double h, std::int64_t z, bool shown,
              std::function<void(ElementStyle&)> style = nullptr, bool bleed = false) {
  return ZoneSpec{e, x, y, w, h, z, shown, bleed, std::move(style)};
}

using E = StageElement;
constexpr bool yes = true;
constexpr bool no = false;

// The count is captured by value, because the returned function runs in make, long after this call
// has ended.
auto railCount(std::int64_t n) {
  return [n](ElementStyle& s) { s.railCount = n; };
}
auto fontScale(double f) {
  return [f](ElementStyle& s) { s.fontScale = f; };
}
auto centered = [](ElementStyle& s) { s.align = ElementStyle::Align::center; };

// Picks the zone table for a template id; an id with no branch here falls through to the
// "slide-captions" table at the end. U is the usable aspect, used where a slide, camera or join
// code must keep its shape on canvases of different widths.
std::vector<ZoneSpec> zonesFor(std::string_view id, bool wide, double U) {
  if (id == "slide-rail") {
    if (!wide) {
      return {spec(E::slide, 0, 0, 0.69, 0.74, 0, yes),         spec(E::captions, 0, 0.78, 0.69, 0.22, 0, yes),
              spec(E::qaRail, 0.715, 0, 0.285, 0.74, 0, yes),   spec(E::joinQR, 0.715, 0.78, 0.285, 0.22, 0, yes),
              spec(E::qaBlurb, 0.02, 0.5, 0.6, 0.22, 5, yes),   spec(E::timer, 0.52, 0, 0.17, 0.1, 4, no),
              spec(E::poll, 0.03, 0.06, 0.5, 0.6, 3, yes)};
    }
    // A slide 0.78 high is 16:9 when its width is 0.78 * (16/9) / U. At U = 32/9 that gives sw =
    // 0.39, so the right-hand part starts at rx = 0.415 and is rw = 0.585 wide.
    double sw = std::min(0.78 * (16.0 / 9.0) / U, 1.0);
    double rx = sw + 0.025;
    double rw = 1 - rx;
    // The right-hand part is shared out as 0.6 for the questions, a gap of 0.03 and 0.37 for the
    // second column, which add up to 1. Change one share and the others must follow.
    return {spec(E::slide, 0, 0, sw, 0.78, 0, yes),
            spec(E::captions, 0, 0.81, sw, 0.19, 0, yes),
            spec(E::qaRail, rx, 0, 0.6 * rw, 1, 0, yes),
            spec(E::joinQR, rx + 0.63 * rw, 0, 0.37 * rw, 0.48, 0, yes),
            spec(E::brandStrip, rx + 0.63 * rw, 0.52, 0.37 * rw, 0.2, 0, yes),
            spec(E::timer, rx + 0.63 * rw, 0.76, 0.37 * rw, 0.24, 0, no),
            spec(E::qaBlurb, 0.02, 0.5, 0.7 * sw, 0.26, 5, yes),
            spec(E::poll, 0.03, 0.06, 0.5, 0.6, 3, yes)};
  }
  if (id == "lower-third") {
    if (!wide) {
      return {spec(E::slide, 0, 0, 1, 1, 0, yes, nullptr, true),
              spec(E::captions, 0.06, 0.76, 0.88, 0.24, 2, yes, centered),
              spec(E::joinQR, 0.84, 0.34, 0.16, 0.38, 3, no),
              spec(E::timer, 0, 0, 0.18, 0.11, 4, no),
              spec(E::qaBlurb, 0.52, 0, 0.48, 0.26, 5, yes),
              spec(E::poll, 0.03, 0.06, 0.46, 0.6, 3, yes)};
    }
    return {spec(E::slide, 0, 0, 1, 1, 0, yes, nullptr, true),
            spec(E::captions, 0.18, 0.76, 0.64, 0.24, 2, yes, centered),
            spec(E::joinQR, 0.86, 0, 0.14, 0.42, 3, no),
            spec(E::timer, 0.86, 0.46, 0.14, 0.2, 4, no),
            spec(E::brandStrip, 0, 0, 0.14, 0.2, 3, yes),
            spec(E::qaBlurb, 0.5, 0.02, 0.34, 0.26, 5, yes),
            spec(E::poll, 0.03, 0.06, 0.46, 0.6, 3, yes)};
  }
  if (id == "qa-focus") {
    if (!wide) {
      return {spec(E::qaRail, 0.37, 0, 0.63, 0.78, 0, yes, fontScale(1.25)),
              spec(E::joinQR, 0, 0, 0.34, 0.5, 0, yes),
              spec(E::timer, 0, 0.53, 0.34, 0.12, 0, yes),
              spec(E::brandStrip, 0, 0.68, 0.34, 0.1, 0, yes),
              spec(E::captions, 0, 0.82, 1, 0.18, 0, yes),
              spec(E::qaBlurb, 0.37, 0.52, 0.63, 0.26, 5, yes)};
    }
    // Here the width is fixed at 0.23 and the height follows from it: U = 32/9 gives 0.46. The cap
    // takes hold above about U = 3.87 and keeps the slide clear of the timer, which starts at
    // 0.56.
    double sh = std::min(0.23 * U / (16.0 / 9.0), 0.5);
    return {spec(E::qaRail, 0.26, 0, 0.48, 0.8, 0, yes,
                 [](ElementStyle& s) {
                   s.fontScale = 1.35;
                   s.railCount = 4;
                 }),
            spec(E::joinQR, 0, 0, 0.23, 0.52, 0, yes),
            spec(E::brandStrip, 0, 0.56, 0.23, 0.24, 0, yes),
            spec(E::slide, 0.77, 0, 0.23, sh, 0, yes),
            spec(E::timer, 0.77, 0.56, 0.23, 0.24, 0, yes),
            spec(E::captions, 0, 0.82, 1, 0.18, 0, yes),
            spec(E::qaBlurb, 0.37, 0.52, 0.63, 0.26, 5, yes)};
  }
  if (id == "poll-focus") {
    if (!wide) {
      return {spec(E::poll, 0, 0, 0.64, 0.78, 0, yes, fontScale(1.15)),
              spec(E::joinQR, 0.67, 0, 0.33, 0.46, 0, yes),
              spec(E::timer, 0.67, 0.49, 0.33, 0.13, 0, no),
              spec(E::brandStrip, 0.67, 0.65, 0.33, 0.13, 0, yes),
              spec(E::captions, 0, 0.82, 1, 0.18, 0, yes),
              spec(E::qaBlurb, 0.02, 0.5, 0.6, 0.26, 5, yes)};
    }
    // The slide is 0.5 high, so at U = 32/9 its width is 0.25. The poll then starts at 0.27 and is
    // 0.47 wide; its right edge is at 0.74 whatever sw is, which leaves 0.04 before the join code.
    double s = 0.5 * (16.0 / 9.0) / U;
    double sw = std::min(s, 1.0);
    return {spec(E::slide, 0, 0, sw, 0.5, 0, yes),
            spec(E::poll, sw + 0.02, 0, 0.98 - sw - 0.26, 0.8, 0, yes, fontScale(1.2)),
            spec(E::joinQR, 0.78, 0, 0.22, 0.52, 0, yes),
            spec(E::brandStrip, 0, 0.56, sw, 0.24, 0, yes),
            spec(E::timer, 0.78, 0.56, 0.22, 0.24, 0, no),
            spec(E::captions, 0, 0.82, 1, 0.18, 0, yes),
            spec(E::qaBlurb, 0.02, 0.5, 0.6, 0.26, 5, yes)};
  }
  if (id == "pip-camera") {
    double cw = wide ? 0.2 : 0.3;
    // The camera keeps 16:9 until the cap: 0.3 wide gives 0.3 high at U = 16/9, while 0.2 wide at
    // U = 48/9 would give 0.6 and is held to 0.5. Its bottom edge stays at 0.82, just inside the
    // slide's 0.84.
    double ch = std::min(cw * U / (16.0 / 9.0), 0.5);
    return {spec(E::slide, 0, 0, 1, 0.84, 0, yes),
            spec(E::camera, 1 - cw, 0.84 - ch - 0.02, cw, ch, 3, yes,
                 [](ElementStyle& st) { st.fit = ElementStyle::Fit::fill; }),
            spec(E::captions, 0, 0.86, 1, 0.14, 0, yes),
            spec(E::brandStrip, 0, 0, wide ? 0.2 : 0.3, wide ? 0.12 : 0.1, 3, yes),
            spec(E::qaBlurb, 0.02, 0.56, 0.55, 0.26, 5, yes),
            spec(E::poll, 0.03, 0.06, 0.5, 0.6, 3, yes),
            spec(E::joinQR, 0.83, 0, 0.17, 0.3, 3, no)};
  }
  // One table serves both widths, with the differences chosen inline. It has no slide zone, and
  // make marks this template's layout as transparent.
  if (id == "stream-overlay") {
    return {spec(E::captions, wide ? 0.18 : 0.06, 0.8, wide ? 0.64 : 0.88, 0.2, 2, yes, centered),
            spec(E::qaRail, wide ? 0.8 : 0.68, 0, wide ? 0.2 : 0.32, 0.4, 3, yes, railCount(0)),
            spec(E::qaBlurb, wide ? 0.4 : 0.24, 0, wide ? 0.38 : 0.42, 0.24, 5, yes),
            spec(E::poll, 0, 0.1, wide ? 0.3 : 0.42, 0.6, 3, yes),
            spec(E::joinQR, wide ? 0.86 : 0.8, 0.44, wide ? 0.14 : 0.2, 0.32, 3, no),
            spec(E::timer, 0, 0, wide ? 0.12 : 0.18, 0.09, 4, no)};
  }
  // "slide-captions"
  if (!wide) {
    return {spec(E::slide, 0, 0, 1, 0.79, 0, yes),         spec(E::captions, 0, 0.82, 1, 0.18, 0, yes),
            spec(E::qaBlurb, 0.52, 0.03, 0.46, 0.25, 5, yes), spec(E::joinQR, 0.8, 0.36, 0.2, 0.42, 3, no),
            spec(E::timer, 0, 0, 0.18, 0.11, 4, no),          spec(E::poll, 0.03, 0.06, 0.5, 0.62, 3, yes)};
  }
  // The slide is centred and the side columns take what is left. At U = 32/9, sw = 0.4, sx = 0.3
  // and rx = 0.725.
  double sw = std::min(0.8 * (16.0 / 9.0) / U, 1.0);
  double sx = (1 - sw) / 2;
  double rx = sx + sw + 0.025;
  // The join code narrows as U grows: 0.495 / U is about 0.139 at U = 32/9, centred in the right
  // column at qx of about 0.793. Below about U = 2.54 the column itself is narrower than that and
  // sets the width.
  double qw = std::min(0.55 * 0.9 / U, 1 - rx);
  double qx = rx + (1 - rx - qw) / 2;
  return {spec(E::slide, sx, 0, sw, 0.8, 0, yes),
          spec(E::captions, sx, 0.83, sw, 0.17, 0, yes),
          spec(E::brandStrip, 0, 0, sx - 0.025, 0.3, 0, yes),
          spec(E::qaRail, 0, 0.34, sx - 0.025, 0.66, 0, yes, railCount(2)),
          spec(E::joinQR, qx, 0, qw, 0.55, 0, yes),
          spec(E::timer, qx, 0.6, qw, 0.2, 0, no),
          spec(E::qaBlurb, sx + 0.45 * sw, 0.04, 0.53 * sw, 0.26, 5, yes),
          spec(E::poll, sx + 0.02, 0.05, 0.55 * sw, 0.6, 3, yes)};
}

// Reads templateKey without a check, so callers must first return when it is absent. A layout with
// no recorded aspect is rebuilt as 16:9.
StageLayout rebuilt(const StageLayout& layout, const SafeArea& safe) {
  return make(*layout.templateKey, layout.templateAspect.value_or(sixteenNinths), safe);
}

}  // namespace

const std::vector<Template>& all() {
  // Each id except "slide-captions" must match a branch in zonesFor, or the entry gets the zones
  // of "slide-captions" under its own name.
  static const std::vector<Template> catalogue{
      {"slide-captions", "Slide + captions bar", "The slide on top, a two-line caption bar below.",
       StagePurpose::projector},
      {"slide-rail", "Slide left + Q&A rail", "Slide and captions on the left, live questions on the right.",
       StagePurpose::projector},
      {"lower-third", "Full slide + lower third", "Edge-to-edge slide with captions over the lower third.",
       StagePurpose::projector},
      {"qa-focus", "Q&A focus", "Big pinned question, top questions and the join code.", StagePurpose::projector},
      {"poll-focus", "Poll focus", "Poll question, live counter and results, with the join code.",
       StagePurpose::projector},
      {"pip-camera", "Picture-in-picture camera", "Slide with the speaker camera in a corner. Stream only.",
       StagePurpose::stream},
      {"stream-overlay", "Stream overlay", "Captions, questions and polls on a transparent background, for OBS.",
       StagePurpose::stream},
  };
  return catalogue;
}

const std::vector<Aspect>& aspects() {
  static const std::vector<Aspect> list{{"16:9", 16.0 / 9.0}, {"16:10", 1.6},       {"4:3", 4.0 / 3.0},
                                        {"21:9", 21.0 / 9.0}, {"32:9", 32.0 / 9.0}, {"48:9", 48.0 / 9.0}};
  return list;
}

double usableAspect(double aspect, const SafeArea& safe) {
  // With 0.05 cut from the left and right and nothing from the top or bottom, 16:9 becomes 1.6.
  // The lower bound on the height share also keeps the divisor above zero.
  return aspect * std::max(1 - safe.left - safe.right, 0.01) / std::max(1 - safe.top - safe.bottom, 0.01);
}

StageLayout make(std::string_view templateID, double aspect, const SafeArea& safe) {
  const auto& catalogue = all();
  auto found = std::find_if(catalogue.begin(), catalogue.end(), [&](const Template& t) { return t.id == templateID; });
  const Template& t = found == catalogue.end() ? catalogue.front() : *found;
  double U = usableAspect(aspect, safe);
  // The safe area can change the variant: a full 21:9 canvas is about 2.33 and wide, but with 0.05
  // cut from each side it is 2.1 and gets the regular table.
  bool wide = U > 2.3;

  StageLayout layout;
  layout.id = Uuid::random();
  layout.name = std::string(t.name);
  if (wide) layout.name += " (" + aspectLabel(aspect) + ")";
  layout.templateKey = std::string(t.id);
  layout.purpose = t.purpose;
  layout.transparent = t.id == "stream-overlay";
  layout.customized = false;
  // The canvas aspect is kept, not U, so a later rebuild can apply whatever safe area it is given.
  layout.templateAspect = aspect;
  for (const auto& s : zonesFor(t.id, wide, U)) {
    StageZone zone;
    zone.id = Uuid::random();
    zone.element = s.element;
    zone.frame = NormalizedRect{s.x, s.y, s.width, s.height};
    zone.z = s.z;
    zone.visible = s.shown;
    zone.bleed = s.bleed;
    if (s.style) s.style(zone.style);
    layout.zones.push_back(std::move(zone));
  }
  return layout;
}

std::string aspectLabel(double ratio) {
  const Aspect* kept = nullptr;
  double keptDiff = 0;
  for (const auto& a : aspects()) {
    double diff = std::fabs(a.ratio - ratio);
    // The first entry is taken whatever its difference, and a tie keeps the earlier one. A NaN
    // ratio makes both this comparison and the 0.02 test false, so it reaches the non-finite case
    // below.
    if (!kept || diff < keptDiff) {
      kept = &a;
      keptDiff = diff;
    }
  }
  if (kept && keptDiff < 0.02) return std::string(kept->label);
  if (!std::isfinite(ratio)) return std::to_string(ratio) + ":1";  // "inf:1", "nan:1"
  char buffer[64];
  // A ratio of 1.65 is 0.05 from 16:10 and prints as "1.65:1". snprintf cuts the text to the
  // buffer, as a huge ratio can have hundreds of digits.
  std::snprintf(buffer, sizeof buffer, "%.2f:1", ratio);
  return buffer;
}

std::map<Uuid, std::string> keys(const StageLayout& layout) {
  std::map<Uuid, std::string> result;
  // One counter for each element, indexed by its enum value; a new element with a value of 9 or
  // more needs a larger array.
  std::array<int, 9> counts{};
  for (const auto& zone : layout.zones) {
    auto& n = counts[static_cast<std::size_t>(zone.element)];
    result.emplace(zone.id, std::string(rawText(zone.element)) + "#" + std::to_string(n));
    ++n;
  }
  return result;
}

// Gives nullopt when the layout has no template, when the zone is not in the layout, or when the
// template lacks its role. A second poll zone, for instance, has the suffix "#1", which no
// template here produces.
std::optional<StageZone> templateZone(const Uuid& zoneID, const StageLayout& layout, const SafeArea& safe) {
  if (!layout.templateKey) return std::nullopt;
  auto oldKeys = keys(layout);
  auto asked = oldKeys.find(zoneID);
  if (asked == oldKeys.end()) return std::nullopt;
  StageLayout fresh = rebuilt(layout, safe);
  auto freshKeys = keys(fresh);
  for (const auto& zone : fresh.zones) {
    if (freshKeys[zone.id] == asked->second) return zone;
  }
  return std::nullopt;
}

StageLayout reset(const StageLayout& layout, const SafeArea& safe) {
  if (!layout.templateKey) return layout;
  StageLayout fresh = rebuilt(layout, safe);
  auto oldKeys = keys(layout);
  // The pointers lead into layout.zones, which must stay unchanged while this map is in use.
  std::map<std::string, const StageZone*> oldByKey;
  for (const auto& zone : layout.zones) oldByKey.emplace(oldKeys[zone.id], &zone);  // the first one counts
  auto freshKeys = keys(fresh);
  // Starting from a copy keeps fields not set below, such as the layout's id and name.
  StageLayout result = layout;
  result.zones.clear();
  for (auto zone : fresh.zones) {
    // The role is looked up under the zone's new id before that id is replaced by the old one.
    // Frame, z, visibility and bleed stay as the template has them. Old zones without a role in
    // the template are dropped, and roles that had been removed come back with a new id and the
    // template's style.
    if (auto it = oldByKey.find(freshKeys[zone.id]); it != oldByKey.end()) {
      zone.id = it->second->id;
      zone.style = it->second->style;
      zone.sourceID = it->second->sourceID;
    }
    result.zones.push_back(std::move(zone));
  }
  result.customized = false;
  result.tally.reset();
  result.lowerThird.reset();
  result.transparent = fresh.transparent;
  return result;
}

}  // namespace StageTemplates

}  // namespace qv
