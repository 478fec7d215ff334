/*
 * Draws the stage layout being edited, with its outlines, handles and guides, and turns mouse,
 * wheel, pinch and key input into calls on the ShowDesigner. Designer signals lead to one queued
 * flush, which describes the view as a Picture, compares it with the last one scheduled and asks
 * Qt to repaint the parts that differ. The paint event describes the view again, paints what is
 * exposed and schedules whatever else has changed since. Input goes the other way: view positions
 * become canvas pixels, the designer changes its state, and its signals bring the repaint. An
 * event filter on the application gives the focused canvas its keys before menu shortcuts take
 * them.
 */
#include "Stage/StageEditorView/StageEditorCanvas.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUndoStack>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <set>

#include "Stage/StageCanvas.h"
#include "Stage/StageController.h"
#include "Stage/StageEditorView/EditorTexts.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"

namespace qv {

namespace {

using style::atAlpha;

// Every canvas of the process, for the key routing.
std::set<StageEditorCanvas*>& canvases() {
  // Built on first use, so no canvas can come before it. The set holds plain pointers and owns
  // nothing: the constructor inserts and the destructor erases, which keeps a deleted canvas from
  // being asked about keys.
  static std::set<StageEditorCanvas*> all;
  return all;
}

// Shared by the smart guides and the gap markers, so both stand apart from the accent colour of
// the selection.
const QColor kGuide = QColor::fromRgbF(1.0f, 0.18f, 0.62f);

bool ctrlHeld(Qt::KeyboardModifiers m) { return m & Qt::ControlModifier; }

// Keys that act on a selection without Ctrl. Being listed here is not enough to take a key:
// claims() also wants focus and a selection that is not empty.
bool claimedKey(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Escape: return true;
    default: return false;
  }
}

// The keys a Ctrl chord of the canvas uses.
bool chordKey(int key) {
  // Keep this list in step with the Ctrl branch of handleKey(): a chord handled there but not
  // listed here can be taken by a menu shortcut before the canvas sees it.
  switch (key) {
    case Qt::Key_Z:
    case Qt::Key_A:
    case Qt::Key_D:
    case Qt::Key_Equal:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
    case Qt::Key_0:
    case Qt::Key_1:
    case Qt::Key_BracketRight:
    case Qt::Key_BracketLeft:
    case Qt::Key_L: return true;
    default: return false;
  }
}

// Canvas pixels to view points; px() is the inverse for single points. With origin (20, 10) and
// scale 0.5, the rect (100, 40, 200, 80) becomes (70, 30, 100, 40).
QRectF viewRect(const StageRect& r, const StageEdit::Viewport& v) {
  return QRectF(v.origin.x + v.scale * r.x, v.origin.y + v.scale * r.y, v.scale * r.width, v.scale * r.height);
}

// The dash lengths are given in view points. At width 2 the pattern {4, 3} is handed to Qt as {2,
// 1.5}, which draws 4 on and 3 off again. The width must not be zero, because it divides.
QPen dashed(const QColor& c, double width, QList<qreal> dash) {
  QPen pen(c, width);
  // Qt's dash pattern is in units of the pen width.
  for (auto& d : dash) d /= width;
  pen.setDashPattern(dash);
  return pen;
}

// The handle points of a rectangle in the order the handles are drawn.
std::array<QPointF, 8> handlePoints(const QRectF& r) {
  // Clockwise from the top left, corners and edge centres in turn.
  return {QPointF(r.left(), r.top()),      QPointF(r.center().x(), r.top()),    QPointF(r.right(), r.top()),
          QPointF(r.right(), r.center().y()), QPointF(r.right(), r.bottom()),   QPointF(r.center().x(), r.bottom()),
          QPointF(r.left(), r.bottom()),    QPointF(r.left(), r.center().y())};
}

// The box of a pill of text centred on `centre`, or with its top left at `topLeft`.
QRectF pillBox(const QString& text, const QFont& font, double padW, double padH,
               std::optional<QPointF> centre, std::optional<QPointF> topLeft, QSizeF within) {
  // The text is measured from the origin, and just the size of the result is used. padW and padH
  // are totals for both sides, so padW 8 leaves 4 points left and right. If both positions are
  // given, topLeft wins; with neither, the box stays at the origin.
  const QFontMetricsF fm(font);
  const QRectF textRect = fm.boundingRect(QRectF(QPointF(), within), Qt::AlignLeft | Qt::AlignTop, text);
  const QSizeF size(textRect.width() + padW, textRect.height() + padH);
  QRectF box(QPointF(), size);
  if (centre) box.moveCenter(*centre);
  if (topLeft) box.moveTopLeft(*topLeft);
  return box;
}

// Takes its box from pillBox(), the same function chromeMarks() measures with. As long as both
// pass the same font, padding and limits, the repainted area matches what is drawn.
void pill(QPainter& p, const QString& text, const QFont& font, const QColor& fill, double padW, double padH,
          double radius, std::optional<QPointF> centre, std::optional<QPointF> topLeft, QSizeF within) {
  const QRectF box = pillBox(text, font, padW, padH, centre, topLeft, within);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(box, radius, radius);
  p.setPen(Qt::white);
  p.setFont(font);
  p.drawText(box, Qt::AlignCenter, text);
}

// Used for measuring in chromeMarks() and for drawing in paintChrome(), so the two agree on the
// size of a gap marker's text.
QFont gapFontOf(QFont f) {
  f.setPointSizeF(10);
  f.setWeight(QFont::DemiBold);
  f.setStyleHint(QFont::Monospace);
  return f;
}

// The name label's counterpart of gapFontOf(), likewise shared by measuring and drawing.
QFont labelFontOf(QFont f) {
  f.setPointSizeF(10.5);
  f.setWeight(QFont::DemiBold);
  return f;
}

// The name label's pill over (or inside the top of) the item's view rect.
QRectF labelBox(const QString& text, const QFont& font, const QRectF& r) {
  // The label sits above the item unless that puts its top less than 2 points from the view's
  // edge. With a text height of 14, an item at y 24 gets its label at 2, while one at y 20 would
  // get -2 and so has it inside, at 24.
  const double th = QFontMetricsF(font).boundingRect(QRectF(0, 0, 600, 40), 0, text).height();
  double top = r.top() - th - 8;
  if (top < 2) top = r.top() + 4;
  return pillBox(text, font, 12, 5, std::nullopt, QPointF(r.left(), top), QSizeF(600, 40));
}

// Normalizing comes first because a line's ends may be given in either order. The growth also
// gives a flat line an area: a vertical guide at x 50 from y 10 to 90, grown by 2, becomes 4 wide
// and 84 high.
QRectF grown(const QRectF& r, double d) { return r.normalized().adjusted(-d, -d, d, d); }

// Sits on the application and so sees the events of every object in it. It lets everything pass
// except key presses and shortcut overrides sent to the focused canvas that has a designer.
class EditorKeyRouter final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* canvas = dynamic_cast<StageEditorCanvas*>(watched);
    if (!canvas || QApplication::focusWidget() != canvas || !canvas->designer()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool chord = ctrlHeld(key->modifiers()) && chordKey(key->key());
    if (type == QEvent::ShortcutOverride) {
      // Keep the menus' shortcuts from taking the chords and keys the canvas acts on.
      if (chord || canvas->claims(*key)) {
        // An accepted ShortcutOverride makes Qt deliver the key as an ordinary KeyPress instead of
        // running a shortcut. That press comes through this filter again and is acted on below.
        event->accept();
        return true;
      }
      return false;
    }
    // A false from handleKey() lets the press travel on to keyPressEvent(). Ctrl+Left with a
    // selection is such a case: it is claimed as an arrow key, but the Ctrl branch has no use for
    // it.
    if (chord || canvas->claims(*key)) return canvas->handleKey(*key);
    return false;
  }
};

}  // namespace

