/*
 * Works out the texts, choices and rows of the stage control window from plain data, without
 * keeping state or changing what it is given. Missing input is an ordinary case: a null frame,
 * show or layout gives a fallback text, an empty result or a default. Functions that return a
 * pointer point into their argument, so the result is valid only as long as that argument is
 * unchanged.
 */
#include "Stage/StageControlRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv::StageControlRules {

namespace {

std::string num(std::int64_t n) { return std::to_string(n); }

// The position one step ahead, written to `out` and returned as a pointer to it, or null without a
// deck. On the last step the deck gives back the current position, which the callers read as the
// end.
const SlidePosition* nextOf(const StageFrame* frame, SlidePosition& out) {
  if (!frame || !frame->inputs.deck) return nullptr;
  out = frame->inputs.deck->step(frame->inputs.position, 1);
  return &out;
}

}  // namespace

std::string nextLabel(const StageFrame* frame) {
  SlidePosition n;
  if (!nextOf(frame, n)) return "NEXT";
  const auto& deck = *frame->inputs.deck;
  const SlidePosition& p = frame->inputs.position;
  if (n == p) return "END OF DECK";
  // Still on the same slide, so the next step is a build. `n.frame` counts from 0: with four
  // frames, stepping to frame 2 reads "NEXT BUILD 3/4". A structured slide has one step more than
  // its builds, the first being the slide before any build.
  if (n.slide == p.slide && n.slide >= 0 && n.slide < static_cast<std::int64_t>(deck.slides.size())) {
    const Slide& s = deck.slides[static_cast<std::size_t>(n.slide)];
    const std::int64_t steps =
        s.showsStructured() && s.structured ? s.structured->builds() + 1
                                            : std::max<std::int64_t>(1, static_cast<std::int64_t>(s.frames.size()));
    return "NEXT BUILD " + num(n.frame + 1) + "/" + num(steps);
  }
  return "NEXT · SLIDE " + num(n.slide + 1) + "/" + num(static_cast<std::int64_t>(deck.slides.size()));
}

std::optional<std::filesystem::path> nextImage(const StageFrame* frame) {
  SlidePosition n;
  if (!nextOf(frame, n) || !frame->inputs.deckFolder || n == frame->inputs.position) return std::nullopt;
  const auto& slides = frame->inputs.deck->slides;
  if (n.slide < 0 || n.slide >= static_cast<std::int64_t>(slides.size())) return std::nullopt;
  const auto& frames = slides[static_cast<std::size_t>(n.slide)].frames;
  if (frames.empty()) return std::nullopt;
  // A structured slide can have more steps than images, so a step past the last image shows the
  // last one.
  const auto i = static_cast<std::size_t>(std::clamp<std::int64_t>(n.frame, 0, static_cast<std::int64_t>(frames.size()) - 1));
  // A deck file names its images inside its own folder; nothing outside it is read.
  const std::filesystem::path rel(frames[i].path);
  if (rel.empty() || rel.is_absolute()) return std::nullopt;
  // Compared by whole path component: "a/../b.png" is refused, "a..b.png" is not.
  for (const auto& part : rel) {
    if (part == "..") return std::nullopt;
  }
  return *frame->inputs.deckFolder / rel;
}

std::string notes(const StageFrame* frame) {
  const Slide* s = frame ? frame->inputs.slide() : nullptr;
  if (!s) return "No deck loaded.";
  if (!s->notes.empty()) return s->notes;
  return "No notes for this slide.";
}

// Goes by kind alone, so a disabled projector still counts and still sets the preview's aspect.
const StageOutputConfig* firstProjector(const StageShow* show) {
  if (!show) return nullptr;
  for (const auto& o : show->outputs) {
    if (o.kind == StageOutputConfig::Kind::projector) return &o;
  }
  return nullptr;
}

double previewAspect(const StageShow* show) {
  const StageOutputConfig* o = firstProjector(show);
  if (!o || o->height < 1) return 16.0 / 9.0;
  return static_cast<double>(o->width) / static_cast<double>(o->height);
}

