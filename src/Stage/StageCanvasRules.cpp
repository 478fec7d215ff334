/*
 * Pure functions that settle, for one frame, layout and canvas, what is visible, where it sits,
 * how far each fade or morph has run, and which short texts are shown. They keep no state between
 * calls, and animation follows the frame's time, not a clock read here, so the same frame gives
 * the same answers. Visibility is the base of the geometry: keepClear and lowerThirdBox ask
 * `shows` which zones count. The tally of a layout that doesn't place its own goes through
 * pushBelowTally to shift zones and the floating card down.
 */
#include "Stage/StageCanvasRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/Stage/RawEnum.h"
#include "Stage/StageEdit.h"
#include "Stage/StageEvents.h"

namespace qv::StageCanvasRules {

namespace {

constexpr double referenceDate = 978307200.0;  // 2001-01-01 00:00:00 UTC in Unix seconds

bool finite(double v) { return std::isfinite(v); }

// Strict comparisons: rects that merely share an edge don't intersect, so a zone starting exactly
// at the tally's bottom isn't pushed.
bool intersects(const StageRect& a, const StageRect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

StageRect intersection(const StageRect& a, const StageRect& b) {
  double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Scale relative to a canvas 1080 high: 720 gives about 0.67, 2160 gives 2. The floor of 0.2 takes
// over below a height of 216 and also stands in for a non-finite height.
double unit(double canvasHeight) {
  if (!finite(canvasHeight)) return 0.2;
  return std::max(0.2, canvasHeight / 1080.0);
}

// Most cases can only veto; a zone that passes still has to satisfy the runtime visibility test at
// the end. The question zone is the exception: its case returns at once, so neither the zone's own
// `visible` flag nor the runtime switches affect it. A slide zone whose source isn't found falls
// through to that last test.
bool shows(const StageZone& zone, const StageFrame& frame, StagePurpose purpose) {
  if (zone.hidden) return false;
  const auto& inputs = frame.inputs;
  switch (zone.element) {
    case StageElement::slide:
      if (const SourceRecord* source = frame.show->source(zone.sourceID)) {
        if (source->kind == SourceRecord::Kind::camera && purpose != StagePurpose::stream) return false;
      }
      break;
    case StageElement::captions:
      if (inputs.captions.empty()) return false;
      break;
    case StageElement::qaBlurb:
      return frame.blurbQuestion() != nullptr;
    case StageElement::poll:
      if (!inputs.poll) return false;
      break;
    // A running timer isn't enough: it must also be made public by the show or have an explicit
    // true entry in the runtime visibility map. A missing entry counts as off, and is looked up
    // with find so the frame isn't changed.
    case StageElement::timer: {
      if (!inputs.timer.isRunning()) return false;
      auto it = frame.runtime.visibility.find(StageElement::timer);
      bool switchedOn = it != frame.runtime.visibility.end() && it->second;
      if (!frame.show->publicTimer && !switchedOn) return false;
      break;
    }
    case StageElement::camera:
      if (purpose != StagePurpose::stream) return false;
      break;
    default:
      break;
  }
  return frame.runtime.isVisible(zone.element, zone.visible, frame.time);
}

// Names each zone by its element and its rank among zones of that element, so two zones of one
// element end in #0 and #1. The rank follows layout order: swapping those two zones swaps their
// keys, while moving zones of other elements changes nothing.
std::map<Uuid, std::string> keys(const StageLayout& layout) {
  std::map<Uuid, std::string> out;
  std::map<StageElement, int> seen;
  for (const auto& z : layout.zones) {
    int n = seen[z.element]++;
    out[z.id] = std::string(rawText(z.element)) + "#" + std::to_string(n);
  }
  return out;
}

StageRect lerp(const StageRect& a, const StageRect& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t,
          a.height + (b.height - a.height) * t};
}

// Cubic ease in and out, joined at 0.5: 0.25 gives 0.0625 and 0.75 gives 0.9375. The negated test
// sends NaN to 0 along with negative values.
double morphEase(double t) {
  if (!(t > 0)) return 0;
  if (t > 1) return 1;
  if (t < 0.5) return 4 * t * t * t;
  double k = 2 - 2 * t;
  return 1 - k * k * k / 2;
}

// Runs for 0.7 seconds, and only for the layout being switched to; 0.35 seconds in, the progress
// is 0.5. Nothing is returned once it reaches 1, so the caller goes back to plain drawing. The
// result points into the frame's transition, so the frame must outlive it.
std::optional<Morph> morph(const StageFrame& frame, const StageLayout& layout) {
  if (!frame.show->overlays.transitions || !frame.transition) return std::nullopt;
  const auto& tr = *frame.transition;
  if (tr.to != layout.id || tr.from.id == layout.id) return std::nullopt;
  double p = morphEase(secondsBetween(tr.since, frame.time) / 0.7);
  if (!(p < 1)) return std::nullopt;
  return Morph{&tr.from, p};
}

// Only a tally the layout doesn't place itself is reported. One that is placed, even if hidden,
// returns nothing here and so never pushes other zones.
std::optional<StageRect> defaultTally(const StageFrame& frame, const StageLayout& layout, const Canvas& canvas) {
  if (!frame.show->overlays.liveTally || layout.tally) return std::nullopt;
  if (layout.transparent && canvas.purpose != StagePurpose::stream) return std::nullopt;
  return StageGeometry::tallyRect(layout, canvas.size, canvas.safe);
}

// Moves the top edge below the tally and keeps the bottom edge, so the rect shrinks rather than
// slides. With u = 1, a tally from 20 to 66 and a rect from 10 to 210, the new top is 76 and the
// height 134. Had the rect ended at 110, only 34 of its 100 would remain, less than half, so it
// stays put. A rect starting more than 24 units above the tally is also left alone.
StageRect pushBelowTally(StageRect rect, const std::optional<StageRect>& tally, double u) {
  if (!tally || !intersects(rect, *tally)) return rect;
  if (!(rect.minY() >= tally->minY() - 24 * u)) return rect;
  double newTop = tally->maxY() + 10 * u;
  double remaining = rect.maxY() - newTop;
  if (remaining < rect.height / 2) return rect;
  return {rect.x, newTop, rect.width, remaining};
}

StageRect zoneRect(const StageZone& zone, const StageLayout& layout, const StageFrame& frame, const Canvas& canvas) {
  StageRect r = StageGeometry::rect(zone, canvas.size, canvas.safe);
  if (zone.element == StageElement::slide || zone.bleed) return r;
  return pushBelowTally(r, defaultTally(frame, layout, canvas), canvas.u());
}

StageRect floatingCardBox(const StageFrame& frame, const StageLayout& layout, const Canvas& canvas) {
  StageRect s = canvas.safeRect();
  StageRect box{s.minX() + 0.55 * s.width, s.minY() + 0.02 * s.height, 0.43 * s.width, 0.24 * s.height};
  return pushBelowTally(box, defaultTally(frame, layout, canvas), canvas.u());
}

// Insets that keep a zone's content out from under visible poll and question zones, each grown by
// 16 units per side. A box at least 60% as wide as the rect takes space from the top or bottom, a
// narrower one from a side. In a rect 1000 wide starting at 0, a box from 700 to 1000 gives a
// trailing inset of 300. Several boxes on one side take the largest inset, not the sum.
StageInsets keepClear(const StageRect& rect, const StageFrame& frame, const StageLayout& layout,
                      const Canvas& canvas) {
  StageInsets in;
  const double u = canvas.u();
  for (const auto& z : layout.zones) {
    if (z.element != StageElement::poll && z.element != StageElement::qaBlurb) continue;
    if (!shows(z, frame, canvas.purpose)) continue;
    StageRect r = StageGeometry::rect(z, canvas.size, canvas.safe);
    StageRect box{r.x - 16 * u, r.y - 16 * u, r.width + 32 * u, r.height + 32 * u};
    StageRect o = intersection(box, rect);
    if (o.width <= 1 || o.height <= 1) continue;
    if (box.width >= 0.6 * rect.width) {
      if (box.midY() > rect.midY()) in.bottom = std::max(in.bottom, rect.maxY() - box.minY());
      else in.top = std::max(in.top, box.maxY() - rect.minY());
    } else {
      if (box.midX() > rect.midX()) in.trailing = std::max(in.trailing, rect.maxX() - box.minX());
      else in.leading = std::max(in.leading, box.maxX() - rect.minX());
    }
  }
  return in;
}

// A placed lower third takes its scale from its own height (264 gives 2), so its contents grow
// with the box. Otherwise the default position is worked out from the top of the highest caption
// zone now showing, if there is one.
std::optional<OverlayBox> lowerThirdBox(const StageFrame& frame, const StageLayout& layout, const Canvas& canvas) {
  if (!frame.show->overlays.lowerThird) return std::nullopt;
  if (layout.lowerThird && layout.lowerThird->hidden) return std::nullopt;
  if (!frame.lowerThird) return std::nullopt;
  if (frame.inputs.presenterName.empty() && frame.inputs.talkTitle.empty()) return std::nullopt;
  double p = frame.presence(frame.lowerThird->since, frame.lowerThird->until, 0.5);
  if (!(p > 0)) return std::nullopt;
  StageRect safe = canvas.safeRect();
  const double s = canvas.u();
  OverlayBox out;
  out.presence = p;
  if (layout.lowerThird) {
    out.rect = StageGeometry::place(layout.lowerThird->frame, safe);
    out.u = std::max(0.05, out.rect.height / 132);
    out.placed = true;
    return out;
  }
  std::optional<double> top;
  for (const auto& z : layout.zones) {
    if (z.element != StageElement::captions || !shows(z, frame, canvas.purpose)) continue;
    double y = StageGeometry::rect(z, canvas.size, canvas.safe).minY();
    if (!top || y < *top) top = y;
  }
  out.rect = StageEdit::defaultLowerThird(canvas.size, safe, top);
  out.u = s;
  return out;
}

// Unlike defaultTally, this also covers a tally the layout places, scaled by its height: 92 gives
// 2.
std::optional<OverlayBox> tallyBox(const StageFrame& frame, const StageLayout& layout, const Canvas& canvas) {
  if (!frame.show->overlays.liveTally) return std::nullopt;
  if (layout.tally && layout.tally->hidden) return std::nullopt;
  if (layout.transparent && canvas.purpose != StagePurpose::stream) return std::nullopt;
  OverlayBox out;
  out.rect = StageGeometry::tallyRect(layout, canvas.size, canvas.safe);
  out.placed = layout.tally.has_value();
  out.u = out.placed ? std::max(0.05, out.rect.height / 46) : canvas.u();
  return out;
}

std::string zoneLanguage(const StageZone& zone, const StageFrame& frame) {
  if (zone.style.language && !zone.style.language->empty()) return *zone.style.language;
  if (frame.show->language && !frame.show->language->empty()) return *frame.show->language;
  return frame.inputs.presenterLang;
}

// Goes from 0 to 1 over 0.45 seconds, so 0.09 seconds gives 0.2. Without transitions or a start
// time the slide is at full strength; a frame timed before the start gives 0.
double slideFade(const StageFrame& frame) {
  if (!frame.show->overlays.transitions || !frame.slideSince) return 1;
  double f = secondsBetween(*frame.slideSince, frame.time) / 0.45;
  if (!finite(f)) return 1;
  return std::clamp(f, 0.0, 1.0);
}

std::string shortLink(std::string_view link) {
  auto drop = [&](std::string_view prefix) {
    if (link.substr(0, prefix.size()) == prefix) link.remove_prefix(prefix.size());
  };
  drop("https://");
  drop("http://");
  drop("www.");
  return std::string(link);
}

// An exact language match wins, original before translation; then the same order is tried on base
// languages, and the original is the last resort.
std::string questionText(const QuestionFull& q, const std::string& lang) {
  if (q.originalLang == lang) return q.original;
  if (auto it = q.texts.find(lang); it != q.texts.end()) return it->second;
  const std::string b = Lang::base(lang);
  if (!q.originalLang.empty() && Lang::base(q.originalLang) == b) return q.original;
  for (const auto& [code, text] : q.texts) {
    if (Lang::base(code) == b) return text;
  }
  return q.original;
}

std::string languageName(const std::string& code) {
  std::string name = Lang::displayName(code, "en");
  if (name.empty() || name == code) {
    return asciiUppercased(code);
  }
  return name;
}

std::optional<std::string> askedIn(const QuestionFull& q, const std::string& lang) {
  if (q.originalLang.empty() || q.originalLang == lang || q.original.empty()) return std::nullopt;
  std::string name = languageName(q.originalLang);
  if (StageEvents::isTranslated(q, lang)) return "Asked in " + name;
  return name + " · original";
}

// Cuts between grapheme clusters, so an accent or joined emoji isn't split. The offset comes from
// pointer distance, which relies on the views pointing into `text` itself.
std::string lastGraphemes(std::string_view text, std::size_t n) {
  const std::vector<std::string_view> clusters = graphemeViews(text);
  if (n >= clusters.size()) return std::string(text);
  if (n == 0) return {};
  const std::string_view first = clusters[clusters.size() - n];
  return std::string(text.substr(static_cast<std::size_t>(first.data() - text.data())));
}

// The range checks come before the cast because converting NaN or an oversized double to an
// integer is undefined. Infinity gives 0, not the cap.
long long budget(double value) {
  if (!finite(value) || value <= 0) return 0;
  if (value > 1e9) return 1'000'000'000;
  return static_cast<long long>(value);
}

// Fills the budget from the newest piece backwards, each costing its graphemes plus one, and
// returns them in their original order. With a budget of 40 and pieces of 30 then 20, the last
// costs 21 and leaves 19, so the first is cut to its last 19 graphemes.
std::vector<LivePiece> live(const std::vector<LivePiece>& items, long long budgetChars) {
  std::vector<LivePiece> taken;
  long long used = 0;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    auto len = static_cast<long long>(graphemeCount(it->text));
    if (used + len + 1 <= budgetChars) {
      taken.insert(taken.begin(), *it);
      used += len + 1;
      continue;
    }
    long long r = budgetChars - used;
    // A remainder of 12 or less isn't worth a fragment. A longer one is trimmed past its first
    // space, since the cut may fall inside a word. The loop then stops, so no older piece can
    // appear after a gap.
    if (r > 12) {
      std::string piece = lastGraphemes(it->text, static_cast<std::size_t>(r));
      if (auto sp = piece.find(' '); sp != std::string::npos) piece = piece.substr(sp + 1);
      taken.insert(taken.begin(), LivePiece{"…" + piece, it->final});
    }
    break;
  }
  return taken;
}

// For w = 600, h = 800 and both scales 1, the title is 26; four titles (104) fit in the 200 of
// spare height, so it is roomy. The code is then the smaller of 654.8 and 564, keeping it within
// the width.
JoinMetrics joinMetrics(double w, double h, double u, double fontScale) {
  JoinMetrics m;
  m.wide = w > 2.2 * h;
  m.title = m.wide ? std::min(0.16 * h, 32 * u * fontScale) : std::min(0.11 * w, 26 * u * fontScale);
  m.roomy = !m.wide && 4 * m.title < h - w;
  m.code = m.wide ? h - 36 * u : std::min(h - 36 * u - m.title * (m.roomy ? 4.2 : 2.9), w - 36 * u);
  return m;
}

std::string timerLabel(const TalkTimer& timer) {
  if (timer.isQA()) return "Q&A";
  if (timer.index >= 0 && static_cast<std::size_t>(timer.index) < timer.sections.size()) {
    return timer.sections[static_cast<std::size_t>(timer.index)].name;
  }
  return {};
}

// Three digits are a minimum, not a limit: 7 gives "PPL 007", 1234 gives "PPL 1234".
std::string peopleText(std::int64_t attendees) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "PPL %03lld", static_cast<long long>(attendees));
  return buf;
}