// One mark of the chrome: what it covers in view points and what it is drawn from.
struct StageEditorCanvas::Mark {
  // Must cover all the ink that paintChrome() draws for this mark, since changed() repaints no
  // more than these bounds, rounded outwards, plus one pixel.
  QRectF bounds;
  // The numbers the mark is drawn from. They catch a change that leaves the bounds alone, such as
  // an item becoming hidden.
  std::vector<double> values;
  // The drawn text, or a word that tells one kind of mark from another when their numbers happen
  // to agree.
  QString text;
  bool operator==(const Mark&) const = default;
};

// A snapshot of everything a paint depends on. Comparing two of them gives the region to repaint,
// so a new input to the painting has to be added here and to a comparison, or a change in it will
// not show.
struct StageEditorCanvas::Picture {
  // Two pictures that agree on these...
  QSize size;
  qreal dpr = 1;
  bool pasteboard = true;
  QRgb board = 0, accent = 0;
  QFont font;
  StageEdit::Viewport viewport;
  bool layout = false;
  StageSize page;
  StageFrame records;  // the preview's records, taken at a fixed time
  StageLayout rest;    // the shown layout without what the pieces hold
  SafeArea safe;
  bool guides = false;
  StageCanvas::Moment moment;
  // ...differ only inside the pieces that differ (in page points) and the marks that do.
  std::optional<std::vector<StageCanvas::Piece>> pieces;
  std::vector<Mark> chrome;
  // What is painted.
  StageFrame frame;
  std::optional<StageLayout> shown;

  // Decides whether a partial repaint is possible at all. On false, changed() gives up on
  // comparing pieces and marks and repaints the whole view.
  bool sameGround(const Picture& o) const {
    if (size != o.size || dpr != o.dpr || pasteboard != o.pasteboard || board != o.board ||
        accent != o.accent || font != o.font || !(viewport == o.viewport) || layout != o.layout) {
      return false;
    }
    // Without a layout on either side just the board and the chrome are drawn, so the layout
    // fields hold nothing to compare.
    if (!layout) return true;
    // Pieces missing on either side count as different ground. That also lets changed()
    // dereference both lists without a check of its own.
    return page == o.page && rest == o.rest && safe == o.safe && guides == o.guides && moment == o.moment &&
           pieces && o.pieces && StageCanvas::sameRecords(records, o.records);
  }
};

StageEditorCanvas::StageEditorCanvas(ShowDesigner* designer, bool pasteboard, QWidget* parent)
    : QWidget(parent), designer_(designer), pasteboard_(pasteboard) {
  setObjectName(QStringLiteral("stageEditorCanvas"));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Tells Qt that the canvas may leave pixels uncovered, as it does without a pasteboard or with a
  // transparent layout, so what lies behind is painted first.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setMinimumSize(200, 150);
  canvases().insert(this);
  // Runs before the designer check, so a canvas without a designer still makes sure the router
  // exists.
  installKeys();
  if (!designer) return;
  // Each of these signals just marks the picture stale. Which pixels really changed is worked out
  // later by comparing pictures, so a signal that alters nothing visible costs no paint.
  auto repaint = [this] { invalidate(); };
  for (auto signal : {&ShowDesigner::liveChanged, &ShowDesigner::selectionChanged, &ShowDesigner::primaryChanged,
                      &ShowDesigner::zoomChanged, &ShowDesigner::fillModeChanged, &ShowDesigner::panChanged,
                      &ShowDesigner::smartGuidesChanged, &ShowDesigner::distancesChanged,
                      &ShowDesigner::marqueeChanged, &ShowDesigner::guidesChanged, &ShowDesigner::targetOutputChanged,
                      &ShowDesigner::selectedLayoutChanged, &ShowDesigner::previewChanged,
                      &ShowDesigner::fitMarginChanged}) {
    connect(designer, signal, this, repaint);
  }
  StageController* stage = &designer->stage();
  // The show gets a handler of its own because it can change in ways that are drawn nowhere, and
  // those should not even lead to a new description.
  connect(stage, &StageController::showChanged, this, [this] { showChanged(); });
  connect(stage, &StageController::editPreviewChanged, this, repaint);
}

StageEditorCanvas::~StageEditorCanvas() { canvases().erase(this); }

