/*
 * Edits the open show by changing a copy and swapping it in whole. A transaction runs the change,
 * commit hands the result to the stage controller and gets the earlier show back, and that show
 * becomes an undo step unless the change folds into a running series. View state such as
 * selection, zoom and messages lies outside the undo steps. Both the transactions and the preview
 * functions start from editedLayout, which decides which layout is being worked on.
 */
#include "Stage/ShowDesigner/ShowDesigner.h"

#include <QColor>
#include <QPointer>
#include <QUndoStack>
#include <algorithm>
#include <array>

#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Stage/ShowDesigner/ShowEditStep.h"
#include "Stage/StageController.h"
#include "Stage/StageSample.h"

namespace qv {

namespace {

// The names stand in the order of the enum, so a new tab needs its name at the matching place and
// a higher count.
constexpr json::EnumNames<ShowDesigner::Tab, 6> tabNames{
    {"Layouts", "Rules", "Scenes", "Sources", "Outputs", "Brand"}};
constexpr json::EnumNames<ShowDesigner::LiveScope, 2> scopeNames{{"layout", "slide"}};

// "stage: couldn't save show “X”: why" as a sentence for the banner.
std::string saveFailureSentence(std::string line) {
  // The prefix goes first, so that the capital lands on the first letter of the sentence: "stage:
  // couldn't save" becomes "Couldn't save."
  constexpr std::string_view prefix = "stage: ";
  if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
  // Touches plain a to z alone, where 'c' (99) minus 32 is 'C' (67); other leading bytes, such as
  // those of UTF-8 letters, stay as they are.
  if (!line.empty() && line.front() >= 'a' && line.front() <= 'z') line.front() = static_cast<char>(line.front() - 32);
  if (!line.empty() && line.back() != '.') line += '.';
  return line;
}

}  // namespace

std::optional<HexColor::Components> ShowDesigner::srgb(const QColor& colour) {
  if (!colour.isValid()) return std::nullopt;
  const QColor rgb = colour.toRgb();
  return HexColor::Components{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

namespace {
// One pointer shared by all designers. QPointer turns null by itself when the stack is destroyed,
// so a stage that is gone leaves nothing dangling here.
QPointer<QUndoStack>& latestHistory() {
  static QPointer<QUndoStack> stack;
  return stack;
}
}  // namespace

QUndoStack* ShowDesigner::history() { return latestHistory(); }

std::string_view ShowDesigner::tabName(Tab tab) { return tabNames[tab]; }

std::optional<ShowDesigner::Tab> ShowDesigner::tab(std::string_view name) {
  return tabNames.find(name);
}

std::string_view ShowDesigner::scopeName(LiveScope scope) { return scopeNames[scope]; }

std::optional<ShowDesigner::LiveScope> ShowDesigner::scope(std::string_view name) {
  return scopeNames.find(name);
}

ShowDesigner::ShowDesigner(StageController& stage, std::optional<StageFrame> preview, bool live, QObject* parent)
    : QObject(parent), stage_(&stage), liveMode_(live) {
  // A default that works without the ui layer, which can put its own conversion in its place after
  // construction.
  hooks.toSRGB = &ShowDesigner::srgb;
  if (preview) {
    preview_ = std::move(*preview);
  } else {
    preview_.show = stage.show() ? *stage.show() : StageShow("Show", now());
    preview_.inputs = StageSample::inputs(std::nullopt, 1, now());
    preview_.seq = 0;
    preview_.time = now();
  }
  if (stage.show()) selectedLayout_ = stage.show()->defaultLayoutID;
  // The designer made last wins, even while an earlier one for another stage is still open.
  latestHistory() = &stage.undo();

  // The signal object is shared between stages, so the sender is compared with this designer's own
  // controller before its state is touched.
  connect(&ShowEditSignals::shared(), &ShowEditSignals::restored, this, [this](QObject* from) {
    if (from == stage_.data()) restored();
  });
  // A show that couldn't be saved stays open in memory; the presenter hears why.
  connect(&stage, &StageController::saveFailed, this,
          [this](const QString& line) { setMessage(saveFailureSentence(line.toStdString())); });
}

ShowDesigner::~ShowDesigner() {
  // A drag that never ended must not leave the outputs on its preview.
  if (session_ && session_->started && stage_) stage_->setEditPreview(std::nullopt);
}

// Prefers the stage's clock hook, so that edit runs and preview times follow the same clock as the
// stage.
Instant ShowDesigner::now() const { return stage_ && stage_->hooks.now ? stage_->hooks.now() : systemNow(); }

void ShowDesigner::beep() const {
  if (hooks.beep) hooks.beep();
}

void ShowDesigner::fail(const std::string& text) {
  setMessage(text);
  beep();
}

// ---- state -----------------------------------------------------------------------------------

void ShowDesigner::setPreview(StageFrame frame) {
  // Signals on each call without comparing the frames, unlike the setters that go through
  // assignIfChanged.
  preview_ = std::move(frame);
  emit previewChanged();
}
void ShowDesigner::setTab(Tab tab) { assignIfChanged(tab_, tab, this, &ShowDesigner::tabChanged); }
void ShowDesigner::setSelectedLayout(std::optional<Uuid> id) {
  assignIfChanged(selectedLayout_, std::move(id), this, &ShowDesigner::selectedLayoutChanged);
}
void ShowDesigner::setGuides(bool on) { assignIfChanged(guides_, on, this, &ShowDesigner::guidesChanged); }
void ShowDesigner::setMessage(std::optional<std::string> text) {
  assignIfChanged(message_, std::move(text), this, &ShowDesigner::messageChanged);
}
void ShowDesigner::setLiveScope(LiveScope scope) {
  assignIfChanged(liveScope_, scope, this, &ShowDesigner::liveScopeChanged);
}
void ShowDesigner::setTargetOutput(std::optional<Uuid> id) {
  assignIfChanged(targetOutput_, std::move(id), this, &ShowDesigner::targetOutputChanged);
}
void ShowDesigner::setSelection(std::set<Uuid> ids) {
  assignIfChanged(selection_, std::move(ids), this, &ShowDesigner::selectionChanged);
}
void ShowDesigner::setPrimary(std::optional<Uuid> id) {
  assignIfChanged(primary_, std::move(id), this, &ShowDesigner::primaryChanged);
}
void ShowDesigner::setPan(StageEdit::Point pan) { assignIfChanged(pan_, pan, this, &ShowDesigner::panChanged); }
void ShowDesigner::setSnapping(bool on) { assignIfChanged(snapping_, on, this, &ShowDesigner::snappingChanged); }
void ShowDesigner::setLastScale(double scale) {
  assignIfChanged(lastScale_, scale, this, &ShowDesigner::lastScaleChanged);
}
void ShowDesigner::setFitMargin(double margin) {
  assignIfChanged(fitMargin_, margin, this, &ShowDesigner::fitMarginChanged);
}
void ShowDesigner::setLive(StageEdit::Rects rects) {
  assignIfChanged(live_, std::move(rects), this, &ShowDesigner::liveChanged);
}
void ShowDesigner::setSmartGuides(std::vector<StageEdit::Guide> guides) {
  assignIfChanged(smartGuides_, std::move(guides), this, &ShowDesigner::smartGuidesChanged);
}
void ShowDesigner::setDistances(std::vector<StageEdit::Distance> distances) {
  assignIfChanged(distances_, std::move(distances), this, &ShowDesigner::distancesChanged);
}
void ShowDesigner::setMarquee(std::optional<StageRect> rect) {
  assignIfChanged(marquee_, rect, this, &ShowDesigner::marqueeChanged);
}
void ShowDesigner::setPrefetching(std::set<Uuid> ids) {
  assignIfChanged(prefetching_, std::move(ids), this, &ShowDesigner::prefetchingChanged);
}
// The margin inside the state isn't stored; zoomFit and zoomFill merely pass the current
// fitMargin_ along.
void ShowDesigner::setZoomState(const StageEdit::ZoomState& state) {
  assignIfChanged(zoom_, state.zoom, this, &ShowDesigner::zoomChanged);
  assignIfChanged(fillMode_, state.fill, this, &ShowDesigner::fillModeChanged);
  setPan(state.pan);
}

// ---- transactions ----------------------------------------------------------------------------

void ShowDesigner::edit(const std::string& action, const std::function<void(StageShow&)>& change) {
  if (!stage_ || !stage_->show()) return;
  // The change works on a copy, so one that throws halfway leaves the open show untouched.
  StageShow working = *stage_->show();
  try {
    change(working);
  } catch (const std::exception& e) {
    fail(e.what());
    return;
  }
  // Cleared before the commit, so that a save failure reported from within it stays on display.
  setMessage(std::nullopt);
  // A change without effect files no undo step and leaves a running series as it was.
  if (working == *stage_->show()) return;
  commit(action, std::move(working));
}

void ShowDesigner::commit(const std::string& action, StageShow changed) {
  // The stage returns the show it held before, which is what the undo step needs; without it there
  // is nothing to file.
  std::optional<StageShow> before = stage_->replace(std::move(changed), true);
  if (!before) return;
  const Instant at = now();
  const bool folds = coalescing_ || typing_;
  // Nudges carry an empty field, which keeps them from continuing a run of keystrokes.
  const std::string field = typing_.value_or(std::string());
  const QUndoStack& undo = stage_->undo();
  // Only while the run's step is still the newest: an undo, or any other step (of any editor
  // of this stage), ends the run.
  const QUndoCommand* newest = undo.index() > 0 ? undo.command(undo.index() - 1) : nullptr;
  // The time is measured from the latest change, not the first: keystrokes at 0, 0.8 and 1.5
  // seconds share one step, while the next at 2.6 starts another. The newest command is tested for
  // null because the stored step can be null as well. A changed selection also ends the run.
  if (folds && run_ && newest && newest == run_->step && run_->field == field && run_->selection == selection_ &&
      at - run_->at < Seconds(1)) {
    // The run's first step undoes the whole run.
    run_->at = at;
    return;
  }
  const QUndoCommand* step = registerUndo(std::move(*before), action);
  if (folds) {
    run_ = EditRun{at, selection_, field, step};
  } else {
    // A change outside a run ends it, so the next nudge or keystroke gets its own step.
    run_.reset();
  }
}

void ShowDesigner::typed(const std::string& field, const std::function<void()>& edit) {
  const StageLayout* edited = editedLayout();
  // The layout id is part of the key, so typing in the same field of another layout starts a new
  // run.
  typing_ = field + (edited ? "|" + edited->id.string() : std::string());
  // The call must commit before it returns, since commit reads typing_ to recognise a keystroke.
  edit();
  // Left set, this would make later unrelated changes count as typing.
  typing_.reset();
}

const QUndoCommand* ShowDesigner::registerUndo(StageShow before, const std::string& action) {
  if (!stage_ || !stage_->show()) return nullptr;
  auto* step = new ShowEditStep(*stage_, std::move(before), QString::fromStdString(action));
  // The stack takes ownership of the step and calls its redo at once, when the stage already holds
  // the changed show.
  stage_->undo().push(step);
  return step;
}

void ShowDesigner::restored() {
  // The show was put back from outside, so the next nudge must not fold into the earlier step.
  run_.reset();
  const StageLayout* edited = editedLayout();
  if (!edited) return;
  std::set<Uuid> kept;
  for (const auto& id : selection_) {
    const bool zone = std::any_of(edited->zones.begin(), edited->zones.end(), [&](const StageZone& z) { return z.id == id; });
    // The tally and the lower third aren't looked up among the layout's zones; their fixed ids
    // stay selected regardless.
    if (zone || id == tallyID() || id == lowerThirdID()) kept.insert(id);
  }
  // The primary stays as it is; zone() returns none when its id is no longer in the layout.
  setSelection(std::move(kept));
}

void ShowDesigner::tickWhenStopped() {
  // A running stage is left alone; a stopped one gets a single tick so that the edit reaches its
  // frame.
  if (stage_ && !stage_->running()) stage_->tick(now());
}

void ShowDesigner::editLayout(const std::string& action, const std::function<void(StageLayout&)>& change) {
  if (!stage_ || !stage_->show()) return;
  // Read in place: the one copy is the one the change is applied to.
  const StageLayout* edited = editedLayout();
  if (!edited) return;
  const StageFrame* frame = stage_->frame() ? &*stage_->frame() : nullptr;
  if (liveMode_ && liveScope_ == LiveScope::slide && frame) {
    const std::int64_t index = frame->inputs.position.slide;
    const Slide* slide = frame->inputs.slide();
    // Without a slide at this position the override is stored by index alone.
    const std::optional<Uuid> slideID = slide ? std::optional<Uuid>(slide->id) : std::nullopt;
    const auto current = stage_->show()->overrideFor(slideID, index);
    // True on the first change for a slide. Once its override points at the edited layout, later
    // changes take the ordinary path below and no further copy is made.
    if (!current || current->layoutID != edited->id) {
      StageLayout copy = *edited;
      // Must run before the ids are renewed: the change may look zones up by the ids the selection
      // holds.
      change(copy);
      copy.id = Uuid::random();
      // A layout "Main" edited at index 4 is copied as "Main · slide 5".
      copy.name += " \u00B7 slide " + std::to_string(index + 1);
      std::map<Uuid, Uuid> renamed;
      for (auto& z : copy.zones) {
        // Zones get new ids so that the copy and its source never share one; the map leads from
        // old to new for the selection.
        const Uuid fresh = Uuid::random();
        renamed[z.id] = fresh;
        z.id = fresh;
      }
      const std::set<Uuid> oldSelection = selection_;
      const std::optional<Uuid> oldPrimary = primary_;
      bool done = false;
      edit(action, [&](StageShow& show) {
        show.upsert(copy);
        // Drops overrides that match by index or by slide id, so the one added next has no rival
        // for this slide even if the slide has moved.
        std::erase_if(show.slideLayouts, [&](const SlideLayoutOverride& o) {
          return o.slideIndex == index || (o.slideID && slideID && *o.slideID == *slideID);
        });
        show.slideLayouts.push_back(SlideLayoutOverride{slideID, index, copy.id});
        // Reached after the steps that may throw; otherwise the selection keeps the ids of the
        // source layout.
        done = true;
      });
      // The selection follows the copy only once the copy is in the show.
      if (done) {
        auto remap = [&](const Uuid& id) {
          auto it = renamed.find(id);
          // Ids without an entry, such as those of the tally or the lower third, pass through
          // unchanged.
          return it == renamed.end() ? id : it->second;
        };
        std::set<Uuid> moved;
        for (const auto& id : oldSelection) moved.insert(remap(id));
        setSelection(std::move(moved));
        if (oldPrimary) setPrimary(remap(*oldPrimary));
      }
      tickWhenStopped();
      return;
    }
  }
  StageLayout copy = *edited;
  change(copy);
  // Only the layout can have changed, so only it is compared: the same layout leaves the show
  // as it is (and a run as it was), unless putting it back would refuse it or make it the
  // default.
  const StageShow& open = *stage_->show();
  const StageLayout* replaced = open.layout(copy.id);
  if (replaced && *replaced == copy && !copy.violatesCameraRule() &&
      (open.defaultLayoutID || copy.purpose != StagePurpose::projector)) {
    setMessage(std::nullopt);
  } else {
    // The whole show is copied here, after the cheaper comparison of a single layout has found
    // something to store.
    StageShow working = open;
    try {
      working.upsert(copy);
    } catch (const std::exception& e) {
      fail(e.what());
      if (liveMode_) tickWhenStopped();
      return;
    }
    setMessage(std::nullopt);
    commit(action, std::move(working));
  }
  if (liveMode_) tickWhenStopped();
}

// ---- read side -------------------------------------------------------------------------------

std::optional<StageOutputConfig> ShowDesigner::mainProjector() const {
  if (!stage_ || !stage_->show()) return std::nullopt;
  for (const auto& o : stage_->show()->outputs) {
    // The first projector in the show's order counts as the main one.
    if (o.kind == StageOutputConfig::Kind::projector) return o;
  }
  return std::nullopt;
}

// The result points into the open show, so finish with it before a commit replaces that show. Live
// mode tries what the main projector shows, then the default layout; after that, as in the
// designer window, come the selected layout and the first one.
const StageLayout* ShowDesigner::editedLayout() const {
  if (!stage_ || !stage_->show()) return nullptr;
  const StageShow& show = *stage_->show();
  if (liveMode_) {
    const auto main = mainProjector();
    if (stage_->frame() && main) {
      // The stored layout by id, never a drag preview the outputs may be showing.
      if (auto shown = stage_->layoutFor(*main, *stage_->frame())) {
        // A layout whose id isn't stored in the show is passed over in favour of the default.
        if (const StageLayout* own = show.layout(shown->id)) return own;
      }
    }
    if (const StageLayout* d = show.defaultLayout()) return d;
  }
  if (const StageLayout* chosen = show.layout(selectedLayout_)) return chosen;
  if (!show.layouts.empty()) return &show.layouts.front();
  return nullptr;
}

std::optional<StageLayout> ShowDesigner::layout() const {
  if (const StageLayout* edited = editedLayout()) return *edited;
  return std::nullopt;
}

void ShowDesigner::setSelectedZone(std::optional<Uuid> id) {
  if (id) {
    setSelection({*id});
    setPrimary(*id);
  } else {
    setSelection({});
    setPrimary(std::nullopt);
  }
}

std::optional<StageZone> ShowDesigner::zone() const {
  if (!primary_) return std::nullopt;
  const StageLayout* edited = editedLayout();
  if (!edited) return std::nullopt;
  for (const auto& z : edited->zones) {
    // A primary that names something other than a zone of this layout falls through to none.
    if (z.id == *primary_) return z;
  }
  return std::nullopt;
}

StageOutputConfig ShowDesigner::target() const {
  if (stage_ && stage_->show() && targetOutput_) {
    for (const auto& o : stage_->show()->outputs) {
      // A target id that is no longer among the outputs falls through to the main projector, then
      // to the made-up one, so callers get a canvas even without a show.
      if (o.id == *targetOutput_) return o;
    }
  }
  if (auto main = mainProjector()) return *main;
  StageOutputConfig fallback;  // 1920 × 1080 projector, 5 % safe area, a new id each time
  fallback.id = Uuid::random();
  fallback.kind = StageOutputConfig::Kind::projector;
  fallback.name = "Projector";
  return fallback;
}

StageFrame ShowDesigner::previewFrame() const { return previewFrame(now()); }

StageFrame ShowDesigner::previewFrame(Instant at) const {
  // The live frame goes out as it is, without any of the sample content added below.
  if (liveMode_ && stage_ && stage_->frame()) return *stage_->frame();
  StageFrame f = preview_;
  // Replaces the show inside the sample frame with the open one, so that edits appear in the
  // preview.
  if (stage_ && stage_->show()) f.show = *stage_->show();
  f.time = at;
  // From here on, elements that could be absent are filled in, so that there is something to see
  // while arranging them.
  f.runtime.visibility[StageElement::joinQR] = true;
  f.runtime.flashes[StageElement::timer] = addSeconds(at, 60);
  // Times are relative to the given instant: for 12:00:00 the blurb runs from 11:59:55 to
  // 13:00:00. A blurb already in the preview is kept.
  if (!f.runtime.blurb) f.runtime.blurb = StageBlurb{std::string("q2"), addSeconds(at, -5), addSeconds(at, 3600)};
  if (!f.lowerThird) f.lowerThird = StageLowerThird{addSeconds(at, -5), addSeconds(at, 3600)};
  const StageLayout* edited = editedLayout();
  // The sample poll is added for this template alone, and not over a poll the preview already has.
  if (edited && edited->templateKey == "poll-focus" && !f.inputs.poll) {
    auto [poll, tally] = StageSample::choicePoll();
    f.inputs.poll = std::move(poll);
    f.inputs.tally = std::move(tally);
  }
  return f;
}

std::optional<StageLayout> ShowDesigner::shownLayout() const {
  auto edited = layout();
  // Without a drag in progress there are no live rectangles, and the stored layout is returned as
  // it stands.
  if (!edited || live_.empty()) return edited;
  return apply(live_, *edited);
}

StageLayout ShowDesigner::apply(const StageEdit::Rects& rects, const StageLayout& layout) const {
  return StageEdit::apply(rects, layout, canvas());
}

std::vector<ShowDesigner::Item> ShowDesigner::makeItems(const StageEdit::Rects& live) const {
  const StageLayout* edited = editedLayout();
  if (!edited) return {};
  // The stage needs no check of its own: a non-null edited layout implies a stage with an open
  // show.
  return StageEdit::items(*edited, stage_->show()->overlays, canvas(), live);
}

std::vector<ShowDesigner::Item> ShowDesigner::selectedItems() const {
  std::vector<Item> out;
  // Results follow the order of makeItems, not that of the selection. The list is a temporary
  // owned by the loop, so its items can be moved out.
  for (auto& item : makeItems(live_)) {
    if (selection_.count(item.id)) out.push_back(std::move(item));
  }
  return out;
}

StageEdit::Viewport ShowDesigner::viewport(StageSize view) const {
  return StageEdit::viewport(view, canvas().size, StageEdit::ZoomState{zoom_, fillMode_, pan_, fitMargin_});
}

// An empty zoom stands for a scale worked out from the view; the pan returns to its default as
// well.
void ShowDesigner::zoomFit() { setZoomState({std::nullopt, false, {}, fitMargin_}); }

void ShowDesigner::zoomFill() { setZoomState({std::nullopt, true, {}, fitMargin_}); }

void ShowDesigner::setZoomValue(std::optional<double> zoom) {
  assignIfChanged(zoom_, zoom, this, &ShowDesigner::zoomChanged);
}

void ShowDesigner::setZoom(double factor) {
  // After zoomFit or zoomFill there is no zoom number, so lastScale_ is handed over as the scale
  // to start from and should be kept up to date by the view.
  setZoomState(StageEdit::setZoom(StageEdit::ZoomState{zoom_, fillMode_, pan_, fitMargin_}, factor, lastScale_));
}

}  // namespace qv
