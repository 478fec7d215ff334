/*
 * Turns pointer movements on the designer's canvas into new rectangles and turns those back into a
 * stored layout. A gesture starts from the rectangles that items() resolves, collects snap lines
 * with targets(), runs through snapMove() or snapResize(), and is written back by apply().
 * Rectangles stay in canvas pixels throughout; only apply() converts them to the normalized frames
 * a layout holds. Nothing here keeps state between calls except the sticky pair owned by the
 * caller, which has to be passed again on the next move event for a snap to hold. The viewport
 * functions use the same pan and scale convention, so they have to change together.
 */
#include "Stage/StageEdit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qv::StageEdit {

namespace {

// Shortest side, in canvas pixels, that a resize aims for. It also floors the design canvas, which
// keeps its sides above zero for later divisions.
constexpr double minimumSide = 16;

StageRect unite(const StageRect& a, const StageRect& b) {
  double minX = std::min(a.minX(), b.minX()), minY = std::min(a.minY(), b.minY());
  double maxX = std::max(a.maxX(), b.maxX()), maxY = std::max(a.maxY(), b.maxY());
  return {minX, minY, maxX - minX, maxY - minY};
}

std::vector<double> positions(const std::vector<TargetLine>& lines) {
  std::vector<double> out;
  out.reserve(lines.size());
  for (const auto& l : lines) out.push_back(l.at);
  return out;
}

// Adds a guide for each line lying within half a pixel of a position, long enough to span both the
// line's rectangle and the edited one. Guides that practically coincide are merged by widening. A
// line at 100 covering 0 to 50, met by a rectangle covering 200 to 300, gives a guide from 0 to
// 300; another line at 100.3 covering 400 to 500 stretches it to 500 and leaves it at 100.
void addGuides(std::vector<Guide>& out, Guide::Axis axis, const std::vector<double>& ps,
               const std::vector<TargetLine>& lines, double lower, double upper) {
  for (double p : ps) {
    for (const auto& t : lines) {
      if (!(std::fabs(t.at - p) < 0.5)) continue;
      double from = std::min(t.lower, lower), to = std::max(t.upper, upper);
      auto same = std::find_if(out.begin(), out.end(),
                               [&](const Guide& g) { return g.axis == axis && std::fabs(g.at - t.at) < 0.5; });
      if (same != out.end()) {
        same->from = std::min(same->from, from);
        same->to = std::max(same->to, to);
      } else {
        out.push_back(Guide{axis, t.at, from, to});
      }
    }
  }
}

// One axis of snapMove: the offset to apply, updating the sticky entry.
double snapAxis(const std::array<double, 3>& features, const std::vector<TargetLine>& lines, double enter, double exit,
                std::optional<Sticky>& sticky) {
  // A held line is tested before the search, so it wins even over a nearer one until the feature
  // leaves the exit distance. With enter 6 and exit 10, an edge at 108 held by a line at 100 still
  // returns -8, although 8 would be too far to catch it anew. An exit above enter is what stops
  // flicker at the border.
  if (sticky) {
    double f = features[static_cast<std::size_t>(std::clamp(sticky->feature, 0, 2))];
    if (std::fabs(f - sticky->line) <= exit) return sticky->line - f;
  }
  std::optional<Sticky> winner;
  double winnerDistance = 0;
  for (int feature = 0; feature < 3; ++feature) {
    double f = features[static_cast<std::size_t>(feature)];
    for (const auto& line : lines) {
      double d = std::fabs(line.at - f);
      if (d > enter) continue;
      // The strict comparison keeps the first candidate on a tie: minimum edge before centre
      // before maximum edge, then the order of the lines.
      if (!winner || d < winnerDistance) {
        winner = Sticky{line.at, feature};
        winnerDistance = d;
      }
    }
  }
  // Stored even when nothing was found, which releases the old line once it is out of reach.
  sticky = winner;
  if (!winner) return 0;
  return winner->line - features[static_cast<std::size_t>(winner->feature)];
}

}  // namespace