void StageEditorCanvas::showChanged() {
  const StageShow* show = designer_ && designer_->stage().show() ? &*designer_->stage().show() : nullptr;
  if (!show) {
    // Dropping the kept copy makes the next show count as new, even if it equals the one that went
    // away.
    drawnShow_.reset();
    invalidate();
    return;
  }
  // Layout names and the save time are drawn nowhere: a show that differs only there (a
  // keystroke in a name field) leaves the picture as it is. The kept copy takes those two
  // from the new show, and then it is the new show exactly or the picture changed.
  if (drawnShow_) {
    // The kept layouts are read in place (a layout that changed is compared by a copy that
    // takes the new name), so they stay shared and the next check is a pointer check.
    bool drawnLayouts = drawnShow_->layouts.sharesWith(show->layouts);
    if (!drawnLayouts && drawnShow_->layouts.size() == show->layouts.size()) {
      drawnLayouts = true;
      for (std::size_t i = 0; i < show->layouts.size() && drawnLayouts; ++i) {
        const StageLayout& drawn = drawnShow_->layouts.get()[i];
        const StageLayout& now = show->layouts[i];
        if (drawn == now) continue;
        // Give the old layout the new name and compare again. If "Main" became "Main 2" and
        // nothing else changed, the two are now equal and the loop goes on; if a zone moved as
        // well, they differ and the loop ends.
        StageLayout renamed = drawn;
        renamed.name = now.name;
        drawnLayouts = renamed == now;
      }
    }
    if (drawnLayouts) {
      // Taking over the new layouts also restores the sharing, so the next call can stop at
      // sharesWith(). A difference elsewhere in the show fails the comparison below and falls
      // through to the full copy.
      drawnShow_->layouts = show->layouts;
      drawnShow_->updatedAt = show->updatedAt;
      if (*drawnShow_ == *show) return;
    }
  }
  drawnShow_ = *show;
  invalidate();
}

// Many changes in one turn of the event loop share one flush: the first call posts it and the
// later ones find flushPosted_ set.
void StageEditorCanvas::invalidate() {
  stale_ = true;
  if (flushPosted_) return;
  flushPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the flush, so a change that arrives while flushing can post another one.
        flushPosted_ = false;
        flush();
      },
      Qt::QueuedConnection);
}

void StageEditorCanvas::flush() {
  // A paint that ran in the meantime has already described the newest state and cleared the flag,
  // which leaves this queued call nothing to do.
  if (!stale_) return;
  stale_ = false;
  auto now = describe();
  const QRegion region = changed(scheduled_.get(), *now);
  // Kept even when the region is empty, because the next comparison must start from the newest
  // description. The region is computed first, while the old picture still exists.
  scheduled_ = std::move(now);
  if (region.isEmpty()) return;
  addPending(region);
  update(region);
}

void StageEditorCanvas::addPending(const QRegion& region) {
  pending_ += region;
  // A hidden canvas paints nothing: what it owes stays a few rectangles.
  if (pending_.rectCount() > 64) pending_ = QRegion(rect());
}

QRegion StageEditorCanvas::pendingRepaint() {
  // Flushing first counts the changes that are still waiting for their queued call.
  flush();
  return pending_;
}

std::unique_ptr<StageEditorCanvas::Picture> StageEditorCanvas::describe() const {
  auto pic = std::make_unique<Picture>();
  pic->size = size();
  pic->dpr = devicePixelRatioF();
  pic->pasteboard = pasteboard_;
  pic->board = palette().color(QPalette::Window).darker(112).rgba();
  pic->accent = palette().color(QPalette::Highlight).rgba();
  pic->font = font();
  // Without a designer the fields set so far are all there is, and layout stays false.
  if (!designer_) return pic;
  pic->viewport = viewport();
  pic->shown = designer_->shownLayout();
  pic->chrome = chromeMarks();
  if (!pic->shown) return pic;
  const auto& v = pic->viewport;
  const auto canvas = designer_->canvas();
  pic->layout = true;
  // The page's size in view points: the canvas size in pixels times the scale. A canvas 1920 wide
  // at scale 0.5 gives a page 960 wide.
  pic->page = {v.scale * canvas.size.width, v.scale * canvas.size.height};
  pic->frame = designer_->previewFrame();
  // Reading the records at a fixed instant keeps the passing of time out of the ground comparison.
  // The frame above is the one that is painted.
  pic->records = designer_->previewFrame(Instant{});
  pic->rest = *pic->shown;
  // What is cleared here is compared piece by piece instead, apart from the name, which is not
  // drawn. Left in, a single moved zone would make the ground differ and repaint the whole view.
  pic->rest.zones.clear();
  pic->rest.tally.reset();
  pic->rest.lowerThird.reset();
  pic->rest.name.clear();
  pic->safe = designer_->target().safeArea;
  pic->guides = designer_->guides();
  const StagePurpose purpose = pic->shown->purpose;
  pic->moment = StageCanvas::moment(pic->frame, *pic->shown, pic->page, purpose, pic->safe, false);
  pic->pieces = StageCanvas::pieces(pic->frame, *pic->shown, pic->page, purpose, pic->safe);
  return pic;
}

