// The arrangement commands (nudge, align, distribute, order, flags, duplicate, delete) and the
// layout and output commands of the designer.

#include <algorithm>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"

namespace qv {

namespace {

struct NewZoneSize {
  double width, height;
};

// Gives the starting size of a new zone as fractions of its reference area, so 0.2 by 0.12 for a
// timer is a fifth of the width. The elements that break out of the switch share the size at the
// end.
NewZoneSize newZoneSize(StageElement element) {
  switch (element) {
    case StageElement::captions: return {0.8, 0.16};
    case StageElement::joinQR: return {0.18, 0.36};
    case StageElement::brandStrip: return {0.4, 0.1};
    case StageElement::timer: return {0.2, 0.12};
    case StageElement::camera: return {0.28, 0.28};
    case StageElement::slide:
    case StageElement::qaBlurb:
    case StageElement::qaRail:
    case StageElement::poll: break;
  }
  return {0.45, 0.4};
}

// The name up to its first " (", then the aspect label in brackets.
std::string aspectName(const std::string& name, double aspect) {
  // Cutting the old bracket keeps labels from piling up when a layout is adapted repeatedly: "Talk
  // (A)" becomes "Talk (B)", not "Talk (A) (B)". A name without a bracket is kept whole.
  const auto cut = name.find(" (");
  return (cut == std::string::npos ? name : name.substr(0, cut)) + " (" + StageTemplates::aspectLabel(aspect) + ")";
}

}  // namespace

// ---- arrangement -----------------------------------------------------------------------------

void ShowDesigner::nudge(double dx, double dy) {
  // The flag has to be set before the commit and cleared after it, so it covers just this nudge.
  // An early return in between would leave it set for later edits.
  coalescing_ = true;
  std::vector<Item> moving;
  for (auto& i : selectedItems()) {
    if (!i.locked) moving.push_back(std::move(i));
  }
  if (!moving.empty()) {
    std::vector<StageRect> rects;
    for (const auto& i : moving) rects.push_back(i.rect);
    const StageRect u = StageEdit::bounds(rects);
    // The bounds of the group are clamped, not the single items. If only 3 of 10 units are free at
    // the canvas edge, each item moves by 3 and the spacing inside the group survives.
    const StageRect to = StageEdit::clampMove({u.x + dx, u.y + dy, u.width, u.height}, canvas().whole());
    const double ox = to.x - u.x, oy = to.y - u.y;
    StageEdit::Rects moved;
    for (const auto& i : moving) moved[i.id] = {i.rect.x + ox, i.rect.y + oy, i.rect.width, i.rect.height};
    commit(moved, "Nudge");
  }
  coalescing_ = false;
}

void ShowDesigner::selectAll() {
  std::set<Uuid> all;
  for (const auto& i : makeItems(live_)) {
    // Locked items are selected too, since the arrangement commands filter them out themselves;
    // hidden ones are left out.
    if (!i.hidden) all.insert(i.id);
  }
  setSelection(all);
  // A current primary is kept. Otherwise the smallest id becomes primary, because the set is
  // sorted by id and not by stacking.
  if (!primary_) setPrimary(all.empty() ? std::nullopt : std::optional<Uuid>(*all.begin()));
}

void ShowDesigner::align(StageEdit::Align how) {
  const std::vector<Item> selected = selectedItems();
  std::vector<Item> moving;
  std::vector<StageRect> all;
  for (const auto& i : selected) {
    // Locked items count towards the reference bounds but stay put, so free items can be lined up
    // with a locked one. With left edges at 100 (locked) and 300 (free), the bounds start at 100.
    all.push_back(i.rect);
    if (!i.locked) moving.push_back(i);
  }
  if (moving.empty()) return;
  // A single item has nothing else to line up with, so it aligns to the safe area; two or more
  // align to their common bounds.
  const StageRect reference = selection_.size() < 2 ? safeRect() : StageEdit::bounds(all);
  std::vector<StageRect> rects;
  for (const auto& i : moving) rects.push_back(i.rect);
  rects = StageEdit::align(rects, how, reference);
  StageEdit::Rects out;
  // The aligned rectangles come back in the order they went in, so the index ties each one to its
  // item.
  for (std::size_t k = 0; k < moving.size(); ++k) out[moving[k].id] = rects[k];
  commit(out, std::string(StageEdit::displayName(how)));
}

void ShowDesigner::distribute(StageEdit::Axis axis) {
  std::vector<Item> moving;
  for (auto& i : selectedItems()) {
    if (!i.locked) moving.push_back(std::move(i));
  }
  // Distributing evens out the gaps between items, which takes at least three that can move.
  // Locked items don't count here.
  if (moving.size() < 3) return;
  std::vector<StageRect> rects;
  for (const auto& i : moving) rects.push_back(i.rect);
  rects = StageEdit::distribute(rects, axis);
  StageEdit::Rects out;
  for (std::size_t k = 0; k < moving.size(); ++k) out[moving[k].id] = rects[k];
  commit(out, "Distribute");
}

void ShowDesigner::reorder(Order order) {
  std::set<Uuid> zones = selection_;
  // The tally and the lower third are overlays and not zones of the layout, so they have no place
  // in the stacking order. A selection of just these two ends here.
  zones.erase(tallyID());
  zones.erase(lowerThirdID());
  if (zones.empty()) return;
  const bool forward = order == Order::forward || order == Order::front;
  editLayout(forward ? "Bring Forward" : "Send Backward", [&](StageLayout& l) {
    std::vector<Uuid> ids;
    for (const auto& z : l.ordered()) ids.push_back(z.id);
    ids = StageEdit::reorder(std::move(ids), zones, order);
    for (auto& z : l.zones) {
      // Each zone's z becomes its index in the new order, so values of 2, 5 and 9 turn into 0, 1
      // and 2. This rewrites unselected zones as well and removes gaps and ties.
      z.z = std::find(ids.begin(), ids.end(), z.id) - ids.begin();
    }
  });
}

void ShowDesigner::setBleed(bool on) {
  const auto primary = zone();
  const auto edited = layout();
  if (!primary || !edited) return;
  const StageEdit::Canvas c = canvas();
  // The position is measured while the old bleed flag still applies, then expressed against the
  // new reference area, so the zone stays where it is on the canvas. For a safe area that starts
  // at 100 and a canvas 1000 wide, a zone at the safe area's left edge goes from x 0 to x 0.1.
  const StageRect present = StageGeometry::rect(*primary, c.size, c.safeArea);
  StageZone moved = *primary;
  moved.bleed = on;
  moved.frame = StageGeometry::normalized(present, on ? c.whole() : c.safe);
  const Uuid layoutID = edited->id;
  edit("Edit", [&](StageShow& show) { show.upsert(moved, layoutID); });
}

// Applies one change to whatever is selected, be it zones or overlays. They need separate
// callbacks because an overlay keeps its state in an optional placement, which may not exist yet.
// The item rectangles are collected before the edit so that such a placement can be filled in.
void ShowDesigner::setFlag(const std::string& action, const std::function<void(StageZone&)>& zoneChange,
                           const std::function<void(StageOverlayPlacement&)>& overlayChange) {
  const std::set<Uuid> selected = selection_;
  const StageEdit::Canvas c = canvas();
  const std::vector<Item> items = makeItems(live_);
  auto itemRect = [&](const Uuid& id) -> std::optional<StageRect> {
    for (const auto& i : items) {
      if (i.id == id) return i.rect;
    }
    return std::nullopt;
  };
  editLayout(action, [&](StageLayout& l) {
    for (auto& z : l.zones) {
      if (selected.count(z.id)) zoneChange(z);
    }
    auto overlay = [&](const Uuid& id, std::optional<StageOverlayPlacement>& placement) {
      if (!selected.count(id)) return;
      const auto rect = itemRect(id);
      if (!rect) return;
      // Without a stored placement, the overlay gets one made from its present rectangle, so
      // setting a flag doesn't move it.
      StageOverlayPlacement p = placement.value_or(StageOverlayPlacement{StageGeometry::normalized(*rect, c.safe)});
      overlayChange(p);
      placement = p;
    };
    overlay(tallyID(), l.tally);
    overlay(lowerThirdID(), l.lowerThird);
  });
}

void ShowDesigner::setLocked(bool on) {
  setFlag("Lock", [on](StageZone& z) { z.locked = on; }, [on](StageOverlayPlacement& p) { p.locked = on; });
}

void ShowDesigner::setHidden(bool on) {
  setFlag(on ? "Hide" : "Show", [on](StageZone& z) { z.hidden = on; },
          [on](StageOverlayPlacement& p) { p.hidden = on; });
}

void ShowDesigner::setAspectLock(bool on) {
  setFlag("Lock Aspect", [on](StageZone& z) { z.aspectLock = on; }, [](StageOverlayPlacement&) {});
}

void ShowDesigner::duplicateSelection() {
  const auto edited = layout();
  if (!edited) return;
  std::vector<StageZone> originals;
  // Walking the zones in stacking order lets the copies keep their order among themselves.
  for (const auto& z : edited->ordered()) {
    if (selection_.count(z.id)) originals.push_back(z);
  }
  if (originals.empty()) return;
  std::int64_t base = 0;
  for (const auto& z : edited->zones) base = std::max(base, z.z);
  // Copies go above the highest existing zone. With a highest z of 7, two copies get 8 and 9;
  // since the search starts at 0, the first copy never gets less than 1.
  base += 1;
  const StageEdit::Canvas c = canvas();
  std::vector<StageZone> copies;
  for (std::size_t i = 0; i < originals.size(); ++i) {
    StageZone copy = originals[i];
    copy.id = Uuid::random();
    copy.z = base + static_cast<std::int64_t>(i);
    // A copy of a locked zone starts unlocked, so it can be dragged away from its original at
    // once.
    copy.locked = false;
    const StageRect r = StageGeometry::rect(originals[i], c.size, c.safeArea);
    // The shift keeps the copy from hiding its original exactly. Clamping to the canvas can
    // shorten it when the original sits near the right or bottom edge.
    const StageRect placed = StageEdit::clampMove({r.x + 20, r.y + 20, r.width, r.height}, c.whole());
    copy.frame = StageGeometry::normalized(placed, copy.bleed ? c.whole() : c.safe);
    // Camera zones are not duplicated in projector layouts. If nothing else was selected, the list
    // of copies stays empty and the selection is cleared below.
    if (edited->purpose == StagePurpose::projector && copy.element == StageElement::camera) continue;
    copies.push_back(copy);
  }
  editLayout("Duplicate", [&](StageLayout& l) {
    l.zones.insert(l.zones.end(), copies.begin(), copies.end());
    if (l.templateKey) l.customized = true;
  });
  std::set<Uuid> added;
  for (const auto& z : copies) added.insert(z.id);
  setSelection(added);
  // The last copy has the highest z, so the topmost one becomes primary.
  setPrimary(copies.empty() ? std::nullopt : std::optional<Uuid>(copies.back().id));
}

void ShowDesigner::deleteSelection() {
  // A copy of the selection is used for both edits, so a selection change during the first one
  // can't affect the second.
  const std::set<Uuid> selected = selection_;
  if (selected.empty()) return;
  // Overlays are switched off by flags on the show, while zones are removed from the layout, hence
  // the two separate steps.
  edit("Delete", [&](StageShow& show) {
    if (selected.count(tallyID())) show.overlays.liveTally = false;
    if (selected.count(lowerThirdID())) show.overlays.lowerThird = false;
  });
  editLayout("Delete", [&](StageLayout& l) {
    erase_if(l.zones, [&](const StageZone& z) { return selected.count(z.id) > 0; });
    if (l.templateKey) l.customized = true;
  });
  setSelectedZone(std::nullopt);
}

// ---- layouts and outputs ---------------------------------------------------------------------

void ShowDesigner::addZone(StageElement element, std::optional<Uuid> source) {
  const auto edited = layout();
  if (!edited) return;
  const NewZoneSize size = newZoneSize(element);
  StageZone z;
  z.id = Uuid::random();
  z.element = element;
  // Centres the zone: a brand strip of 0.4 by 0.1 gets its corner at 0.3, 0.45.
  z.frame = NormalizedRect{(1 - size.width) / 2, (1 - size.height) / 2, size.width, size.height};
  std::int64_t top = 0;
  for (const auto& other : edited->zones) top = std::max(top, other.z);
  z.z = edited->zones.empty() ? 1 : top + 1;
  z.visible = true;
  z.sourceID = source;
  const Uuid layoutID = edited->id;
  edit("Add " + std::string(StageEdit::label(element)), [&](StageShow& show) { show.upsert(z, layoutID); });
  // The new zone is selected only if no message is pending after the edit, so the selection
  // doesn't point at a zone that may not have been added.
  if (!message_) setSelectedZone(z.id);
}

void ShowDesigner::addOverlay(bool tally) {
  edit(tally ? "Add LIVE Tally" : "Add Lower Third", [&](StageShow& show) {
    (tally ? show.overlays.liveTally : show.overlays.lowerThird) = true;
  });
  setSelectedZone(tally ? tallyID() : lowerThirdID());
}

void ShowDesigner::editZone(const std::function<void(StageZone&)>& change) {
  const auto edited = layout();
  auto selected = zone();
  if (!edited || !selected) return;
  // The change runs on a local copy before the edit, and the finished zone is then written back to
  // its layout by id.
  change(*selected);
  const Uuid layoutID = edited->id;
  edit("Edit", [&](StageShow& show) { show.upsert(*selected, layoutID); });
}

void ShowDesigner::newLayout(const std::string& templateID) {
  const StageOutputConfig t = target();
  // The template is laid out for the current target's aspect and safe area, so the same template
  // can give different frames for different outputs.
  StageLayout made = StageTemplates::make(templateID, aspect(), t.safeArea);
  edit("New Layout", [&](StageShow& show) { show.upsert(made); });
  setSelectedLayout(made.id);
  setSelectedZone(std::nullopt);
}

void ShowDesigner::duplicateLayout() {
  const auto edited = layout();
  if (!edited) return;
  StageLayout copy = *edited;
  copy.id = Uuid::random();
  copy.name += " copy";
  // Zones need fresh ids as well as the layout, because selection and edits find zones by id and
  // would otherwise confuse the copy with its source.
  for (auto& z : copy.zones) z.id = Uuid::random();
  edit("Duplicate Layout", [&](StageShow& show) { show.upsert(copy); });
  setSelectedLayout(copy.id);
}

void ShowDesigner::deleteLayout() {
  const auto edited = layout();
  // The last remaining layout can't be deleted. The size check comes after the null checks because
  // it reads through the stage and the show.
  if (!edited || !stage_ || !stage_->show() || stage_->show()->layouts.size() < 2) return;
  const Uuid gone = edited->id;
  // The layout and the references to it go in the same edit, so the show isn't left pointing at a
  // layout that is gone.
  edit("Delete Layout", [&](StageShow& show) {
    erase_if(show.layouts, [&](const StageLayout& l) { return l.id == gone; });
    if (show.defaultLayoutID == gone) {
      show.defaultLayoutID.reset();
      // The first remaining projector layout becomes the new default; if there is none, the
      // default stays empty.
      for (const auto& l : show.layouts) {
        if (l.purpose == StagePurpose::projector) {
          show.defaultLayoutID = l.id;
          break;
        }
      }
    }
    if (show.defaultStreamLayoutID == gone) show.defaultStreamLayoutID.reset();
    std::erase_if(show.slideLayouts, [&](const SlideLayoutOverride& o) { return o.layoutID == gone; });
    for (auto& o : show.outputs) {
      if (o.layoutID == gone) o.layoutID.reset();
    }
    const RuleAction switching{RuleAction::SwitchLayout{gone}};
    // A rule is removed whole as soon as one of its actions switches to the deleted layout, even
    // if it has other actions.
    erase_if(show.rules, [&](const StageRule& r) {
      return std::find(r.actions.begin(), r.actions.end(), switching) != r.actions.end();
    });
  });
  // The show is read again here, because the edit may have chosen a new default layout.
  setSelectedLayout(stage_->show() ? stage_->show()->defaultLayoutID : std::nullopt);
}

void ShowDesigner::adaptToAspect() {
  const auto edited = layout();
  if (!edited || !edited->templateKey) return;
  const double a = aspect();
  // The adapted layout is built from the template and not from the edited zones, so manual changes
  // to those don't carry over. Only the purpose and the base of the name are taken along.
  StageLayout adapted = StageTemplates::make(*edited->templateKey, a, target().safeArea);
  adapted.name = aspectName(edited->name, a);
  adapted.purpose = edited->purpose;
  edit("Adapt Layout", [&](StageShow& show) { show.upsert(adapted); });
  setSelectedLayout(adapted.id);
}

// Puts the given elements back where the template has them; a double click on the canvas also ends
// up here. Work happens on a copy, so nothing is edited if no element matches. In a mixed set,
// zones without a template counterpart are skipped and the others are still reset.
void ShowDesigner::resetToTemplate(const std::set<Uuid>& ids) {
  const auto edited = layout();
  if (!edited) return;
  StageLayout copy = *edited;
  const SafeArea safe = target().safeArea;
  bool found = false;
  for (const auto& id : ids) {
    if (id == tallyID()) {
      copy.tally.reset();
      found = true;
    } else if (id == lowerThirdID()) {
      copy.lowerThird.reset();
      found = true;
    } else {
      auto z = std::find_if(copy.zones.begin(), copy.zones.end(), [&](const StageZone& zone) { return zone.id == id; });
      if (z == copy.zones.end()) continue;
      const auto counterpart = StageTemplates::templateZone(id, *edited, safe);
      if (!counterpart) continue;
      // Only position, bleed and stacking come from the template; the zone's element, source and
      // flags remain.
      z->frame = counterpart->frame;
      z->bleed = counterpart->bleed;
      z->z = counterpart->z;
      found = true;
    }
  }
  if (!found) {
    fail("This element isn't part of the layout's template.");
    return;
  }
  editLayout("Reset Position", [&](StageLayout& l) { l = copy; });
}

void ShowDesigner::resetLayoutToTemplate() {
  const auto edited = layout();
  if (!edited || !edited->templateKey) return;
  const StageLayout reset = StageTemplates::reset(*edited, target().safeArea);
  editLayout("Reset to Template", [&](StageLayout& l) { l = reset; });
  std::set<Uuid> kept;
  // Zones that the reset removed must leave the selection, so only ids still present in the result
  // are kept.
  for (const auto& z : reset.zones) {
    if (selection_.count(z.id)) kept.insert(z.id);
  }
  setSelection(std::move(kept));
}

void ShowDesigner::useForSlide(std::int64_t index, std::optional<Uuid> slideID) {
  const auto edited = layout();
  if (!edited) return;
  const Uuid layoutID = edited->id;
  edit("Use for Slide", [&](StageShow& show) {
    // Clears earlier overrides for the same position or the same slide, so the new one is the sole
    // match. If slide A had an override at index 3 and now sits at 5, the old entry goes because
    // the ids match. Ids are compared only when both are set.
    std::erase_if(show.slideLayouts, [&](const SlideLayoutOverride& o) {
      return o.slideIndex == index || (o.slideID && slideID && *o.slideID == *slideID);
    });
    show.slideLayouts.push_back(SlideLayoutOverride{slideID, index, layoutID});
  });
}

void ShowDesigner::selectOutput(std::optional<Uuid> id) {
  setTargetOutput(id);
  const StageOutputConfig* output = stage_ && stage_->show() && id ? stage_->output(*id) : nullptr;
  if (output) {
    const StageShow& show = *stage_->show();
    // The layout is picked in three steps: the output's own, then the show's default for that kind
    // of output, then whatever is selected now. An id without a matching output leaves the
    // selection alone, but the zoom is still fitted.
    std::optional<Uuid> chosen = output->layoutID;
    if (!chosen) {
      const StageLayout* fallback =
          output->kind == StageOutputConfig::Kind::projector ? show.defaultLayout() : show.defaultStreamLayout();
      chosen = fallback ? std::optional<Uuid>(fallback->id) : selectedLayout_;
    }
    setSelectedLayout(chosen);
    setSelectedZone(std::nullopt);
  }
  zoomFit();
}

void ShowDesigner::setCanvasSize(std::int64_t width, std::int64_t height) {
  const StageOutputConfig t = target();
  edit("Canvas Size", [&](StageShow& show) {
    auto it = std::find_if(show.outputs.begin(), show.outputs.end(), [&](const StageOutputConfig& o) { return o.id == t.id; });
    if (it != show.outputs.end()) {
      it->width = width;
      it->height = height;
    } else {
      // The target may not be listed in the show yet. It is then added at the front with its other
      // settings kept, so the new size has somewhere to live.
      StageOutputConfig added = t;
      added.width = width;
      added.height = height;
      show.outputs.insert(show.outputs.begin(), added);
    }
  });
  zoomFit();
}

void ShowDesigner::setSafeArea(const SafeArea& safe) {
  const StageOutputConfig t = target();
  edit("Safe Area", [&](StageShow& show) {
    // Only an output already listed in the show is changed; unlike the canvas size, this doesn't
    // add one.
    for (auto& o : show.outputs) {
      if (o.id == t.id) {
        o.safeArea = safe;
        break;
      }
    }
  });
}

}  // namespace qv
