/*
 * Picks a layout for an output and derives from it what the audience sees. layoutFor makes the
 * choice, and both programElements and isOnProgram run it on the main projector's output, so the
 * two start from the same layout. No state is kept here: the caller passes the show, frame and
 * runtimes on each call, and a null show or frame gives an empty, false or default answer.
 */
#include "Stage/StageProgram.h"

#include <algorithm>

namespace qv {

namespace StageProgram {

using Kind = StageOutputConfig::Kind;

bool defaultZoneShown(const StageZone& zone, const StageFrame& frame, StagePurpose) {
  if (!zone.visible || zone.hidden) return false;
  return frame.runtime.isVisible(zone.element, true, frame.time);
}

const StageOutputConfig* mainProjector(const StageShow& show) {
  for (const auto& o : show.outputs) {
    if (o.kind == Kind::projector) return &o;
  }
  return nullptr;
}

std::int64_t fps(const StageShow* show) {
  if (!show) return 30;
  std::optional<std::int64_t> best;
  for (const auto& o : show->outputs) {
    // Disabled outputs don't raise the rate: with 25 and 50 enabled and 60 disabled, the result is
    // 50.
    if (!o.enabled) continue;
    best = std::max(best.value_or(o.fps), o.fps);
  }
  if (!best) return 30;
  return std::max<std::int64_t>(1, *best);
}

std::optional<StageLayout> layoutFor(const StageShow* show, const StageOutputConfig& output, const StageFrame& frame,
                                     const StageRuntime& engine, const std::optional<StageLayout>& editPreview) {
  if (!show) return std::nullopt;
  // A recording without its own layout mirrors the projector, so it picks among projector layouts.
  const bool asProjector =
      output.kind == Kind::projector || (output.kind == Kind::recording && !output.layoutID.has_value());
  const StagePurpose wanted = asProjector ? StagePurpose::projector : StagePurpose::stream;

  const StageLayout* chosen = nullptr;
  if (output.follow) {
    // For a following output the switched layout beats the slide's override. Either counts only
    // when its purpose matches, so switching to a stream layout leaves the projectors as they
    // were.
    if (const StageLayout* l = show->layout(engine.switchedLayout); l && l->purpose == wanted) chosen = l;
    if (!chosen) {
      const Slide* slide = frame.inputs.slide();
      const auto override =
          show->overrideFor(slide ? std::optional<Uuid>(slide->id) : std::nullopt, frame.inputs.position.slide);
      if (override) {
        if (const StageLayout* l = show->layout(override->layoutID); l && l->purpose == wanted) chosen = l;
      }
    }
  }
  if (!chosen) chosen = show->layout(output.layoutID);
  if (!chosen) chosen = asProjector ? show->defaultLayout() : show->defaultStreamLayout();
  if (!chosen) return std::nullopt;
  // The preview is swapped in last and matched by id, so unsaved edits can't change which layout
  // is chosen.
  if (editPreview && editPreview->id == chosen->id) return editPreview;
  return *chosen;
}

StagePurpose renderPurpose(const StageShow* show, const StageOutputConfig& output) {
  if (output.kind == Kind::projector) return StagePurpose::projector;
  if (output.kind == Kind::recording && !output.layoutID) return StagePurpose::projector;
  if (!show || !output.layoutID) return StagePurpose::stream;
  const StageLayout* l = show->layout(output.layoutID);
  return l ? l->purpose : StagePurpose::stream;
}

std::vector<StageElement> programElements(const StageShow* show, const StageFrame* frame, const StageRuntime& engine,
                                          const std::optional<StageLayout>& editPreview, const ZoneShown& shown) {
  std::vector<StageElement> out;
  if (!show || !frame) return out;
  // A blackout or a scene other than slides empties the list.
  if (frame->runtime.blackout || frame->runtime.scene != StageScene::slides) return out;
  const StageOutputConfig* projector = mainProjector(*show);
  if (!projector) return out;
  const auto layout = layoutFor(show, *projector, *frame, engine, editPreview);
  if (!layout) return out;
  for (const auto& zone : layout->ordered()) {
    // An element is listed once, at its first shown zone; a zone that isn't shown doesn't block a
    // later one.
    if (std::find(out.begin(), out.end(), zone.element) != out.end()) continue;
    if (shown(zone, *frame, StagePurpose::projector)) out.push_back(zone.element);
  }
  // Without a zone in the layout, the blurb goes last in the order.
  if (!layout->has(StageElement::qaBlurb) && frame->blurbQuestion() && frame->runtime.blurb &&
      std::find(out.begin(), out.end(), StageElement::qaBlurb) == out.end()) {
    out.push_back(StageElement::qaBlurb);
  }
  return out;
}

bool isOnProgram(StageElement element, const StageShow* show, const StageFrame* frame, const StageRuntime& runtime,
                 const StageRuntime& engine, const std::optional<StageLayout>& editPreview) {
  // Comes before the null checks so an explicit choice also answers without a show or frame.
  if (auto it = runtime.visibility.find(element); it != runtime.visibility.end()) return it->second;
  if (!show || !frame) return false;
  const StageOutputConfig* projector = mainProjector(*show);
  if (!projector) return false;
  const auto layout = layoutFor(show, *projector, *frame, engine, editPreview);
  if (!layout) return false;
  // Blackout and scene aren't consulted, so this can be true while programElements returns
  // nothing.
  for (const auto& zone : layout->zones) {
    if (zone.element == element && zone.visible && !zone.hidden) return true;
  }
  return false;
}

}  // namespace StageProgram

}  // namespace qv
