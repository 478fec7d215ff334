// The designer's transactions, undo, live mode and pointer gestures on a real stage controller.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUndoStack>
#include <cmath>
#include <functional>
#include <random>

#include "DesignerFixture.h"

namespace qv::test {
namespace {

using H = StageGeometry::Handle;

TEST(ShowDesignerTest, CreationPicksTheDefaultLayoutAndPreviewsAnEmptyShowWithoutOne) {
  DesignerFixture f;
  EXPECT_EQ(f.designer->selectedLayout(), f.show().defaultLayoutID);
  EXPECT_EQ(f.designer->layout()->name, "Slide + captions bar");
  EXPECT_EQ(f.designer->currentTab(), ShowDesigner::Tab::layouts);
  EXPECT_EQ(ShowDesigner::tab("Brand"), ShowDesigner::Tab::brand);
  // The lookup is exact about case: "Brand" names a tab and "brand" gives an empty result.
  EXPECT_FALSE(ShowDesigner::tab("brand"));

  // This stage has no show open. The preview still has to supply a named one to draw, while the
  // selection and the item list stay empty.
  DesignerFixture none(false, false);
  EXPECT_EQ(none.designer->preview().show->name, "Show");
  EXPECT_FALSE(none.designer->selectedLayout());
  EXPECT_FALSE(none.designer->layout());
  EXPECT_TRUE(none.designer->makeItems({}).empty());
  // Each call builds a new fallback output, so two calls differ in id. Code that needs a stable id
  // must keep one result.
  const StageOutputConfig a = none.designer->target(), b = none.designer->target();
  EXPECT_EQ(a.width, 1920);
  // On 1920 by 1080 a margin of 0.05 is 96 pixels at the sides and 54 at top and bottom. The
  // geometry checks further down pass the same size and margin.
  EXPECT_EQ(a.safeArea, SafeArea::uniform(0.05));
  EXPECT_NE(a.id, b.id);
  // Every transaction is silent without a show.
  bool called = false;
  none.designer->edit("Edit", [&](StageShow&) { called = true; });
  none.designer->addZone(StageElement::slide);
  EXPECT_FALSE(called);
  EXPECT_FALSE(none.designer->message());
  EXPECT_EQ(none.beeps, 0);
}

TEST(ShowDesignerTest, EditSavesPublishesAndUndoes) {
  DesignerFixture f;
  const StageShow before = f.show();
  f.clock.advance(5);
  f.designer->edit("Edit", [](StageShow& s) { s.name = "Renamed"; });
  EXPECT_EQ(f.show().name, "Renamed");
  EXPECT_EQ(f.saved().name, "Renamed");
  EXPECT_EQ(f.undo().count(), 1);
  EXPECT_EQ(f.undoText(), "Edit");

  // Undo and redo write the show as well, so the stored copy is checked next to the one in memory.
  f.undo().undo();
  EXPECT_EQ(f.show().name, "Talk");
  EXPECT_EQ(f.saved().name, "Talk");
  EXPECT_EQ(f.show().layouts, before.layouts);
  f.undo().redo();
  EXPECT_EQ(f.saved().name, "Renamed");
}

// An edit shares with the show before it every list it did not change, and a change to one
// zone reaches neither that show nor the undo step that keeps it.
TEST(ShowDesignerTest, AnEditSharesWhatItDidNotChangeAndUndoRestoresIt) {
  DesignerFixture f;
  const StageShow before = f.show();
  const Uuid edited = f.designer->layout()->id;
  ASSERT_GE(before.layouts.size(), 2u);
  // Counts the layouts whose zone list is still the same storage in both shows, compared index by
  // index, so both need the same layouts in the same order. With an empty `except` no layout is
  // skipped, because no id equals nullopt.
  auto sharedZones = [&](const StageShow& a, const StageShow& b, const std::optional<Uuid>& except) {
    int n = 0;
    for (std::size_t i = 0; i < a.layouts.size(); ++i) {
      if (a.layouts[i].id != except && a.layouts[i].zones.sharesWith(b.layouts[i].zones)) ++n;
    }
    return n;
  };
  const int layouts = static_cast<int>(before.layouts.size());

  f.designer->editLayout("Edit Layout", [](StageLayout& l) { l.name = "Renamed"; });
  ASSERT_EQ(f.show().layout(edited)->name, "Renamed");
  // Only a name changed, so even the renamed layout still shares its zone list and the count
  // covers all layouts.
  EXPECT_EQ(sharedZones(f.show(), before, std::nullopt), layouts);
  EXPECT_TRUE(f.show().rules.sharesWith(before.rules));
  EXPECT_TRUE(f.show().sources.sharesWith(before.sources));

  const StageShow renamed = f.show();
  const NormalizedRect was = renamed.layout(edited)->zones.front().frame;
  // Reaching a zone through the mutable front() must detach this layout's list first. Otherwise
  // the write would show through in `renamed`, in `before` and in the undo steps.
  f.designer->editLayout("Move", [](StageLayout& l) { l.zones.front().frame.x += 0.125; });
  EXPECT_DOUBLE_EQ(f.show().layout(edited)->zones.front().frame.x, was.x + 0.125);
  EXPECT_EQ(renamed.layout(edited)->zones.front().frame, was);
  EXPECT_EQ(before.layout(edited)->zones.front().frame, was);
  // The edited layout is left out of the count, so all the others must still share: with six
  // layouts the result would be 5.
  EXPECT_EQ(sharedZones(f.show(), renamed, edited), layouts - 1);

  // The steps come off in reverse: the first undo takes back the move and keeps the new name, the
  // second takes back the name.
  f.undo().undo();
  EXPECT_EQ(f.show().layouts, renamed.layouts);
  EXPECT_EQ(f.saved().layouts, renamed.layouts);
  f.undo().undo();
  EXPECT_EQ(f.show().layouts, before.layouts);
  f.undo().redo();
  f.undo().redo();
  EXPECT_DOUBLE_EQ(f.show().layout(edited)->zones.front().frame.x, was.x + 0.125);
  EXPECT_EQ(f.saved().layout(edited)->name, "Renamed");
}

TEST(ShowDesignerTest, AChangeThatAltersNothingOrThrowsLeavesNoStep) {
  DesignerFixture f;
  // A message from an earlier failure is cleared by an edit that goes through, even one that
  // changes nothing.
  f.designer->setMessage("Old failure.");
  f.designer->edit("Edit", [](StageShow&) {});
  EXPECT_FALSE(f.designer->message());
  EXPECT_EQ(f.undo().count(), 0);

  const StageShow before = f.show();
  // The name is set before the throw, so a half-applied change would be visible in the show, in
  // the saved file or on the undo stack if it leaked.
  f.designer->edit("Edit", [](StageShow& s) {
    s.name = "Half done";
    throw StageShow::EditError(StageShow::EditError::Kind::unknownLayout);
  });
  EXPECT_EQ(f.designer->message(), "That layout isn't part of this show.");
  EXPECT_EQ(f.beeps, 1);
  EXPECT_EQ(f.show(), before);
  EXPECT_EQ(f.saved().name, "Talk");
  EXPECT_EQ(f.undo().count(), 0);
}

TEST(ShowDesignerTest, CameraOnAProjectorLayoutIsRefused) {
  DesignerFixture f;
  const StageShow before = f.saved();
  // The selection is kept for comparison because a refused zone must not become selected or drop
  // what was selected.
  const auto selection = f.designer->selection();
  f.designer->addZone(StageElement::camera);
  EXPECT_EQ(f.designer->message(), "Cameras go to the livestream only. Use a stream layout for camera zones.");
  EXPECT_EQ(f.beeps, 1);
  EXPECT_EQ(f.saved(), before);
  EXPECT_EQ(f.designer->selection(), selection);
  EXPECT_EQ(f.undo().count(), 0);
  // The next edit that goes through clears the message.
  f.designer->addZone(StageElement::timer);
  EXPECT_FALSE(f.designer->message());
}

TEST(ShowDesignerTest, AFailedSaveReachesTheMessageAndTheChangeStays) {
  DesignerFixture f;
  // The library's folder is a file: every save fails.
  const std::filesystem::path blocked = f.dir.pathStd() + "/blocked";
  { std::ofstream(blocked) << "x"; }
  // A regular file stands where the store expects a directory, so nothing can be created beneath
  // it.
  StageController other{ShowStore(blocked)};
  other.hooks.now = f.clock.clock();
  other.open(StageTemplates::newShow("Talk", 16.0 / 9.0, f.clock.now()));
  ShowDesigner d(other);
  d.edit("Edit", [](StageShow& s) { s.name = "Kept"; });
  // The edit succeeds in memory whatever happens to the write, so a failed save does not cost the
  // user the change.
  EXPECT_EQ(other.show()->name, "Kept");
  // The file is written off the main thread; its failure comes back through the event loop.
  ShowStore::flushWrites();
  // The order matters: the flush waits until the write has failed, and only then is there a posted
  // event to deliver. The other way round the message would still be empty.
  QCoreApplication::sendPostedEvents();
  ASSERT_TRUE(d.message());
  // Searching backwards from position 0 matches only at the start, so this is a prefix test. The
  // rest of the message may vary and is printed on failure.
  EXPECT_EQ(d.message()->rfind("Couldn't save show \u201CKept\u201D", 0), 0u) << *d.message();
}

TEST(ShowDesignerTest, NudgesFoldIntoOneStepWhileTheyFollowQuickly) {
  struct Case {
    const char* name;
    double gap;
    bool changeSelection;
    bool undoBetween;
    int steps;
  };
  const std::vector<Case> cases{
      {"0.4 s apart: one step", 0.4, false, false, 1},
      {"1.0 s apart: two steps", 1.0, false, false, 2},
      {"a selection change between", 0.4, true, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fixture, so the step count starts at zero and no earlier nudge can
    // fold into it.
    DesignerFixture f;
    const StageZone slide = f.first(StageElement::slide);
    const StageZone captions = f.first(StageElement::captions);
    const StageShow before = f.show();
    f.designer->setSelectedZone(slide.id);
    f.designer->nudge(10, 0);
    // The test clock is moved by hand, so the gap is exact. The two cases place the folding limit
    // somewhere between 0.4 and 1.0 seconds.
    f.clock.advance(c.gap);
    // The slide stays selected here, so it is the different set that ends the run, not the loss of
    // the nudged zone.
    if (c.changeSelection) f.designer->setSelection({slide.id, captions.id});
    f.designer->nudge(10, 0);
    EXPECT_EQ(f.undo().count(), c.steps);
    EXPECT_EQ(f.undoText(), "Nudge");
    // With both nudges in one step, a single undo must return to the start and a single redo to
    // the end position, not to the place between them.
    if (c.steps == 1) {
      const StageShow after = f.show();
      f.undo().undo();
      EXPECT_EQ(f.show().layouts, before.layouts);
      f.undo().redo();
      EXPECT_EQ(f.show().layouts, after.layouts);
    }
  }
  // An undo in between starts a new run.
  DesignerFixture f;
  f.designer->setSelectedZone(f.first(StageElement::slide).id);
  f.designer->nudge(0, 1);
  // No time passes between these two, so they fold and the undo takes back both. The next nudge is
  // within the time limit but must not join the undone step: it is pushed in its place, leaving
  // count 1 and index 1.
  f.designer->nudge(0, 1);
  f.undo().undo();
  f.clock.advance(0.2);
  f.designer->nudge(0, 1);
  EXPECT_EQ(f.undo().count(), 1);
  EXPECT_EQ(f.undo().index(), 1);
  // Another command between two nudges: the second nudge gets its own step.
  f.designer->setLocked(false);
  f.designer->addZone(StageElement::timer);
  f.designer->nudge(0, 1);
  EXPECT_EQ(f.undo().count(), 3);
}

// Keystrokes in one text field fold into one step as nudges do; undo puts back the text from
// before the run and redo the text at its end.
TEST(ShowDesignerTest, KeystrokesInOneFieldFoldIntoOneStep) {
  using Between = std::function<void(DesignerFixture&)>;
  struct Case {
    const char* name;
    double gap;
    Between between;
    int steps;
  };
  // The field string marks which keystrokes belong together. Both fields here write the same
  // layout name, so folding depends on the field and not on what the edit touches.
  auto rename = [](DesignerFixture& f, const std::string& field, const std::string& text) {
    f.designer->typed(field, [&] { f.designer->editLayout("Edit Layout", [&](StageLayout& l) { l.name = text; }); });
  };
  // "M" and "Ma" always fold, so the counts follow from what comes next. Another field or a nudge
  // adds its own step and makes "Mai" a third. Typing "Ma" again changes nothing, so the run goes
  // on. After an undo, "Mai" replaces the undone step and the count is 1.
  const std::vector<Case> cases{
      {"0.4 s apart: one step", 0.4, {}, 1},
      {"1.0 s apart: two steps", 1.0, {}, 2},
      {"another field between", 0.4, [&](DesignerFixture& f) { rename(f, "other", "Elsewhere"); }, 3},
      {"a nudge between", 0.4, [](DesignerFixture& f) { f.designer->nudge(0, 1); }, 3},
      {"the same text again between", 0.4, [&](DesignerFixture& f) { rename(f, "name", "Ma"); }, 1},
      {"an undo between", 0.4, [](DesignerFixture& f) { f.undo().undo(); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesignerFixture f;
    // The case with a nudge in between needs a selected zone to move.
    f.designer->setSelectedZone(f.first(StageElement::slide).id);
    const std::string before = f.edited().name;
    rename(f, "name", "M");
    f.clock.advance(0.2);
    rename(f, "name", "Ma");
    f.clock.advance(c.gap);
    // Cases without an action hold an empty std::function, and calling one would throw.
    if (c.between) c.between(f);
    rename(f, "name", "Mai");
    EXPECT_EQ(f.undo().count(), c.steps);
    EXPECT_EQ(f.undoText(), "Edit Layout");
    EXPECT_EQ(f.saved().layout(f.edited().id)->name, "Mai");
    if (c.steps == 1) {
      f.undo().undo();
      EXPECT_EQ(f.edited().name, before);
      f.undo().redo();
      EXPECT_EQ(f.edited().name, "Mai");
    }
  }
}

TEST(ShowDesignerTest, UndoFromASecondDesignerAndAfterTheFirstIsGone) {
  DesignerFixture f;
  // The second designer works on the same stage. The undo stack belongs to the stage, so a step
  // made through one designer can be undone through the other.
  auto second = f.make(false);
  f.designer->setShowName("From the window");
  second->stage().undo().undo();
  EXPECT_EQ(f.show().name, "Talk");
  f.undo().redo();
  EXPECT_EQ(f.show().name, "From the window");
  // The step outlives the designer that pushed it, so undoing it must not depend on that designer.
  f.designer.reset();
  f.undo().undo();
  EXPECT_EQ(f.show().name, "Talk");
  EXPECT_EQ(f.saved().name, "Talk");
}

TEST(ShowDesignerTest, UndoOfADuplicationDropsTheCopiesFromTheSelection) {
  DesignerFixture f;
  f.designer->addOverlay(true);
  f.designer->setSelection({f.first(StageElement::slide).id});
  f.designer->duplicateSelection();
  const Uuid copy = *f.designer->primary();
  // The selection mixes a zone that the undo will delete with the tally, which has its own fixed
  // id. Only the deleted copy may fall out; clearing the whole selection would be wrong too.
  f.designer->setSelection({copy, ShowDesigner::tallyID()});
  f.undo().undo();
  EXPECT_EQ(f.designer->selection(), std::set<Uuid>{ShowDesigner::tallyID()});
  EXPECT_FALSE(f.zone(copy));
}

// The third of five slides on stage, the stage clock stopped.
struct LiveFixture : DesignerFixture {
  SlideDeck deck;
  // The base is built first, in live mode, and its inputs are filled afterwards. The tick comes
  // last because it composes the frame that tells the designer which slide is on stage.
  LiveFixture() : DesignerFixture(true) {
    for (int i = 0; i < 5; ++i) deck.slides.push_back(Slide{});
    inputs.deck = deck;
    // Positions count from zero, so 2 is the third slide.
    inputs.position.slide = 2;
    stage->tick(clock.now());
  }
};

TEST(ShowDesignerTest, LiveSlideScopeMakesThePerSlideCopyOnce) {
  LiveFixture f;
  f.designer->setLiveScope(ShowDesigner::LiveScope::slide);
  // Layout, zone, frame number and layout count are taken before the first change, because the
  // nudge switches the designer to a new layout with new zones.
  const StageLayout main = *f.designer->layout();
  const StageZone slide = f.first(StageElement::slide);
  f.designer->setSelectedZone(slide.id);
  const std::int64_t seq = f.stage->seq();
  const std::size_t layouts = f.show().layouts.size();

  f.designer->nudge(5, 0);
  EXPECT_EQ(f.stage->seq(), seq + 1);  // the stopped stage composes one frame
  // The override is looked up with both the slide's id and its index, and it leads to the layout
  // made for that slide.
  const auto over = f.show().overrideFor(f.deck.slides[2].id, 2);
  ASSERT_TRUE(over);
  ASSERT_TRUE(f.show().layout(over->layoutID));
  // Holding the layout by value keeps its id and zones usable after the second nudge changes the
  // show.
  const StageLayout copied = *f.show().layout(over->layoutID);
  const StageLayout* copy = &copied;
  // The name counts slides from one, so index 2 reads "slide 3".
  EXPECT_EQ(copy->name, main.name + " \u00B7 slide 3");
  EXPECT_NE(copy->id, main.id);
  EXPECT_EQ(*f.show().layout(main.id), main);  // the original stays for every other slide
  ASSERT_EQ(f.designer->selection().size(), 1u);
  // The copied zones have new ids, so the selection has to move to the counterpart of the selected
  // zone. Keeping the old id would leave nothing selected in the copy.
  const Uuid moved = *f.designer->selection().begin();
  EXPECT_NE(moved, slide.id);
  EXPECT_EQ(f.designer->primary(), moved);
  for (const auto& z : copy->zones) {
    for (const auto& old : main.zones) EXPECT_NE(z.id, old.id);
  }

  // The second change on that slide edits the copy itself.
  f.clock.advance(2);
  f.designer->nudge(5, 0);
  EXPECT_EQ(f.designer->layout()->id, copy->id);
  // One extra layout and one override after two changes show that the copy is made once and then
  // reused.
  EXPECT_EQ(f.show().layouts.size(), layouts + 1);
  EXPECT_EQ(f.show().slideLayouts.size(), 1u);
  EXPECT_EQ(f.stage->seq(), seq + 2);
}

TEST(ShowDesignerTest, LiveSlideScopeBeforeAnyFrameEditsTheLayoutItself) {
  // Live mode is on but nothing has been ticked, so no slide is known to make a copy for. The edit
  // falls back to the default layout and creates no override.
  DesignerFixture f(true);
  f.designer->setLiveScope(ShowDesigner::LiveScope::slide);
  const Uuid main = f.designer->layout()->id;
  EXPECT_EQ(main, *f.show().defaultLayoutID);
  f.designer->setSelectedZone(f.first(StageElement::slide).id);
  f.designer->setLocked(true);
  EXPECT_TRUE(f.show().slideLayouts.empty());
  EXPECT_TRUE(f.first(StageElement::slide).locked);
}

TEST(ShowDesignerTest, DragMovesOnlyAtTheReleaseInOneStep) {
  DesignerFixture f;
  f.designer->setSnapping(false);
  // The frontmost zone: nothing covers its centre.
  const StageZone slide = *f.zone(f.designer->makeItems({}).back().id);
  const StageRect start = StageGeometry::rect(slide, {1920, 1080}, SafeArea::uniform(0.05));
  // Pressing at the centre keeps clear of the resize handles, so the gesture is a move.
  const StageEdit::Point grab{start.midX(), start.midY()};
  const StageShow saved = f.saved();

  f.designer->pointerDown(grab, false, 1, 5);
  EXPECT_EQ(f.designer->selection(), std::set<Uuid>{slide.id});
  f.designer->pointerDragged({grab.x + 2, grab.y}, false, false, false, 4, 6, 10);  // inside the dead zone
  EXPECT_TRUE(f.designer->live().empty());
  f.designer->pointerDragged({grab.x + 30, grab.y + 10}, true, false, false, 4, 6, 10);  // shift: one axis
  ASSERT_EQ(f.designer->live().count(slide.id), 1u);
  // The pointer went 30 right and 10 down. With shift the larger distance wins, so x grows by 30
  // and y keeps its start value.
  EXPECT_EQ(f.designer->live().at(slide.id).x, start.x + 30);
  EXPECT_EQ(f.designer->live().at(slide.id).y, start.y);
  // During a drag the new place exists only in the designer's live rectangles and the stage's edit
  // preview; the show is changed at the release.
  ASSERT_TRUE(f.stage->editPreview());
  EXPECT_EQ(f.saved(), saved);  // a drag never writes show.json
  EXPECT_EQ(f.undo().count(), 0);

  f.designer->pointerUp();
  EXPECT_FALSE(f.stage->editPreview());
  EXPECT_TRUE(f.designer->live().empty());
  {
    // A designer gone in the middle of a drag takes its preview with it.
    auto other = f.make(false);
    other->setSnapping(false);
    other->setSelectedZone(slide.id);
    // The zone was moved 30 pixels by the first drag, so its centre is now 30 further right.
    other->pointerDown({start.midX() + 30, start.midY()}, false, 1, 5);
    other->pointerDragged({start.midX() + 90, start.midY()}, false, false, false, 4, 6, 10);
    EXPECT_TRUE(f.stage->editPreview());
  }
  EXPECT_FALSE(f.stage->editPreview());
  EXPECT_FALSE(f.designer->session());
  EXPECT_EQ(f.undoText(), "Move");
  // The zone stores a normalized frame, so turning it back into pixels may round; hence the
  // tolerance, which the live rectangle did not need.
  EXPECT_NEAR(StageGeometry::rect(*f.zone(slide.id), {1920, 1080}, SafeArea::uniform(0.05)).x, start.x + 30, 1e-9);
  EXPECT_TRUE(f.edited().customized);

  // Back to where it started: nothing committed.
  f.designer->pointerDown(grab, false, 1, 5);
  // The distance counts from the press, not from the zone's centre, so returning to `grab` gives
  // exactly zero although the zone has moved since `grab` was computed.
  f.designer->pointerDragged({grab.x + 100, grab.y}, false, false, false, 4, 6, 10);
  f.designer->pointerDragged(grab, false, false, false, 4, 6, 10);
  f.designer->pointerUp();
  // The single step is the first move. It also shows that the abandoned drag of the second
  // designer committed nothing.
  EXPECT_EQ(f.undo().count(), 1);
}

TEST(ShowDesignerTest, GroupMovesResizesMarqueeAndCancel) {
  DesignerFixture f;
  f.designer->setSnapping(false);
  const StageZone a = makeZone(StageElement::slide, {0, 0, 0.2, 0.2}, 0);
  const StageZone b = makeZone(StageElement::timer, {0.5, 0.5, 0.2, 0.2}, 1);
  f.setZones({a, b});
  const StageRect ra = StageGeometry::rect(a, {1920, 1080}, SafeArea::uniform(0.05));

  // A marquee over both selects both; a plain press on one keeps the group; dragging moves both.
  f.designer->pointerDown({5, 5}, false, 1, 5);
  f.designer->pointerDragged({1900, 1070}, false, false, false, 4, 6, 10);
  EXPECT_EQ(f.designer->selection(), (std::set<Uuid>{a.id, b.id}));
  EXPECT_EQ(f.designer->primary(), b.id);  // the topmost
  f.designer->pointerUp();
  EXPECT_EQ(f.undo().count(), 0);
  f.designer->pointerDown({ra.midX(), ra.midY()}, false, 1, 5);
  f.designer->pointerDragged({ra.midX() - 1000, ra.midY()}, false, false, false, 4, 6, 10);
  // The group stops at the canvas edge as a whole.
  EXPECT_EQ(f.designer->live().at(a.id).x, 0);
  f.designer->pointerUp();
  EXPECT_EQ(f.undoText(), "Move 2 Elements");

  // A resize from the handle of the one selected item.
  f.designer->setSelectedZone(a.id);
  // The rectangle is read again because the group move has shifted the zone; the old corner would
  // miss the handle.
  const StageRect now = StageGeometry::rect(*f.zone(a.id), {1920, 1080}, SafeArea::uniform(0.05));
  f.designer->pointerDown({now.maxX(), now.maxY()}, false, 1, 5);
  ASSERT_TRUE(f.designer->session());
  EXPECT_EQ(f.designer->session()->mode, ShowDesigner::DragSession::Mode::resize);
  EXPECT_EQ(f.designer->session()->handle, H::bottomRight);
  f.designer->pointerDragged({now.maxX() + 100, now.maxY()}, false, false, false, 4, 6, 10);
  EXPECT_EQ(f.designer->live().at(a.id).width, now.width + 100);
  // Escape drops it: nothing committed, the stored place stays.
  EXPECT_TRUE(f.designer->cancelDrag());
  EXPECT_FALSE(f.stage->editPreview());
  // The release still arrives after a cancel and must find no drag to commit.
  f.designer->pointerUp();
  EXPECT_EQ(f.undoText(), "Move 2 Elements");

  // A cancelled marquee puts back the selection it started from.
  f.designer->setSelection({a.id});
  // Shift keeps the selected zone while the rectangle, drawn from the lower right towards the
  // upper left, adds the second one.
  f.designer->pointerDown({1915, 1075}, true, 1, 5);
  f.designer->pointerDragged({1000, 600}, true, false, false, 4, 6, 10);
  EXPECT_EQ(f.designer->selection().size(), 2u);
  EXPECT_TRUE(f.designer->cancelDrag());
  EXPECT_EQ(f.designer->selection(), std::set<Uuid>{a.id});
  // The result tells whether a drag was there to cancel; the first call ended it, so the second
  // returns false.
  EXPECT_FALSE(f.designer->cancelDrag());
}

TEST(ShowDesignerTest, ShiftClickOnASelectedMemberTakesItOut) {
  DesignerFixture f;
  const StageZone a = makeZone(StageElement::slide, {0, 0, 0.2, 0.2}, 0);
  const StageZone b = makeZone(StageElement::timer, {0.5, 0.5, 0.2, 0.2}, 1);
  const StageZone c = makeZone(StageElement::joinQR, {0.8, 0, 0.1, 0.1}, 2);
  f.setZones({a, b, c});
  f.designer->setSelection({a.id, b.id, c.id});
  const StageRect rb = StageGeometry::rect(b, {1920, 1080}, SafeArea::uniform(0.05));
  // A plain click on a selected member keeps the whole group, since it could begin a group drag,
  // but makes that member the primary one.
  f.designer->pointerDown({rb.midX(), rb.midY()}, false, 1, 5);
  f.designer->pointerUp();
  EXPECT_EQ(f.designer->selection().size(), 3u);
  EXPECT_EQ(f.designer->primary(), b.id);
  f.designer->pointerDown({rb.midX(), rb.midY()}, true, 1, 5);
  f.designer->pointerUp();
  EXPECT_EQ(f.designer->selection(), (std::set<Uuid>{a.id, c.id}));
  // The primary was the zone taken out, so it must pass to a remaining member; which of the two is
  // left open.
  EXPECT_TRUE(f.designer->primary() == a.id || f.designer->primary() == c.id);
}

TEST(ShowDesignerTest, DoubleClickResetsToTheTemplate) {
  DesignerFixture f;
  // The frontmost item is used so that the click at its centre cannot land on a zone above it.
  const StageZone slide = *f.zone(f.designer->makeItems({}).back().id);
  f.designer->setSelectedZone(slide.id);
  f.designer->nudge(40, 0);
  const StageRect r = StageGeometry::rect(*f.zone(slide.id), {1920, 1080}, SafeArea::uniform(0.05));
  // The click count of 2 triggers the reset at the press. No drag session is opened, so no release
  // has to follow.
  f.designer->pointerDown({r.midX(), r.midY()}, false, 2, 5);
  EXPECT_FALSE(f.designer->session());
  EXPECT_EQ(f.undoText(), "Reset Position");
  EXPECT_EQ(f.zone(slide.id)->frame, slide.frame);
}

TEST(ShowDesignerTest, SetRectPlacesExactly) {
  DesignerFixture f;
  const StageZone slide = f.first(StageElement::slide);
  struct Case {
    const char* name;
    StageRect asked;
    StageRect placed;
  };
  // A negative width extends to the left: 200 - 50 gives x 150 and width 50. A width of 5000 is
  // cut to 1920, which leaves 0 as the only possible x. Sides of 3 are raised to the minimum of
  // 16.
  const std::vector<Case> cases{
      {"negative width", {200, 100, -50, 100}, {150, 100, 50, 100}},
      {"wider than the canvas", {300, 100, 5000, 100}, {0, 100, 1920, 100}},
      {"too small", {10, 10, 3, 3}, {10, 10, 16, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rectangle is absolute, so the cases can share one fixture without the earlier placement
    // affecting the next.
    f.designer->setRect(slide.id, c.asked);
    const StageRect r = StageGeometry::rect(*f.zone(slide.id), {1920, 1080}, SafeArea::uniform(0.05));
    EXPECT_NEAR(r.x, c.placed.x, 1e-6);
    EXPECT_NEAR(r.y, c.placed.y, 1e-6);
    EXPECT_NEAR(r.width, c.placed.width, 1e-6);
    EXPECT_NEAR(r.height, c.placed.height, 1e-6);
    EXPECT_EQ(f.undoText(), "Set Position");
  }
}

// Random presses, drags and releases over zones that start anywhere, also outside the canvas:
// every stored frame stays finite and every item inside the canvas after each gesture.
TEST(ShowDesignerTest, RandomGesturesKeepEveryFrameFiniteAndInside) {
  DesignerFixture f;
  // The fixed seed makes a failing round repeat on the next run with the same standard library.
  std::mt19937 random(20261217);
  // The range reaches far past each canvas edge, so many drags ask for places that must be held
  // back.
  std::uniform_real_distribution<double> anywhere(-600, 2600), small(-1, 1);
  std::vector<StageZone> zones;
  for (int i = 0; i < 6; ++i) {
    // The last of the six starts at x 1.0, already at the right edge, so it too begins outside.
    zones.push_back(makeZone(StageElement::timer, {0.2 * i, 0.1 * i, 0.2, 0.15}, i));
  }
  zones.push_back(makeZone(StageElement::slide, {1.4, -0.6, 0.3, 0.2}, 9));  // outside the canvas
  f.setZones(zones);
  auto inside = [&](const StageRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           r.x >= -1e-6 && r.y >= -1e-6 && r.maxX() <= 1920 + 1e-6 && r.maxY() <= 1080 + 1e-6;
  };
  // Zones that begin outside may stay there until a gesture moves them, so the start frames are
  // kept to tell them apart later.
  std::map<Uuid, NormalizedRect> initial;
  for (const auto& z : zones) initial[z.id] = z.frame;
  for (int round = 0; round < 200; ++round) {
    // The items are built anew in each round, because the previous gesture may have moved or
    // resized them and the press point must match the current place.
    const auto items = f.designer->makeItems({});
    const auto& item = items[random() % items.size()];
    // Selecting the item alone makes its handles active, which a resize press depends on.
    f.designer->setSelectedZone(item.id);
    // A press on a handle (resize) or inside (move).
    const bool resize = random() % 2 == 0;
    // The resize press sits on the middle of the right edge, up to one pixel off in height.
    const StageEdit::Point p = resize ? StageEdit::Point{item.rect.maxX(), item.rect.midY() + small(random)}
                                      : StageEdit::Point{item.rect.midX(), item.rect.midY()};
    f.designer->setSnapping(random() % 2 == 0);
    f.designer->pointerDown(p, false, 1, 5);
    for (int step = 0; step < 3; ++step) {
      f.designer->pointerDragged({anywhere(random), anywhere(random)}, random() % 3 == 0, random() % 3 == 0, false, 4,
                                 6, 10);
      for (const auto& [id, r] : f.designer->live()) EXPECT_TRUE(inside(r)) << "round " << round;
    }
    f.designer->pointerUp();
    // Only finiteness is checked here, since zones not yet moved may still lie outside the canvas.
    for (const auto& z : f.edited().zones) {
      EXPECT_TRUE(std::isfinite(z.frame.x) && std::isfinite(z.frame.y) && std::isfinite(z.frame.width) &&
                  std::isfinite(z.frame.height));
    }
  }
  // Every item a gesture placed lies inside the canvas.
  int placed = 0;
  for (const auto& item : f.designer->makeItems({})) {
    // An unchanged frame means that no gesture has placed this zone, so its position proves
    // nothing about the limits.
    if (f.zone(item.id)->frame == initial[item.id]) continue;
    ++placed;
    EXPECT_TRUE(inside(item.rect));
  }
  // At least five of the seven zones must have moved; otherwise the loop above could pass by
  // skipping nearly all of them.
  EXPECT_GT(placed, 4);
}

}  // namespace
}  // namespace qv::test