// Lists the chrome that paintChrome() draws, using the same conditions and geometry. The two must
// change together: ink without a mark leaves stale pixels behind when it moves.
std::vector<StageEditorCanvas::Mark> StageEditorCanvas::chromeMarks() const {
  std::vector<Mark> marks;
  if (!designer_) return marks;
  const auto v = viewport();
  const double s = v.scale;
  const auto items = designer_->makeItems(designer_->live());
  const auto& selection = designer_->selection();
  const bool dragging = !designer_->live().empty();
  auto rectValues = [](const QRectF& r) { return std::vector<double>{r.x(), r.y(), r.width(), r.height()}; };
  // Outlines, selection outlines and lock badges, one mark an item.
  std::vector<QRectF> selectedRects;
  const ShowDesigner::Item* single = nullptr;
  for (const auto& item : items) {
    const QRectF r = viewRect(item.rect, v);
    const bool selected = selection.count(item.id) > 0;
    Mark m{grown(r, 2), rectValues(r), {}};
    // Added after the four rect numbers, so toggling one of these flags alone makes the mark
    // differ.
    m.values.insert(m.values.end(), {double(item.hidden), double(selected), double(item.locked)});
    if (selected) {
      selectedRects.push_back(r);
      single = &item;
      // The badge runs from 15 to 3 points left of the right edge. On an item 10 points wide it
      // sticks out 5 points to the left, so the bounds have to take it in.
      if (item.locked) m.bounds = m.bounds.united(grown(QRectF(r.right() - 15, r.top() + 4, 12, 12), 2));
    }
    marks.push_back(std::move(m));
  }
  if (selectedRects.size() >= 2 && !dragging) {
    QRectF u = selectedRects.front();
    for (const auto& r : selectedRects) u = u.united(r);
    // The outline is drawn 3 points outside the union, so growing by 5 covers it together with its
    // pen.
    marks.push_back({grown(u, 5), rectValues(u), QStringLiteral("group")});
  }
  if (selectedRects.size() == 1 && single && !single->locked) {
    const QRectF r = viewRect(single->rect, v);
    // A handle reaches 4.5 points from its centre and its pen adds 0.75, which makes 5.25, so
    // growing by 7 is enough.
    marks.push_back({grown(r, 7), rectValues(r), QStringLiteral("handles")});
  }
  for (const auto& g : designer_->smartGuides()) {
    const bool x = g.axis == StageEdit::Guide::Axis::x;
    const QPointF a = x ? QPointF(v.origin.x + s * g.at, v.origin.y + s * g.from)
                        : QPointF(v.origin.x + s * g.from, v.origin.y + s * g.at);
    const QPointF b = x ? QPointF(v.origin.x + s * g.at, v.origin.y + s * g.to)
                        : QPointF(v.origin.x + s * g.to, v.origin.y + s * g.at);
    marks.push_back({grown(QRectF(a, b), 2), {a.x(), a.y(), b.x(), b.y()}, QStringLiteral("guide")});
  }
  const QFont gapFont = gapFontOf(font());
  for (const auto& d : designer_->distances()) {
    const QPointF a(v.origin.x + s * d.from.x, v.origin.y + s * d.from.y);
    const QPointF b(v.origin.x + s * d.to.x, v.origin.y + s * d.to.y);
    const QString text = QString::fromStdString(EditorTexts::gapText(d.value));
    // These arguments must equal those paintChrome() passes to pill(), or the bounds no longer fit
    // the drawn marker.
    const QRectF box = pillBox(text, gapFont, 8, 2, (a + b) / 2, std::nullopt, QSizeF(200, 40));
    marks.push_back({grown(QRectF(a, b).normalized().united(box), 2), {a.x(), a.y(), b.x(), b.y()}, text});
  }
  if (const auto& m = designer_->marquee()) {
    const QRectF r = viewRect(*m, v);
    marks.push_back({grown(r, 2), rectValues(r), QStringLiteral("marquee")});
  }
  if (const auto& primary = designer_->primary(); primary && selection.count(*primary)) {
    for (const auto& item : items) {
      if (item.id != *primary) continue;
      const QString text =
          QString::fromStdString(EditorTexts::nameLabel(StageEdit::label(item), item.rect, dragging));
      const QRectF box = labelBox(text, labelFontOf(font()), viewRect(item.rect, v));
      marks.push_back({grown(box, 2), rectValues(box), text});
      break;
    }
  }
  return marks;
}

// True when the painting covers every pixel of the view. Without a shown layout the pasteboard
// alone does that.
bool StageEditorCanvas::opaque(const Picture& picture) {
  return picture.pasteboard && (!picture.shown || !picture.shown->transparent);
}

QRegion StageEditorCanvas::changed(const Picture* was, const Picture& now) const {
  const QRegion all(rect());
  // Where the view lets what is behind it show, it is painted whole.
  if (!was || !was->sameGround(now) || !opaque(now)) return all;
  QRegion out;
  if (now.layout) {
    const auto& v = now.viewport;
    const QRectF page(v.origin.x, v.origin.y, now.page.width, now.page.height);
    auto ink = [&](const StageCanvas::Piece& piece) {
      // Piece ink is given relative to the page, so it is moved to the view and cut at the page's
      // edge, where painting is clipped too.
      const QRectF r = piece.ink.translated(page.topLeft()).intersected(page);
      // Rounding outwards and adding a pixel takes in the soft edges of antialiased drawing.
      if (!r.isEmpty()) out += r.toAlignedRect().adjusted(-1, -1, 1, 1);
    };
    const auto &a = *was->pieces, &b = *now.pieces;
    // Pieces are matched by index, with the longer list setting the end. Both the old and the new
    // place are repainted, one to clear it and one to draw it. A piece inserted at the front
    // shifts the rest, so the shifted ones that now differ are repainted as well.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
      if (i < a.size()) ink(a[i]);
      if (i < b.size()) ink(b[i]);
    }
  }
  const auto &a = was->chrome, &b = now.chrome;
  // The same index matching for the marks. A guide that disappears has an entry in the old list
  // alone, and its old bounds are repainted.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
    if (i < a.size()) out += a[i].bounds.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (i < b.size()) out += b[i].bounds.toAlignedRect().adjusted(-1, -1, 1, 1);
  }
  return out & all;
}

void StageEditorCanvas::installKeys() {
  // Owned by the application, so it goes with it (and a later application gets its own).
  static QPointer<QObject> router;
  // One router serves all canvases. Without an application there is nothing to install on, and a
  // canvas created later tries again.
  if (router || !QCoreApplication::instance()) return;
  // Lets the stage controller ask whether an editor wants a key. claims() demands focus, so a
  // canvas that merely exists takes nothing.
  StageController::editorClaims = [](const QKeyEvent& event) {
    for (StageEditorCanvas* c : canvases()) {
      if (c->claims(event)) return true;
    }
    return false;
  };
  router = new EditorKeyRouter;
  router->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(router);
}

Qt::CursorShape StageEditorCanvas::cursor(StageGeometry::Handle handle) {
  using H = StageGeometry::Handle;
  switch (handle) {
    case H::topLeft:
    case H::bottomRight: return Qt::SizeFDiagCursor;
    case H::topRight:
    case H::bottomLeft: return Qt::SizeBDiagCursor;
    case H::top:
    case H::bottom: return Qt::SizeVerCursor;
    case H::left:
    case H::right: return Qt::SizeHorCursor;
    // Not an edge or a corner, so it gets the open hand below.
    case H::move: break;
  }
  return Qt::OpenHandCursor;
}

StageEdit::Viewport StageEditorCanvas::viewport() const {
  if (!designer_) return {};
  return designer_->viewport(StageSize{double(width()), double(height())});
}