std::string_view displayName(Align align) {
  // Indexed by the enum's value, so the entries have to stay in the order of Align; symbolName()
  // relies on the same order.
  constexpr std::array<std::string_view, 6> names{"Align left edges",      "Align horizontal centres",
                                                  "Align right edges",     "Align top edges",
                                                  "Align vertical centres", "Align bottom edges"};
  return names[static_cast<std::size_t>(align)];
}

std::string_view symbolName(Align align) {
  constexpr std::array<std::string_view, 6> names{"align.horizontal.left",  "align.horizontal.center",
                                                  "align.horizontal.right", "align.vertical.top",
                                                  "align.vertical.center",  "align.vertical.bottom"};
  return names[static_cast<std::size_t>(align)];
}

// Tells which edges a handle drags; a corner drags two. The move handle yields no edge, so
// resize() and snapResize() deal with it before they use these flags.
Moves moves(StageGeometry::Handle handle) {
  using H = StageGeometry::Handle;
  switch (handle) {
    case H::topLeft: return {true, false, true, false};
    case H::top: return {false, false, true, false};
    case H::topRight: return {false, true, true, false};
    case H::right: return {false, true, false, false};
    case H::bottomRight: return {false, true, false, true};
    case H::bottom: return {false, false, false, true};
    case H::bottomLeft: return {true, false, false, true};
    case H::left: return {true, false, false, false};
    case H::move: return {};
  }
  return {};
}

std::optional<double> best(const std::vector<double>& ps, const std::vector<double>& lines, double threshold) {
  std::optional<double> winner;
  for (double p : ps) {
    for (double line : lines) {
      double d = line - p;
      if (std::fabs(d) > threshold) continue;
      if (!winner || std::fabs(d) < std::fabs(*winner)) winner = d;
    }
  }
  return winner;
}

StageRect bounds(const std::vector<StageRect>& rects) {
  if (rects.empty()) return {};
  StageRect u = rects.front();
  for (std::size_t i = 1; i < rects.size(); ++i) u = unite(u, rects[i]);
  return u;
}

// Moves without resizing. The upper limit is never below the bounds' minimum, so a rectangle
// larger than the bounds rests on their minimum edge. In bounds 0 to 100, a width of 30 at x 90
// moves to 70, while a width of 150 ends at 0.
StageRect clampMove(const StageRect& r, const StageRect& b) {
  double x = std::min(std::max(b.minX(), b.maxX() - r.width), std::max(r.minX(), b.minX()));
  double y = std::min(std::max(b.minY(), b.maxY() - r.height), std::max(r.minY(), b.minY()));
  return {x, y, r.width, r.height};
}

// Each rectangle contributes its two edges and its centre on both axes. The canvas goes first and
// the safe area second, and since ties keep the first line, they win over other elements at the
// same distance.
Targets targets(StageSize canvas, const StageRect& safe, const std::vector<StageRect>& others) {
  Targets t;
  t.x.reserve(3 * (2 + others.size()));
  t.y.reserve(3 * (2 + others.size()));
  auto add = [&](const StageRect& r) {
    for (double at : {r.minX(), r.midX(), r.maxX()}) t.x.push_back({at, r.minY(), r.maxY()});
    for (double at : {r.minY(), r.midY(), r.maxY()}) t.y.push_back({at, r.minX(), r.maxX()});
  };
  add({0, 0, canvas.width, canvas.height});
  add(safe);
  for (const auto& r : others) add(r);
  return t;
}

std::vector<Guide> guides(const StageRect& r, const std::vector<double>& xs, const std::vector<double>& ys,
                          const Targets& t) {
  std::vector<Guide> out;
  addGuides(out, Guide::Axis::x, xs, t.x, r.minY(), r.maxY());
  addGuides(out, Guide::Axis::y, ys, t.y, r.minX(), r.maxX());
  return out;
}

