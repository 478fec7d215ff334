// The pointer gestures of the designer canvas: press, drag, release and cancel, with the one
// commit that writes canvas rectangles into the edited layout.

#include <algorithm>
#include <cmath>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"

namespace qv {

namespace {

bool contains(const StageRect& r, StageEdit::Point p) {
  // The left and top edges belong to the rectangle, the right and bottom ones don't, so a point on
  // the border between two neighbours hits just one of them.
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

// The platform's intersection test: rectangles without area intersect nothing.
bool intersects(const StageRect& a, const StageRect& b) {
  // A marquee dragged exactly sideways has no height and therefore picks nothing.
  if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0)) return false;
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

StageRect offset(const StageRect& r, double dx, double dy) { return {r.x + dx, r.y + dy, r.width, r.height}; }

bool finite(const StageRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

}  // namespace

std::optional<StageGeometry::Handle> ShowDesigner::handle(StageEdit::Point at, const StageRect& of, double tolerance) {
  return StageGeometry::handleAt(of, at.x, at.y, tolerance);
}

// Decides what a press starts, in this order: a resize from a handle, a marquee on empty canvas, a
// template reset on a double click, or a move. The session it stores drives the drag and release
// handlers; no rectangle is written to the layout by a plain press.
void ShowDesigner::pointerDown(StageEdit::Point p, bool shift, int clickCount, double tolerance) {
  const std::vector<Item> items = makeItems(live_);
  setLive({});
  setSmartGuides({});
  setDistances({});

  // Handles are tested before items, so the selected item can be resized even where another one
  // lies over its handle. This needs exactly one selected item that isn't locked.
  if (selection_.size() == 1) {
    auto selected = std::find_if(items.begin(), items.end(), [&](const Item& i) { return selection_.count(i.id) > 0; });
    if (selected != items.end() && !selected->locked) {
      if (auto h = handle(p, selected->rect, tolerance)) {
        DragSession s;
        s.mode = DragSession::Mode::resize;
        s.handle = *h;
        s.start = p;
        s.startRects = {{selected->id, selected->rect}};
        s.clicked = selected->id;
        session_ = s;
        setPrimary(selected->id);
        return;
      }
    }
  }

  // Searching from the back of the list finds the topmost item first. Locked items can be hit too,
  // which allows selecting them.
  auto hit = std::find_if(items.rbegin(), items.rend(), [&](const Item& i) { return contains(i.rect, p); });
  if (hit == items.rend()) {
    if (!shift) {
      setSelection({});
      setPrimary(std::nullopt);
    }
    DragSession s;
    s.mode = DragSession::Mode::marquee;
    s.start = p;
    // Taken after the selection may have been cleared: a plain marquee starts from nothing, one
    // with shift adds to what was selected.
    s.baseSelection = selection_;
    session_ = s;
    return;
  }

  const Item item = *hit;
  if (clickCount >= 2) {
    setSelection({item.id});
    setPrimary(item.id);
    // Without a session, dragging on after the double click has no effect.
    session_.reset();
    resetToTemplate({item.id});
    return;
  }

  DragSession s;
  s.mode = DragSession::Mode::move;
  s.start = p;
  s.clicked = item.id;
  const bool selected = selection_.count(item.id) > 0;
  if (!shift) {
    // Pressing an item that is already selected keeps the whole selection, so a group can be
    // dragged by any of its members.
    if (!selected) setSelection({item.id});
  } else if (!selected) {
    std::set<Uuid> more = selection_;
    more.insert(item.id);
    setSelection(std::move(more));
  } else {
    // The press may still turn into a drag of the group, so the item is deselected only on release
    // and only if no drag began.
    s.deselectOnClick = true;
  }
  setPrimary(item.id);
  for (const auto& i : items) {
    // Locked items stay selected but get no start rectangle, which keeps them out of the move.
    if (selection_.count(i.id) && !i.locked) s.startRects[i.id] = i.rect;
  }
  session_ = s;
}

void ShowDesigner::pointerDragged(StageEdit::Point q, bool shift, bool option, bool command, double deadZone,
                                  double snapEnter, double snapExit) {
  if (!session_) return;
  DragSession s = *session_;
  if (!s.started) {
    // Small jitters don't count as a drag. With a dead zone of 4, an offset of (2, 2) is about 2.8
    // away and ignored, while (3, 3) is about 4.2 and starts it. Once started, the drag goes on
    // even if the pointer comes back.
    if (std::hypot(q.x - s.start.x, q.y - s.start.y) < deadZone) return;
    s.started = true;
  }
  const double dx = q.x - s.start.x, dy = q.y - s.start.y;
  const bool snap = snapping_ && !command;
  const std::vector<Item> items = makeItems(live_);

  switch (s.mode) {
    case DragSession::Mode::marquee: {
      // The corner is the smaller coordinate on each axis, so dragging in any direction works:
      // from (50, 50) to (20, 80) gives a corner at (20, 50) and sides of 30.
      const StageRect m{std::min(s.start.x, q.x), std::min(s.start.y, q.y), std::fabs(dx), std::fabs(dy)};
      setMarquee(m);
      // The choice is rebuilt from the base selection at each step, so items drop out again when
      // the marquee shrinks away from them.
      std::set<Uuid> chosen = s.baseSelection;
      for (const auto& i : items) {
        if (!i.locked && !i.hidden && intersects(i.rect, m)) chosen.insert(i.id);
      }
      setSelection(chosen);
      if (!primary_ || !chosen.count(*primary_)) {
        std::optional<Uuid> top;
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
          if (chosen.count(it->id)) {
            top = it->id;
            break;
          }
        }
        setPrimary(top);
      }
      break;
    }
    case DragSession::Mode::move: moveStep(s, dx, dy, shift, snap, snapEnter, snapExit, items); break;
    case DragSession::Mode::resize: resizeStep(s, dx, dy, shift, option, snap, snapEnter, items); break;
  }