double StageEditorCanvas::scale() const {
  const double s = designer_ ? viewport().scale : 1;
  // Guards the divisions in px() and in the pointer tolerances: a zero, negative or infinite
  // scale, or one that is not a number, becomes 1.
  return s > 0 && std::isfinite(s) ? s : 1;
}

// View points to canvas pixels. With origin (20, 10) and scale 0.5, the view point (70, 30) is
// pixel (100, 40).
StageEdit::Point StageEditorCanvas::px(const QPointF& view) const {
  if (!designer_) return {view.x(), view.y()};
  const auto v = viewport();
  const double s = scale();
  return {(view.x() - v.origin.x) / s, (view.y() - v.origin.y) / s};
}

void StageEditorCanvas::syncScale() {
  // Zoom steps, and a pan begun without an explicit zoom, start from this stored value, so it has
  // to follow the scale on screen.
  if (designer_) designer_->setLastScale(viewport().scale);
}

void StageEditorCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  syncScale();
}

namespace {

// The total spread, half of it on each side: the image is 14 points larger than the page, which
// leaves 7 points around it.
constexpr int kShadowSpread = 14;
constexpr double kShadowDrop = 6;

// A rectangle in view points as the pixels of an image drawn at its device pixel ratio.
QRectF imageRect(const QRectF& r, const QImage& image) {
  const double k = image.devicePixelRatio();
  return {r.x() * k, r.y() * k, r.width() * k, r.height() * k};
}

}  // namespace