// The offset is in seconds and the result is in the machine's local time zone.
std::string clockText(Instant time, double clockOffset) {
  double s = secondsSince1970(time) + clockOffset;
  if (!finite(s)) return "--:--";
  auto t = static_cast<std::time_t>(std::floor(s));
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

// On during even whole seconds counted from the reference date, so outputs given the same time
// blink together.
bool blinkOn(Instant time) {
  double s = secondsSince1970(time) - referenceDate;
  if (!finite(s)) return true;
  auto whole = static_cast<long long>(std::trunc(s));
  return whole % 2 == 0;
}

double pulse(Instant time) {
  double t = secondsSince1970(time) - referenceDate;
  return 0.5 + 0.5 * std::sin(2 * M_PI * t / 2.4);
}

// Any share above 0.001 gets at least 0.4 of `base`, so small results stay visible: w = 100, c =
// 0.01, base = 20 gives 8 instead of 1.
double barLength(double w, double c, double base) {
  if (!std::isfinite(c) || !std::isfinite(w) || w <= 0) return 0;
  double len = w * std::clamp(c, 0.0, 1.0);
  if (c > 0.001) len = std::max(len, 0.4 * base);
  return len;
}

// Rounds up, so 59.2 reads "1:00" and "0:00" appears only when no time is left. Minutes don't roll
// into hours: 3600 reads "60:00".
std::string countdownText(double remaining) {
  if (!std::isfinite(remaining)) return "0:00";
  auto secs = static_cast<long long>(std::ceil(std::clamp(remaining, 0.0, 1e9)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", secs / 60, secs % 60);
  return buf;
}

// No span means a full ring; a span of zero or less gives an empty one without dividing by it.
double ringFraction(double remaining, const std::optional<double>& span) {
  double p = 1;
  if (span) p = *span > 0 ? remaining / *span : 0;
  if (!std::isfinite(p)) return 0;
  return std::clamp(p, 0.0, 1.0);
}

std::string optionLetter(int index) {
  return std::string(1, static_cast<char>('A' + std::clamp(index, 0, 25)));
}

std::pair<double, double> cameraPlaceholder(double u, double h) {
  return {std::min(60 * u, 0.22 * h), std::min(26 * u, 0.1 * h)};
}

// Rounding and truncation let nearly equal shadows share a key: 100.4 by 50, corner 8.9, radius
// 12, opacity 0.5 in black gives "100x50c8r12o50t0,0,0", as does a width of 100.2.
std::string shadowKey(double width, double height, double corner, double radius, double opacity, double r, double g,
                      double b) {
  auto i = [](double v) { return std::to_string(static_cast<long long>(v)); };
  return i(std::round(width)) + "x" + i(std::round(height)) + "c" + i(std::trunc(corner)) + "r" +
         i(std::round(radius)) + "o" + i(std::trunc(opacity * 100)) + "t" + i(std::trunc(r * 255)) + "," +
         i(std::trunc(g * 255)) + "," + i(std::trunc(b * 255));
}

// A tall box shows sponsors whenever there are some. A flat one needs room beside the brand: 600
// by 100 has aspect 6, enough for sponsors but not for the label, which starts at 9.
BrandForm brandForm(double w, double h, bool hasSponsors) {
  BrandForm f;
  f.tall = 0.55 * w < h;
  double aspect = w / std::max(h, 1.0);
  if (f.tall) {
    f.showSponsors = hasSponsors;
  } else {
    f.showSponsors = hasSponsors && aspect >= 5.5;
    f.showLabel = hasSponsors && aspect >= 9;
  }
  return f;
}

}  // namespace qv::StageCanvasRules