  // The steps worked on a copy, which must be stored so that the started flag and the sticky snap
  // state last until the next pointer event.
  session_ = s;
  if (!live_.empty() && stage_) {
    // The stage gets a preview of the layout with the live rectangles; the show is edited only on
    // release.
    if (auto edited = layout()) stage_->setEditPreview(apply(live_, *edited));
  }
}

void ShowDesigner::moveStep(DragSession& s, double dx, double dy, bool shift, bool snap, double enter, double exit,
                            const std::vector<Item>& items) {
  if (s.startRects.empty()) return;
  if (shift) {
    // Shift holds the move to the axis with the larger offset. When both are equal, the vertical
    // one wins.
    if (std::fabs(dy) < std::fabs(dx)) {
      dy = 0;
    } else {
      dx = 0;
    }
  }
  const StageEdit::Canvas c = canvas();
  std::vector<StageRect> starts;
  for (const auto& [id, r] : s.startRects) starts.push_back(r);
  // Offsets are always applied to the bounds at the start of the drag and not to the previous
  // step, so clamping and snapping errors can't add up.
  const StageRect b = StageEdit::bounds(starts);
  const StageRect r = StageEdit::clampMove(offset(b, dx, dy), c.whole());
  std::vector<StageRect> others;
  for (const auto& i : items) {
    if (!s.startRects.count(i.id) && !i.hidden) others.push_back(i.rect);
  }
  StageRect f = r;
  std::vector<StageEdit::Guide> guides;
  if (snap) {
    const auto targets = StageEdit::targets(c.size, c.safe, others);
    auto [snapped, found] = StageEdit::snapMove(r, targets, enter, exit, s.sticky);
    // Snapping can pull the group past the canvas edge, so the result is clamped once more.
    f = StageEdit::clampMove(snapped, c.whole());
    guides = std::move(found);
  } else {
    // Forgetting the held guides makes snapping begin afresh when it is switched on again
    // mid-drag.
    s.sticky = {};
  }
  setSmartGuides(std::move(guides));
  // One offset is taken from the final bounds and applied to each start rectangle, which keeps the
  // group's arrangement intact.
  const double ox = f.minX() - b.minX(), oy = f.minY() - b.minY();
  StageEdit::Rects moved;
  for (const auto& [id, start] : s.startRects) moved[id] = offset(start, ox, oy);
  setLive(std::move(moved));
  setDistances(StageEdit::distances(f, others, c.safe));
}

void ShowDesigner::resizeStep(DragSession& s, double dx, double dy, bool shift, bool option, bool snap, double enter,
                              const std::vector<Item>& items) {
  if (s.startRects.empty()) return;
  const Uuid id = s.startRects.begin()->first;
  const StageRect start = s.startRects.begin()->second;
  auto self = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
  // The aspect is kept if shift is held or the item itself demands it; shift can't release an
  // item's own lock.
  const bool keep = shift || (self != items.end() && self->aspectLock);
  const StageEdit::Canvas c = canvas();
  std::vector<StageRect> others;
  for (const auto& i : items) {
    if (i.id != id && !i.hidden) others.push_back(i.rect);
  }
  StageRect n;
  std::vector<StageEdit::Guide> guides;
  if (snap) {
    auto [snapped, found] = StageEdit::snapResize(start, s.handle, dx, dy, keep, option, c.whole(),
                                                  StageEdit::targets(c.size, c.safe, others), enter);
    n = snapped;
    guides = std::move(found);
  } else {
    n = StageEdit::resize(start, s.handle, dx, dy, keep, option, c.whole());
  }
  // Stored data may put an item anywhere; nothing non-finite reaches the layout.
  if (!finite(n)) n = StageEdit::clampMove({0, 0, 16, 16}, c.whole());
  setSmartGuides(std::move(guides));
  setLive({{id, n}});
  setDistances(StageEdit::distances(n, others, c.safe));
}

// Drops the temporary state of a gesture, including the stage preview. Callers must read the
// session and the live rectangles first.
void ShowDesigner::endGesture() {
  session_.reset();
  setLive({});
  setSmartGuides({});
  setDistances({});
  setMarquee(std::nullopt);
  if (stage_) stage_->setEditPreview(std::nullopt);
}

void ShowDesigner::pointerUp() {
  if (session_) {
    const DragSession s = *session_;
    if (!s.started) {
      if (s.deselectOnClick && s.clicked) {
        std::set<Uuid> rest = selection_;
        rest.erase(*s.clicked);
        setSelection(rest);
        // The deselected item can't stay primary, so another selected one takes over, or none if
        // the selection is now empty.
        if (primary_ == s.clicked) setPrimary(rest.empty() ? std::nullopt : std::optional<Uuid>(*rest.begin()));
      }
    } else if (s.mode != DragSession::Mode::marquee && !live_.empty()) {
      bool changed = false;
      // A drag that ends where it began makes no edit, because each live rectangle is compared
      // with its start.
      for (const auto& [id, r] : live_) {
        auto it = s.startRects.find(id);
        if (it == s.startRects.end() || !(it->second == r)) changed = true;
      }
      if (changed) {
        // The rectangles are copied so that a change to the live state during the edit can't alter
        // what is being committed.
        const StageEdit::Rects rects = live_;
        std::string action = "Resize";
        if (s.mode == DragSession::Mode::move) {
          action = s.startRects.size() == 1 ? "Move" : "Move " + std::to_string(s.startRects.size()) + " Elements";
        }
        commit(rects, action);
      }
    }
  }
  endGesture();
}

bool ShowDesigner::cancelDrag() {
  if (!session_ || !session_->started) return false;
  // Ending the gesture resets the session, so the base selection has to be saved beforehand. A
  // press that hasn't become a drag returns false above and is left as it is.
  const DragSession s = *session_;
  endGesture();
  if (s.mode == DragSession::Mode::marquee) setSelection(s.baseSelection);
  return true;
}

void ShowDesigner::commit(const StageEdit::Rects& rects, const std::string& action) {
  editLayout(action, [&](StageLayout& l) {
    l = apply(rects, l);
    // Changing a rectangle marks a layout made from a template as customized; layouts without a
    // template have nothing to differ from.
    if (l.templateKey) l.customized = true;
  });
}

void ShowDesigner::setRect(const Uuid& id, StageRect r) {
  // A negative size is turned round without moving the area covered: x 100 with width -40 becomes
  // x 60 with width 40.
  if (r.width < 0) {
    r.x += r.width;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.y += r.height;
    r.height = -r.height;
  }
  const StageEdit::Canvas c = canvas();
  // Sides are at least 16 and at most the canvas side: on a 1920 wide canvas, 5 becomes 16, 5000
  // becomes 1920 and a non-finite width becomes 16. The limit is applied last, so it wins on a
  // canvas smaller than 16.
  auto side = [](double v, double limit) { return std::min(std::isfinite(v) && v > 16 ? v : 16.0, limit); };
  StageRect placed{std::isfinite(r.x) ? r.x : 0, std::isfinite(r.y) ? r.y : 0, side(r.width, c.size.width),
                   side(r.height, c.size.height)};
  // The position is clamped after the size is settled, since how far an item may move depends on
  // its size.
  commit({{id, StageEdit::clampMove(placed, c.whole())}}, "Set Position");
}

}  // namespace qv