// The axes snap independently, each with its own sticky entry. Guides are worked out from the
// moved rectangle, so they also show lines that happen to match without having caused the snap.
std::pair<StageRect, std::vector<Guide>> snapMove(const StageRect& r, const Targets& t, double enter, double exit,
                                                   StickyPair& sticky) {
  double ox = snapAxis({r.minX(), r.midX(), r.maxX()}, t.x, enter, exit, sticky.x);
  double oy = snapAxis({r.minY(), r.midY(), r.maxY()}, t.y, enter, exit, sticky.y);
  StageRect moved{r.x + ox, r.y + oy, r.width, r.height};
  return {moved, guides(moved, {moved.minX(), moved.midX(), moved.maxX()}, {moved.minY(), moved.midY(), moved.maxY()},
                        t)};
}

// Measures the gap on each side to the nearest neighbour that overlaps on the other axis, or to
// the safe rectangle where there is none. Neighbours that merely share an edge on that other axis
// do not count as overlapping. The half-pixel allowance still accepts a neighbour that touches or
// barely intrudes.
std::vector<Distance> distances(const StageRect& r, const std::vector<StageRect>& others, const StageRect& safe) {
  std::vector<Distance> out;
  auto overlapsV = [&](const StageRect& o) { return o.minY() < r.maxY() && o.maxY() > r.minY(); };
  auto overlapsH = [&](const StageRect& o) { return o.minX() < r.maxX() && o.maxX() > r.minX(); };
  // Picks the neighbour whose key is best (strictly), the first on a tie.
  auto pick = [&](auto&& candidate, auto&& better) -> const StageRect* {
    const StageRect* found = nullptr;
    for (const auto& o : others) {
      if (!candidate(o)) continue;
      if (!found || better(o, *found)) found = &o;
    }
    return found;
  };
  // Puts the marker in the middle of the shared stretch, so it touches both rectangles: a
  // neighbour covering 0 to 60 and a rectangle covering 40 to 100 give 50. Without a neighbour the
  // rectangle's own middle is used.
  auto midY = [&](const StageRect* n) {
    return n ? (std::max(n->minY(), r.minY()) + std::min(n->maxY(), r.maxY())) / 2 : r.midY();
  };
  auto midX = [&](const StageRect* n) {
    return n ? (std::max(n->minX(), r.minX()) + std::min(n->maxX(), r.maxX())) / 2 : r.midX();
  };

  const StageRect* left = pick([&](const StageRect& o) { return overlapsV(o) && o.maxX() <= r.minX() + 0.5; },
                               [](const StageRect& a, const StageRect& b) { return a.maxX() > b.maxX(); });
  double edge = left ? left->maxX() : safe.minX();
  // Gaps of half a pixel or less produce no marker, which also drops negative ones when the
  // rectangle reaches past the safe edge.
  if (r.minX() - edge > 0.5) out.push_back({{edge, midY(left)}, {r.minX(), midY(left)}, r.minX() - edge});

  const StageRect* right = pick([&](const StageRect& o) { return overlapsV(o) && o.minX() >= r.maxX() - 0.5; },
                                [](const StageRect& a, const StageRect& b) { return a.minX() < b.minX(); });
  edge = right ? right->minX() : safe.maxX();
  if (edge - r.maxX() > 0.5) out.push_back({{r.maxX(), midY(right)}, {edge, midY(right)}, edge - r.maxX()});

  const StageRect* top = pick([&](const StageRect& o) { return overlapsH(o) && o.maxY() <= r.minY() + 0.5; },
                              [](const StageRect& a, const StageRect& b) { return a.maxY() > b.maxY(); });
  edge = top ? top->maxY() : safe.minY();
  if (r.minY() - edge > 0.5) out.push_back({{midX(top), edge}, {midX(top), r.minY()}, r.minY() - edge});

  const StageRect* bottom = pick([&](const StageRect& o) { return overlapsH(o) && o.minY() >= r.maxY() - 0.5; },
                                 [](const StageRect& a, const StageRect& b) { return a.minY() < b.minY(); });
  edge = bottom ? bottom->minY() : safe.maxY();
  if (edge - r.maxY() > 0.5) out.push_back({{midX(bottom), r.maxY()}, {midX(bottom), edge}, edge - r.maxY()});
  return out;
}