const QImage& StageEditorCanvas::shadow(QSizeF page, double radius) {
  const double dpr = devicePixelRatioF();
  // The key is the page size and the pixel ratio. The radius is not part of it; both callers pass
  // the pasteboard's radius of 4.
  if (!shadow_.isNull() && shadowPage_ == page && shadow_.devicePixelRatio() == dpr) return shadow_;
  shadowPage_ = page;
  const QSizeF size(page.width() + kShadowSpread, page.height() + kShadowSpread);
  shadow_ = QImage((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  shadow_.setDevicePixelRatio(dpr);
  shadow_.fill(Qt::transparent);
  QPainter p(&shadow_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Seven rings, each a little wider and fainter in sum: black at 35 % where they all overlap.
  const QRectF base(kShadowSpread / 2.0, kShadowSpread / 2.0, page.width(), page.height());
  // i runs 14, 12, down to 2, and each ring grows by i / 2 on every side, from 7 points to 1. The
  // widest one just reaches the image's edge.
  for (int i = kShadowSpread; i > 0; i -= 2) {
    p.setBrush(QColor(0, 0, 0, int(0.35 * 255 / 7)));
    p.drawRoundedRect(base.adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), radius + i / 2.0, radius + i / 2.0);
  }
  return shadow_;
}

void StageEditorCanvas::paintEvent(QPaintEvent* event) {
  // Done before describing, so the designer knows the scale this paint uses.
  if (designer_) syncScale();
  // What changed since the last step was scheduled (a clock that turned, a change whose signal
  // is still queued) and lies outside this paint is painted next.
  stale_ = false;
  auto now = describe();
  const QRegion exposed = event->region();
  // scheduled_ is replaced at the end of this paint. A difference outside the exposed part must be
  // scheduled now, because the next comparison would no longer find it.
  const QRegion later = changed(scheduled_.get(), *now) - exposed;
  pending_ -= exposed;
  if (!later.isEmpty()) {
    addPending(later);
    update(later);
  }
  QPainter p(this);
  // A whole paint has no inner clip edge to worry about, and a see-through view needs what lies
  // behind it, so both are painted straight onto the widget.
  if ((QRegion(rect()) - exposed).isEmpty() || !opaque(*now)) {
    paintPicture(p, *now, exposed);
  } else {
    // The rasterizer can shade pixels along a clip's edge a step off from a whole paint: paint a
    // little more than asked into a picture of the canvas and copy out the part asked for.
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (buffer_.size() != pixels || buffer_.devicePixelRatio() != dpr) {
      buffer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
      buffer_.setDevicePixelRatio(dpr);
    }
    QRegion wider, device;
    // The 4 points around each rectangle put the clip's edge outside the part that reaches the
    // screen.
    for (const QRect& r : exposed) wider += r.adjusted(-4, -4, 4, 4);
    wider &= rect();
    for (const QRect& r : wider)
      device += QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
    // The clip is in device pixels, unlike the regions above. As a system clip it also bounds the
    // clips set inside paintPicture(), which would otherwise replace an ordinary painter clip.
    buffer_.paintEngine()->setSystemClip(device);
    {
      QPainter bp(&buffer_);
      paintPicture(bp, *now, wider);
    }
    // Taken off after the inner painter has ended, so that it does not outlast this paint.
    buffer_.paintEngine()->setSystemClip(QRegion());
    // The whole buffer is handed over, but Qt clips a widget's painter to the exposed region.
    // Older pixels elsewhere in the buffer therefore do not reach the screen.
    p.drawImage(QPointF(0, 0), buffer_);
  }
  // Moved last, since the painting above reads from it.
  scheduled_ = std::move(now);
}

void StageEditorCanvas::paintPicture(QPainter& p, const Picture& pic, const QRegion& exposed) {
  const QColor board = QColor::fromRgba(pic.board);
  if (!designer_ || !pic.shown) {
    if (pasteboard_) p.fillRect(rect(), board);
    if (designer_) {
      p.setRenderHint(QPainter::Antialiasing);
      // No region is passed, so no outline is skipped.
      paintChrome(p);
    }
    return;
  }
  const auto& v = pic.viewport;
  const StageLayout& shown = *pic.shown;
  const QRectF page(v.origin.x, v.origin.y, pic.page.width, pic.page.height);
  const double radius = pasteboard_ ? 4 : 0;
  // Where the page covers the view, the board and the shadow would only be painted over.
  const QRectF inner = page.adjusted(radius, radius, -radius, -radius);
  // The image's margin of 7 points is taken off both ways and the drop added below: the offset is
  // (-7, -1), which puts the shadow's base 6 points lower than the page.
  const QPointF shadowAt = page.topLeft() + QPointF(-kShadowSpread / 2.0, kShadowDrop - kShadowSpread / 2.0);
  if (pasteboard_) {
    // The board is left out under the page, except for a rim. The inner rect stops short of the
    // rounded corners, and one more pixel is kept so that rounding opens no gap at the edge.
    const QRegion around = QRegion(rect()) - QRegion(inner.toAlignedRect().adjusted(1, 1, -1, -1));
    for (const QRect& r : around) p.fillRect(r, board);
    // The shadow is drawn once per page size; a drag or a pan only moves it.
    const QImage& soft = shadow(page.size(), radius);
    const QRectF whole(shadowAt, QSizeF(soft.width(), soft.height()) / soft.devicePixelRatio());
    const QRegion ring = QRegion(whole.toAlignedRect()) - QRegion(inner.toAlignedRect().adjusted(1, 1, -1, -1));
    for (const QRect& r : ring) {
      // Each strip copies the matching part of the shadow: its place relative to shadowAt, turned
      // into image pixels.
      p.drawImage(QRectF(r), soft, imageRect(QRectF(QPointF(r.topLeft()) - shadowAt, QSizeF(r.size())), soft));
    }
  }
  p.save();
  p.setClipRect(page);
  // The layout is painted from (0, 0) in page points. restore() undoes both the shift and the clip
  // before the corners and the chrome, which use view points.
  p.translate(page.topLeft());
  StageCanvas::paint(p, pic.frame, shown, pic.page, shown.purpose, pic.safe, pic.guides, exposed);
  p.restore();
  if (radius > 0) {
    // Round the page's corners: the board and the shadow come back outside each arc. Small
    // clips: a path clip over the whole page would mask every one of its pixels.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QImage& soft = shadow(page.size(), radius);
    const double d = 2 * radius;
    const QRectF arcs[] = {{page.left(), page.top(), d, d},
                           {page.right() - d, page.top(), d, d},
                           {page.right() - d, page.bottom() - d, d, d},
                           {page.left(), page.bottom() - d, d, d}};
    const QPointF corners[] = {page.topLeft(), page.topRight(), page.bottomRight(), page.bottomLeft()};
    const double starts[] = {90, 0, 270, 180};
    // Each path goes from the corner to the arc, along a quarter circle and back, which encloses
    // the sliver outside the rounding. For the top left the arc starts at 90 degrees, the top of
    // its 8 point circle, and ends at the left.
    for (int i = 0; i < 4; ++i) {
      QPainterPath outside;
      outside.moveTo(corners[i]);
      outside.arcTo(arcs[i], starts[i], 90.0);
      outside.closeSubpath();
      p.setClipPath(outside);
      const QRectF box = outside.boundingRect();
      // Board first and shadow second, as around the page, so the corners blend with what is next
      // to them.
      p.fillRect(box, board);
      p.drawImage(box, soft, imageRect(QRectF(box.topLeft() - shadowAt, box.size()), soft));
    }
    p.restore();
  }
  p.setRenderHint(QPainter::Antialiasing);
  paintChrome(p, &exposed);
}

// Draws in view points, from the bottom layer to the top. A null region means nothing is skipped.
// chromeMarks() has to describe the same things.
void StageEditorCanvas::paintChrome(QPainter& p, const QRegion* exposed) const {
  if (!designer_) return;
  const auto v = viewport();
  const double s = v.scale;
  const QColor accent = palette().color(QPalette::Highlight);
  const auto items = designer_->makeItems(designer_->live());
  const auto& selection = designer_->selection();
  const bool dragging = !designer_->live().empty();
  p.save();
  // Outlines are axis-aligned: without antialiasing their dashes take the rasterizer's fast path.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::NoBrush);
  // Uses the same margins as the repaint bounds, so an item whose mark asked for a repaint is not
  // skipped here. This saves work on the outlines; the later steps draw regardless and rely on the
  // painter's clip.
  auto misses = [exposed](const QRectF& r) {
    return exposed && !exposed->intersects(grown(r, 2).toAlignedRect().adjusted(-1, -1, 1, 1));
  };
  // 1. Outlines of the items at rest.
  for (const auto& item : items) {
    const QRectF r = viewRect(item.rect, v);
    const bool selected = selection.count(item.id) > 0;
    if (misses(r)) continue;
    if (item.hidden) {
      p.fillRect(r, atAlpha(Qt::gray, 0.18));
      p.setPen(dashed(atAlpha(Qt::gray, 0.8), 1, {3, 3}));
      p.drawRect(r);
    } else if (!selected) {
      p.setPen(dashed(atAlpha(Qt::white, 0.4), 1, {5, 4}));
      p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }
  // 2. Selection outlines and lock badges.
  std::vector<QRectF> selectedRects;
  const ShowDesigner::Item* single = nullptr;
  int selectedCount = 0;
  for (const auto& item : items) {
    if (!selection.count(item.id)) continue;
    ++selectedCount;
    // Ends up as the last selected item, and is used when it is the sole one.
    single = &item;
    const QRectF r = viewRect(item.rect, v);
    selectedRects.push_back(r);
    // The badge is tested too, because on a narrow item it can be exposed while the outline is
    // not. The rect was stored before this test, so the group outline still spans items that are
    // skipped.
    if (misses(r.united(QRectF(r.right() - 15, r.top() + 4, 12, 12)))) continue;
    p.setPen(QPen(accent, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    if (item.locked) {
      style::FontSpec spec;
      spec.size = 11;
      spec.weight = style::FontWeight::bold;
      style::drawSymbol(p, "lock.fill", QRectF(r.right() - 9 - 6, r.top() + 10 - 6, 12, 12), spec, accent);
    }
  }
  p.setRenderHint(QPainter::Antialiasing);
  // 3. The group outline at rest.
  if (selectedCount >= 2 && !dragging) {
    QRectF u = selectedRects.front();
    for (const auto& r : selectedRects) u = u.united(r);
    p.setPen(dashed(atAlpha(accent, 0.6), 1, {4, 3}));
    p.setBrush(Qt::NoBrush);
    p.drawRect(u.adjusted(-3, -3, 3, 3));
  }
  // 4. Handles of one unlocked selected item.
  if (selectedCount == 1 && single && !single->locked) {
    p.setPen(QPen(accent, 1.5));
    p.setBrush(Qt::white);
    for (const QPointF& c : handlePoints(viewRect(single->rect, v))) {
      p.drawRoundedRect(QRectF(c.x() - 4.5, c.y() - 4.5, 9, 9), 2, 2);
    }
  }
  // 5. Smart guides.
  p.setPen(QPen(kGuide, 1));
  for (const auto& g : designer_->smartGuides()) {
    if (g.axis == StageEdit::Guide::Axis::x) {
      p.drawLine(QPointF(v.origin.x + s * g.at, v.origin.y + s * g.from), QPointF(v.origin.x + s * g.at, v.origin.y + s * g.to));
    } else {
      p.drawLine(QPointF(v.origin.x + s * g.from, v.origin.y + s * g.at), QPointF(v.origin.x + s * g.to, v.origin.y + s * g.at));
    }
  }
  // 6. Gap markers.
  const QFont gapFont = gapFontOf(font());
  for (const auto& d : designer_->distances()) {
    const QPointF a(v.origin.x + s * d.from.x, v.origin.y + s * d.from.y);
    const QPointF b(v.origin.x + s * d.to.x, v.origin.y + s * d.to.y);
    p.setPen(dashed(atAlpha(kGuide, 0.9), 1, {2, 2}));
    p.drawLine(a, b);
    pill(p, QString::fromStdString(EditorTexts::gapText(d.value)), gapFont, kGuide, 8, 2, 3, (a + b) / 2, std::nullopt,
         QSizeF(200, 40));
  }
  // 7. The marquee.
  if (const auto& m = designer_->marquee()) {
    const QRectF r = viewRect(*m, v);
    p.setPen(QPen(accent, 1));
    p.setBrush(atAlpha(accent, 0.12));
    p.drawRect(r);
  }
  // 8. The primary item's name label.
  if (const auto& primary = designer_->primary(); primary && selection.count(*primary)) {
    for (const auto& item : items) {
      if (item.id != *primary) continue;
      const QFont labelFont = labelFontOf(font());
      const QString text = QString::fromStdString(EditorTexts::nameLabel(StageEdit::label(item), item.rect, dragging));
      const QRectF box = labelBox(text, labelFont, viewRect(item.rect, v));
      // labelBox() has already chosen above or inside. With the same font, padding and limits,
      // pill() builds that very box again at this top left.
      pill(p, text, labelFont, accent, 12, 5, 4, std::nullopt, box.topLeft(), QSizeF(600, 40));
      break;
    }
  }
  p.restore();
}

void StageEditorCanvas::press(QMouseEvent* event, int clickCount) {
  // Comes before any early return, since a press with another button should also bring the keys to
  // this canvas.
  setFocus(Qt::MouseFocusReason);
  if (!designer_ || event->button() != Qt::LeftButton) return;
  pressed_ = true;
  if (spaceDown_) {
    // Keeps where the pointer and the pan began. The designer is not told of this press, so the
    // release must not report it either.
    panning_ = Panning{event->position(), designer_->pan()};
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  // The reach of 5 view points is turned into canvas pixels, so it feels the same at any zoom: at
  // scale 0.5 it is 10 pixels.
  designer_->pointerDown(px(event->position()), event->modifiers() & Qt::ShiftModifier, clickCount, 5 / scale());
  dragging_ = false;
  invalidate();
}

void StageEditorCanvas::mousePressEvent(QMouseEvent* event) { press(event, 1); }
void StageEditorCanvas::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void StageEditorCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!designer_) return;
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
    updateCursor(event->position());
    return;
  }
  if (panning_) {
    // Without an explicit zoom, the scale on screen is fixed as the zoom first, so the picture
    // does not jump when the pan starts.
    if (!designer_->zoom()) designer_->setZoomValue(designer_->lastScale());
    const QPointF d = event->position() - panning_->start;
    // Measured from the start of the pan rather than from the last move, so rounding does not add
    // up. The repaint comes from the designer's panChanged signal.
    designer_->setPan({panning_->pan.x + d.x(), panning_->pan.y + d.y()});
    return;
  }
  const double s = scale();
  const auto m = event->modifiers();
  designer_->pointerDragged(px(event->position()), m & Qt::ShiftModifier, m & Qt::AltModifier, m & Qt::ControlModifier,
                            4 / s, 6 / s, 10 / s);
  // Set once the designer holds live changes and kept until the release or a cancel, so a press
  // that has not moved anything keeps its cursor.
  if (!designer_->live().empty()) dragging_ = true;
  if (dragging_ && designer_->session() && designer_->session()->mode == ShowDesigner::DragSession::Mode::move) {
    setCursor(Qt::ClosedHandCursor);
  }
}

void StageEditorCanvas::mouseReleaseEvent(QMouseEvent* event) {
  // A cancelled drag has already cleared pressed_, so the release that follows it ends here and
  // pointerUp() is not called.
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (designer_ && !panning_) {
    designer_->pointerUp();
    dragging_ = false;
  }
  panning_.reset();
  updateCursor(event->position());
  invalidate();
}

// The first match wins: a held Space, then a handle of the single selected item, then the item
// under the pointer.
void StageEditorCanvas::updateCursor(const QPointF& view) {
  if (!designer_) return;
  if (spaceDown_) {
    setCursor(Qt::OpenHandCursor);
    return;
  }
  const auto p = px(view);
  const auto items = designer_->makeItems(designer_->live());
  const auto& selection = designer_->selection();
  if (selection.size() == 1) {
    for (const auto& item : items) {
      if (!selection.count(item.id) || item.locked) continue;
      if (auto h = ShowDesigner::handle(p, item.rect, 5 / scale()); h && *h != StageGeometry::Handle::move) {
        setCursor(cursor(*h));
        return;
      }
    }
  }
  // Runs backwards because later items are drawn over earlier ones: where two overlap, the one on
  // top sets the cursor. The edges count as inside.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const auto& r = it->rect;
    if (p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY()) {
      setCursor(it->locked ? Qt::ArrowCursor : Qt::OpenHandCursor);
      return;
    }
  }
  setCursor(Qt::ArrowCursor);
}

void StageEditorCanvas::wheelEvent(QWheelEvent* event) {
  if (!designer_) return;
  const bool precise = !event->pixelDelta().isNull();
  // Touchpads report pixels, and wheels report 120 for a usual notch. One notch becomes 1, and
  // with a step of 10 it pans 10 view points; pixel deltas are used as they are.
  const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
  const double step = precise ? 1 : 10;
  if (event->modifiers() & Qt::ControlModifier) {
    designer_->setZoom(EditorTexts::wheelZoom(EditorTexts::currentZoom(designer_->zoom(), designer_->lastScale()),
                                              precise, delta.y()));
  } else {
    // As with dragging, the scale shown becomes the explicit zoom before the pan. Fill mode is
    // left as it is, and the pan applies within it.
    if (!designer_->zoom() && !designer_->fillMode()) designer_->setZoomValue(designer_->lastScale());
    const auto pan = designer_->pan();
    designer_->setPan({pan.x + step * delta.x(), pan.y + step * delta.y()});
  }
  event->accept();
}

bool StageEditorCanvas::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture && designer_) {
    auto* g = static_cast<QNativeGestureEvent*>(event);
    if (g->gestureType() == Qt::ZoomNativeGesture) {
      designer_->setZoom(
          EditorTexts::pinchZoom(EditorTexts::currentZoom(designer_->zoom(), designer_->lastScale()), g->value()));
      // Ends the gesture here, so the base class does not handle it as well.
      return true;
    }
  }
  return QWidget::event(event);
}