std::string statusLine(bool running, double fps) {
  if (!running) return "Stage stopped";
  char buf[48];
  // Rounds to whole frames, so 29.97 shows as 30; `snprintf` cuts a longer text at the buffer's
  // end.
  std::snprintf(buf, sizeof buf, "Live · %.0f fps", fps);
  return buf;
}

const std::vector<StageElement>& sidebarElements() {
  static const std::vector<StageElement> list{StageElement::captions, StageElement::qaRail, StageElement::joinQR,
                                              StageElement::poll,     StageElement::brandStrip, StageElement::timer};
  return list;
}

std::string elementName(StageElement e) { return std::string(displayName(e)); }

bool defaultVisible(const StageLayout* layout, StageElement element) {
  if (!layout) return false;
  const auto zones = layout->zonesOf(element);
  // An element with no zone in the layout counts as hidden, since `any_of` over nothing is false.
  return std::any_of(zones.begin(), zones.end(), [](const StageZone& z) { return z.visible; });
}

bool elementOn(const StageRuntime& runtime, const StageLayout* layout, StageElement element) {
  // A switch set to off also wins here, even over a visible zone.
  if (auto it = runtime.visibility.find(element); it != runtime.visibility.end()) return it->second;
  return defaultVisible(layout, element);
}

const QuestionFull* topQuestion(const std::vector<QuestionFull>& questions) {
  for (const auto& q : questions) {
    if (q.pinned) return &q;
  }
  return questions.empty() ? nullptr : &questions.front();
}

std::string timerSection(const TalkTimer& timer) {
  if (timer.isQA()) return "Q&A";
  if (const auto* s = timer.currentSection()) return s->name;
  return {};
}

std::vector<PresetRow> presetRows(const StageShow* show) {
  std::optional<Uuid> qa, poll;
  if (show) {
    for (const auto& l : show->layouts) {
      // The first layout with the template key wins; later ones with the same key are ignored.
      if (!qa && l.templateKey == "qa-focus") qa = l.id;
      if (!poll && l.templateKey == "poll-focus") poll = l.id;
    }
  }
  std::vector<PresetRow> rows;
  for (const auto& p : StagePresets::all(qa, poll)) {
    PresetRow r{p.id, p.title, false, false};
    if (show) {
      for (const auto& rule : show->rules) {
        if (rule.preset != p.id) continue;
        r.enabled = true;
        // One enabled rule is enough: a preset with one rule on and one off shows as on, and its
        // next click switches from there.
        r.on = r.on || rule.enabled;
      }
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string outputState(const StageOutputConfig& output, const std::optional<std::string>& state,
                        bool ownFullScreen) {
  if (!output.enabled) return "Off";
  if (!state) return "Starts with the stage";
  return ownFullScreen ? *state + ": " + ownFullScreenHow : *state;
}

std::string outputRate(double fps, double renderMS) {
  // Written as a negation so that NaN also gives an empty line.
  if (!(renderMS > 0)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f fps · %.1f ms/frame", fps, renderMS);
  return buf;
}

const StageEdit::Item* liveEditItem(const std::vector<StageEdit::Item>& items, const std::optional<Uuid>& primary,
                                    const std::set<Uuid>& selection) {
  if (!primary || !selection.count(*primary)) return nullptr;
  for (const auto& item : items) {
    if (item.id == *primary) return &item;
  }
  return nullptr;
}

std::string liveEditLabel(const StageEdit::Item& item) {
  // NaN and infinity become 0, because converting them to an integer is undefined; 119.9 gives 119
  // and -0.5 gives 0.
  auto whole = [](double v) { return std::to_string(static_cast<long long>(std::isfinite(v) ? std::trunc(v) : 0)); };
  const StageRect& r = item.rect;
  return std::string(StageEdit::label(item)) + " \u00B7 " + whole(r.minX()) + ", " + whole(r.minY()) + " \u00B7 " +
         whole(r.width) + "\u00D7" + whole(r.height) + " px";
}

}  // namespace qv::StageControlRules