StageRect resize(const StageRect& start, StageGeometry::Handle handle, double dx, double dy, bool keepAspect,
                 bool fromCenter, const StageRect& b, std::optional<Lead> lead) {
  using H = StageGeometry::Handle;
  if (handle == H::move) return {start.x + dx, start.y + dy, start.width, start.height};
  const Moves m = moves(handle);
  // From the centre, the opposite edge mirrors the dragged one, so each pixel of drag adds two: a
  // width of 100 dragged right by 10 becomes 120.
  const double twice = fromCenter ? 2 : 1;
  double width = start.width + (m.right ? twice * dx : 0) - (m.left ? twice * dx : 0);
  double height = start.height + (m.bottom ? twice * dy : 0) - (m.top ? twice * dy : 0);
  // Dragging an edge past the opposite one stops at the floor instead of flipping the rectangle.
  if (width <= minimumSide) width = minimumSide;
  if (height <= minimumSide) height = minimumSide;

  // A start without size has no ratio to keep.
  const bool aspect = keepAspect && start.width > 0 && start.height > 0;
  const double ratio = aspect ? start.width / start.height : 1;
  if (aspect) {
    const bool corner = (m.left || m.right) && (m.top || m.bottom);
    // A lead comes from snapResize() and names the side that was snapped. The other side has to
    // follow it, or the ratio step would pull the edge off its line again.
    if (lead == Lead::width) {
      height = width / ratio;
    } else if (lead == Lead::height) {
      width = height * ratio;
    } else if (corner) {
      // On a corner the side with the larger relative change leads. A 200 by 100 start dragged by
      // 20 and 20 grows 10% in width and 20% in height, so the height of 120 leads and the width
      // becomes 240.
      if (std::fabs(width / start.width - 1) >= std::fabs(height / start.height - 1)) {
        height = width / ratio;
      } else {
        width = height * ratio;
      }
    } else if (m.left || m.right) {
      height = width / ratio;
    } else {
      width = height * ratio;
    }
    // Raises both sides together so that the floor keeps the ratio. At ratio 2, a size of 20 by 10
    // becomes 32 by 16; at ratio 0.5, height 16 would leave width 8, so it becomes 16 by 32.
    if (height < minimumSide) {
      width = minimumSide * ratio;
      height = minimumSide;
      if (width < minimumSide) {
        width = minimumSide;
        height = minimumSide / ratio;
      }
    } else if (width < minimumSide) {
      width = minimumSide;
      height = minimumSide / ratio;
    }
  }

  double cx = 0, cy = 0;
  if (fromCenter) {
    cx = start.midX();
    cy = start.midY();
  } else {
    // The edge opposite the dragged one stays put. An axis with no dragged edge keeps its centre,
    // so with a kept ratio a side handle grows the other dimension evenly both ways.
    cx = m.left ? start.maxX() - width / 2 : (m.right ? start.minX() + width / 2 : start.midX());
    cy = m.top ? start.maxY() - height / 2 : (m.bottom ? start.minY() + height / 2 : start.midY());
  }
  StageRect r{cx - width / 2, cy - height / 2, width, height};

  if (aspect) {
    double s = 1;
    if (r.minX() < b.minX()) s = std::min(s, (cx - b.minX()) / std::max(cx - r.minX(), 0.001));
    if (r.maxX() > b.maxX()) s = std::min(s, (b.maxX() - cx) / std::max(r.maxX() - cx, 0.001));
    if (r.minY() < b.minY()) s = std::min(s, (cy - b.minY()) / std::max(cy - r.minY(), 0.001));
    if (r.maxY() > b.maxY()) s = std::min(s, (b.maxY() - cy) / std::max(r.maxY() - cy, 0.001));
    if (s < 1) {
      width = std::max(width * s, minimumSide);
      height = std::max(height * s, minimumSide);
      r = {cx - width / 2, cy - height / 2, width, height};
    }
    // The 16-pixel floor near an edge, or a start outside the bounds, can still leave them:
    // bring the rectangle inside as an exact placement would.
    if (r.minX() < b.minX() || r.maxX() > b.maxX() || r.minY() < b.minY() || r.maxY() > b.maxY() ||
        !std::isfinite(r.x) || !std::isfinite(r.y)) {
      // clampMove() changes only the position, so an oversized rectangle is cut to the bounds
      // first. The sides are cut separately, and here fitting inside takes priority over the
      // ratio.
      r.width = std::min(r.width, std::max(b.width, minimumSide));
      r.height = std::min(r.height, std::max(b.height, minimumSide));
      if (!std::isfinite(r.x)) r.x = b.minX();
      if (!std::isfinite(r.y)) r.y = b.minY();
      r = clampMove(r, b);
    }
    return r;
  }

  // Without a ratio, the result is clipped rather than moved, so the opposite edge holds still: 0
  // to 100 dragged right by 300 in bounds ending at 200 gives 0 to 200.
  double minX = std::max(r.minX(), b.minX()), maxX = std::min(r.maxX(), b.maxX());
  double minY = std::max(r.minY(), b.minY()), maxY = std::min(r.maxY(), b.maxY());
  // Written as a negation so that NaN edges, for which each comparison is false, take this branch
  // too.
  if (!(maxX >= minX && maxY >= minY)) {
    // Outside the bounds altogether (the start already was): the start's size, brought inside
    // as an exact placement would be.
    auto side = [](double v, double limit) {
      return std::min(std::isfinite(v) && v > minimumSide ? v : minimumSide, std::max(limit, minimumSide));
    };
    StageRect kept{std::isfinite(start.x) ? start.x : b.minX(), std::isfinite(start.y) ? start.y : b.minY(),
                   side(start.width, b.width), side(start.height, b.height)};
    return clampMove(kept, b);
  }
  r = {minX, minY, maxX - minX, maxY - minY};
  // Clipping can leave less than the floor. The side is widened again, and under a left handle the
  // origin is pulled back so that the widened rectangle does not pass the bounds' right edge.
  // Height and the top handle work alike.
  if (r.width < minimumSide) {
    r.width = minimumSide;
    if (m.left) r.x = std::min(r.x, b.maxX() - minimumSide);
  }
  if (r.height < minimumSide) {
    r.height = minimumSide;
    if (m.top) r.y = std::min(r.y, b.maxY() - minimumSide);
  }
  return r;
}