// Answers whether the canvas would want this key, without acting on it, so it can be asked more
// than once for the same press.
bool StageEditorCanvas::claims(const QKeyEvent& event) const {
  if (!designer_ || QApplication::focusWidget() != this) return false;
  const int key = event.key();
  if (claimedKey(key) && !designer_->selection().empty()) return true;
  if (key == Qt::Key_Space && !designer_->liveMode()) return true;
  // A running drag can be cancelled even when nothing is selected, as during a marquee.
  if (key == Qt::Key_Escape && designer_->session() && designer_->session()->started) return true;
  return false;
}

// Does the work for both the router and keyPressEvent(). True means the key is used up; false lets
// it go on to whoever comes next.
bool StageEditorCanvas::handleKey(const QKeyEvent& event) {
  if (!designer_) return false;
  ShowDesigner& d = *designer_;
  const bool shift = event.modifiers() & Qt::ShiftModifier;
  const int key = event.key();
  // With Ctrl held, every path returns from this block, so Ctrl+Left does not nudge.
  if (ctrlHeld(event.modifiers())) {
    const double z = EditorTexts::currentZoom(d.zoom(), d.lastScale());
    switch (key) {
      case Qt::Key_Z:
        if (shift) d.stage().undo().redo();
        else d.stage().undo().undo();
        return true;
      case Qt::Key_A: d.selectAll(); return true;
      case Qt::Key_D: d.duplicateSelection(); return true;
      case Qt::Key_Equal:
      case Qt::Key_Plus: d.setZoom(EditorTexts::zoomStepUp(z)); return true;
      case Qt::Key_Minus: d.setZoom(EditorTexts::zoomStepDown(z)); return true;
      case Qt::Key_0: d.zoomFit(); return true;
      case Qt::Key_1:
        // One view point per canvas pixel, with the pan back at zero.
        d.setZoomValue(1.0);
        d.setPan({0, 0});
        return true;
      case Qt::Key_BracketRight: d.reorder(shift ? ShowDesigner::Order::front : ShowDesigner::Order::forward); return true;
      case Qt::Key_BracketLeft: d.reorder(shift ? ShowDesigner::Order::back : ShowDesigner::Order::backward); return true;
      case Qt::Key_L: {
        if (shift) return false;
        const auto selected = d.selectedItems();
        // The first selected item decides for all: if it is locked, the whole selection is
        // unlocked, otherwise all of it is locked. A mixed selection is therefore uniform after
        // one press.
        d.setLocked(selected.empty() ? true : !selected.front().locked);
        return true;
      }
      default: return false;
    }
  }
  const double step = shift ? 10 : 1;
  const bool any = !d.selection().empty();
  switch (key) {
    case Qt::Key_Space:
      if (d.liveMode()) return false;
      spaceDown_ = true;
      setCursor(Qt::OpenHandCursor);
      return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      if (!any) return false;
      // Deleting works on the selection, so it has to come before the selection is cleared.
      d.deleteSelection();
      d.setSelection({});
      d.setPrimary(std::nullopt);
      return true;
    case Qt::Key_Escape:
      // Escape works in two stages. During a drag it cancels that and keeps the selection;
      // otherwise it clears the selection.
      if (d.cancelDrag()) {
        dragging_ = false;
        // The button may still be down. Clearing this makes further moves just update the cursor
        // until the next press.
        pressed_ = false;
        setCursor(Qt::ArrowCursor);
      } else {
        d.setSelection({});
        d.setPrimary(std::nullopt);
      }
      return true;
    case Qt::Key_Left: if (!any) return false; d.nudge(-step, 0); return true;
    case Qt::Key_Right: if (!any) return false; d.nudge(step, 0); return true;
    // y grows downwards, so Down is the positive step.
    case Qt::Key_Down: if (!any) return false; d.nudge(0, step); return true;
    case Qt::Key_Up: if (!any) return false; d.nudge(0, -step); return true;
    default: return false;
  }
}

void StageEditorCanvas::keyPressEvent(QKeyEvent* event) {
  // Repeats of a held Space stop here, without being handled again or passed to the base class.
  if (event->isAutoRepeat() && event->key() == Qt::Key_Space) return;
  if (!handleKey(*event)) QWidget::keyPressEvent(event);
}

void StageEditorCanvas::keyReleaseEvent(QKeyEvent* event) {
  // Some platforms send releases while a key is held and repeating. Skipping those keeps pan mode
  // on until the key really goes up.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    spaceDown_ = false;
    setCursor(Qt::ArrowCursor);
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void StageEditorCanvas::focusOutEvent(QFocusEvent* event) {
  // Once the focus is gone the release of Space goes to another widget, and the canvas would
  // otherwise stay in pan mode.
  spaceDown_ = false;
  QWidget::focusOutEvent(event);
}

}  // namespace qv