std::pair<StageRect, std::vector<Guide>> snapResize(const StageRect& start, StageGeometry::Handle handle, double dx,
                                                     double dy, bool keepAspect, bool fromCenter, const StageRect& b,
                                                     const Targets& t, double threshold) {
  // This first pass only finds where the dragged edges land. The snap offsets are then added to
  // the drag and the second pass starts over from the original rectangle, so floors, ratio and
  // bounds apply to the snapped result as well.
  StageRect r = resize(start, handle, dx, dy, keepAspect, fromCenter, b);
  if (handle == StageGeometry::Handle::move) return {r, {}};
  const Moves m = moves(handle);
  std::optional<double> sx, sy;
  // Only dragged edges look for a line; the centre and the fixed edges must not pull on the drag.
  if (m.left || m.right) sx = best({m.left ? r.minX() : r.maxX()}, positions(t.x), threshold);
  if (m.top || m.bottom) sy = best({m.top ? r.minY() : r.maxY()}, positions(t.y), threshold);
  std::optional<Lead> lead;
  if (keepAspect) {
    // With a kept ratio only one axis can be matched, since the other side follows from it. The
    // smaller offset wins, width on a tie: 3 across and -5 down adds 3 to dx and lets the width
    // lead.
    if (sx && (!sy || std::fabs(*sx) <= std::fabs(*sy))) {
      dx += *sx;
      lead = Lead::width;
    } else if (sy) {
      dy += *sy;
      lead = Lead::height;
    } else {
      return {r, {}};
    }
  } else {
    if (!sx && !sy) return {r, {}};
    if (sx) dx += *sx;
    if (sy) dy += *sy;
  }
  StageRect r2 = resize(start, handle, dx, dy, keepAspect, fromCenter, b, lead);
  std::vector<double> xs, ys;
  if (m.left) xs.push_back(r2.minX());
  if (m.right) xs.push_back(r2.maxX());
  if (m.top) ys.push_back(r2.minY());
  if (m.bottom) ys.push_back(r2.maxY());
  // Guides are taken from the final rectangle, so a snap that the bounds or the floor prevented
  // shows none.
  return {r2, guides(r2, xs, ys, t)};
}

std::vector<StageRect> align(const std::vector<StageRect>& rects, Align a, const StageRect& to) {
  std::vector<StageRect> out = rects;
  for (auto& r : out) {
    switch (a) {
      case Align::left: r.x = to.minX(); break;
      case Align::hCenter: r.x = to.midX() - r.width / 2; break;
      case Align::right: r.x = to.maxX() - r.width; break;
      case Align::top: r.y = to.minY(); break;
      case Align::vCenter: r.y = to.midY() - r.height / 2; break;
      case Align::bottom: r.y = to.maxY() - r.height; break;
    }
  }
  return out;
}

std::vector<StageRect> distribute(const std::vector<StageRect>& rects, Axis axis) {
  // The outer two stay in place, so there is nothing to spread with fewer than three.
  if (rects.size() < 3) return rects;
  const bool h = axis == Axis::horizontal;
  auto minOf = [&](const StageRect& r) { return h ? r.minX() : r.minY(); };
  auto sizeOf = [&](const StageRect& r) { return h ? r.width : r.height; };
  std::vector<std::size_t> order(rects.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts indices instead of rectangles, so the result keeps the caller's order. Rectangles
  // starting at the same position keep their given order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return minOf(rects[a]) < minOf(rects[b]); });
  const StageRect& first = rects[order.front()];
  const StageRect& last = rects[order.back()];
  double total = 0;
  for (const auto& r : rects) total += sizeOf(r);
  double span = (h ? last.maxX() : last.maxY()) - minOf(first);
  // Equalizes the gaps, not the centres. Widths 20, 30 and 10 at 0, 25 and 90 span 100 and fill
  // 60, so the gap is 20 and the middle one moves to 40. When the sizes exceed the span the gap is
  // negative and the overlaps come out equal.
  double gap = (span - total) / static_cast<double>(rects.size() - 1);
  std::vector<StageRect> out = rects;
  double p = minOf(first);
  for (std::size_t index : order) {
    (h ? out[index].x : out[index].y) = p;
    p += sizeOf(out[index]) + gap;
  }
  return out;
}

// ---- the designer's canvas -------------------------------------------------------------------

const Uuid& tallyID() {
  // items() hands this id out and apply() recognizes the overlay by it, so it must differ from
  // lowerThirdID() and from the ids of zones. The parse result is dereferenced unchecked, so the
  // literal has to stay a valid UUID.
  static const Uuid id = *Uuid::parse("7A11E000-0000-4000-8000-000000000001");
  return id;
}

const Uuid& lowerThirdID() {
  static const Uuid id = *Uuid::parse("7A11E000-0000-4000-8000-000000000002");
  return id;
}

Canvas canvas(const StageOutputConfig& target) {
  Canvas c;
  c.size = {std::max<double>(static_cast<double>(target.width), minimumSide),
            std::max<double>(static_cast<double>(target.height), minimumSide)};
  c.safeArea = target.safeArea;
  // Taken from the floored size, so that the safe rectangle belongs to the canvas actually used.
  c.safe = StageGeometry::safeRect(c.size, target.safeArea);
  return c;
}

std::string_view label(StageElement element) { return displayName(element); }

std::string_view label(const Item& item) {
  switch (item.kind) {
    case Item::Kind::tally: return "LIVE tally";
    case Item::Kind::lowerThird: return "Lower third";
    case Item::Kind::zone: break;
  }
  return label(item.element);
}

std::string_view icon(const Item& item) {
  // Indexed by the element's value, so the entries must follow the order of StageElement; a new
  // element needs one here as well.
  constexpr std::array<std::string_view, 9> icons{"rectangle.on.rectangle",
                                                  "captions.bubble",
                                                  "text.bubble",
                                                  "sidebar.right",
                                                  "qrcode",
                                                  "chart.bar",
                                                  "rectangle.bottomthird.inset.filled",
                                                  "timer",
                                                  "video"};
  switch (item.kind) {
    case Item::Kind::tally: return "dot.radiowaves.left.and.right";
    case Item::Kind::lowerThird: return "person.text.rectangle";
    case Item::Kind::zone: break;
  }
  return icons[static_cast<std::size_t>(item.element)];
}

namespace {

// Scale of overlay measures relative to a canvas 1080 high: 2160 gives 2. Heights under 216 and
// non-finite ones use 0.2, so the overlay keeps a usable size.
double unitOf(double height) { return std::isfinite(height) ? std::max(height / 1080, 0.2) : 0.2; }

std::optional<StageRect> liveRect(const Rects& live, const Uuid& id) {
  auto it = live.find(id);
  if (it == live.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// At height 1080 with captions starting at 900, the box is 132 high and leaves 18 below it, so its
// top is at 750. The width is capped at half the safe width for narrow canvases.
StageRect defaultLowerThird(StageSize canvas, const StageRect& safe, std::optional<double> captionTop) {
  const double s = unitOf(canvas.height);
  const double h = 132 * s;
  const double bottom = captionTop.value_or(safe.maxY());
  return {safe.minX() + 6 * s, bottom - 18 * s - h, std::min(820 * s, safe.width * 0.5), h};
}

std::vector<Item> items(const StageLayout& layout, const StageOverlays& overlays, const Canvas& c, const Rects& live) {
  std::vector<Item> out;
  const std::vector<StageZone> ordered = layout.ordered();
  out.reserve(ordered.size() + 2);
  for (const auto& z : ordered) {
    Item item;
    item.id = z.id;
    item.kind = Item::Kind::zone;
    item.element = z.element;
    // A live rectangle wins so that an element follows a running gesture before anything is
    // written to the layout.
    item.rect = liveRect(live, z.id).value_or(StageGeometry::rect(z, c.size, c.safeArea));
    item.bleed = z.bleed;
    item.locked = z.locked;
    item.hidden = z.hidden;
    item.aspectLock = z.aspectLock;
    item.visible = z.visible;
    out.push_back(item);
  }
  if (overlays.lowerThird) {
    Item item;
    item.id = lowerThirdID();
    item.kind = Item::Kind::lowerThird;
    // Sources in order of priority: the live rectangle, the stored placement, then the computed
    // default.
    if (auto r = liveRect(live, item.id)) {
      item.rect = *r;
    } else if (layout.lowerThird) {
      item.rect = StageGeometry::place(layout.lowerThird->frame, c.safe);
    } else {
      // Finds the smallest top among the captions zones on show; hidden or invisible ones must not
      // push the lower third up.
      std::optional<double> top;
      for (const auto& z : layout.zones) {
        if (z.element != StageElement::captions || !z.visible || z.hidden) continue;
        const double y = StageGeometry::rect(z, c.size, c.safeArea).minY();
        if (!top || y < *top) top = y;
      }
      item.rect = defaultLowerThird(c.size, c.safe, top);
    }
    if (layout.lowerThird) {
      item.locked = layout.lowerThird->locked;
      item.hidden = layout.lowerThird->hidden;
    }
    out.push_back(item);
  }
  if (overlays.liveTally) {
    Item item;
    item.id = tallyID();
    item.kind = Item::Kind::tally;
    item.rect = liveRect(live, item.id).value_or(StageGeometry::tallyRect(layout, c.size, c.safeArea));
    if (layout.tally) {
      item.locked = layout.tally->locked;
      item.hidden = layout.tally->hidden;
    }
    // Set whatever the layout says, as a placement contributes only its locked and hidden flags
    // here.
    item.aspectLock = true;
    out.push_back(item);
  }
  return out;
}

StageLayout apply(const Rects& rects, const StageLayout& layout, const Canvas& c) {
  StageLayout out = layout;
  // Overlay frames are stored relative to the safe rectangle, matching how items() places the
  // lower third. Locked and hidden flags of an existing placement survive, because only the frame
  // is replaced.
  auto place = [&](std::optional<StageOverlayPlacement>& placement, const StageRect& r) {
    if (!placement) placement = StageOverlayPlacement{};
    placement->frame = StageGeometry::normalized(r, c.safe);
  };
  for (const auto& [id, r] : rects) {
    if (id == tallyID()) {
      place(out.tally, r);
    } else if (id == lowerThirdID()) {
      place(out.lowerThird, r);
    } else {
      auto zone = std::find_if(out.zones.begin(), out.zones.end(), [&](const StageZone& z) { return z.id == id; });
      if (zone == out.zones.end()) continue;
      // A zone is normalized against its own reference rectangle, which can differ from zone to
      // zone, so the safe rectangle cannot be used for all of them.
      zone->frame = StageGeometry::normalized(r, StageGeometry::referenceRect(*zone, c.size, c.safeArea));
    }
  }
  return out;
}

Viewport viewport(StageSize view, StageSize canvas, const ZoomState& state) {
  double scale = 0;
  // An explicit zoom overrides both fill and fit. Filling takes the larger ratio, so the canvas
  // covers the view and may be cropped, and it ignores the margin.
  if (state.zoom) {
    scale = *state.zoom;
  } else if (state.fill) {
    scale = std::max(view.width / canvas.width, view.height / canvas.height);
  } else {
    // Fitting takes the smaller ratio: a 1008 by 588 view with margin 48 shows a 1920 by 1080
    // canvas at 0.5, with its origin at 24, 24. The floor keeps the scale positive when the view
    // is smaller than the margin.
    scale = std::max(std::min((view.width - state.margin) / canvas.width, (view.height - state.margin) / canvas.height),
                     0.01);
  }
  return {scale,
          {(view.width - scale * canvas.width) * 0.5 + state.pan.x, (view.height - scale * canvas.height) * 0.5 + state.pan.y}};
}

ZoomState setZoom(const ZoomState& state, double factor, double lastScale) {
  ZoomState out = state;
  const double current = state.zoom.value_or(lastScale);
  // While fitted, the limit drops so that the first explicit zoom does not jump: fitted at 0.1, a
  // factor of 0.12 is taken as it is, whereas from an explicit zoom it would become 0.25.
  const double lower = state.zoom ? 0.25 : std::min({0.25, lastScale, factor});
  const double zoom = std::min(std::max(factor, lower), 4.0);
  // A NaN factor passes through the limits, so the state is returned unchanged.
  if (!std::isfinite(zoom)) return out;
  const double k = zoom / std::max(current, 0.001);
  // viewport() adds the pan in view pixels, so it has to grow with the scale to keep the same
  // canvas point in the middle: going from 1 to 2 turns a pan of 30 into 60.
  out.pan = {state.pan.x * k, state.pan.y * k};
  out.zoom = zoom;
  return out;
}

std::vector<Uuid> reorder(std::vector<Uuid> ids, const std::set<Uuid>& selected, Order order) {
  auto on = [&](const Uuid& id) { return selected.count(id) > 0; };
  const std::size_t n = ids.size();
  switch (order) {
    case Order::forward:
      // Runs from the end down so that a selected run moves as a block and each id takes one step
      // at most. With a and b selected, a b c becomes a c b and then c a b. Lists shorter than two
      // skip the loop.
      for (std::size_t i = n >= 2 ? n - 1 : 0; i-- > 0;) {
        if (on(ids[i]) && !on(ids[i + 1])) std::swap(ids[i], ids[i + 1]);
      }
      break;
    case Order::backward:
      // Runs upwards for the same reason, mirrored. A selected id already at the start stays there
      // and holds back the selected ones directly behind it.
      for (std::size_t i = 1; i < n; ++i) {
        if (on(ids[i]) && !on(ids[i - 1])) std::swap(ids[i - 1], ids[i]);
      }
      break;
    case Order::front:
      // The end of the list is drawn on top, so unselected ids go first. The partition must be
      // stable, or both groups could lose their inner order.
      std::stable_partition(ids.begin(), ids.end(), [&](const Uuid& id) { return !on(id); });
      break;
    case Order::back:
      std::stable_partition(ids.begin(), ids.end(), on);
      break;
  }
  return ids;
}

}  // namespace qv::StageEdit
