// The designer's arrangement, layout, output, rule, image and brand commands on a real stage
// controller, show.json read back after each.

#include <gtest/gtest.h>

#include <QColor>
#include <QUndoStack>
#include <fstream>

#include "DesignerFixture.h"

namespace qv::test {
namespace {

const StageSize hd{1920, 1080};
// Five percent of 1920 × 1080 is 96 and 54 pixels a side, which leaves the safe rectangle {96, 54,
// 1728, 972} written out in the tests below.
const SafeArea five = SafeArea::uniform(0.05);

// Zones store fractions; this turns them back into canvas pixels so that expectations can be
// written in pixels.
StageRect rectOf(const StageZone& z) { return StageGeometry::rect(z, hd, five); }

TEST(ShowDesignerCommandsTest, AlignAndDistribute) {
  DesignerFixture f;
  // Given in pixels and stored as fractions of the safe rectangle. An x of 0 lies 96 pixels left
  // of that rectangle, so positions outside it are allowed.
  const StageZone a = makeZone(StageElement::slide, StageGeometry::normalized({0, 100, 100, 50}, {96, 54, 1728, 972}));
  const StageZone b = makeZone(StageElement::timer, StageGeometry::normalized({50, 300, 100, 50}, {96, 54, 1728, 972}), 1);
  StageZone c = makeZone(StageElement::joinQR, StageGeometry::normalized({400, 500, 100, 50}, {96, 54, 1728, 972}), 2);
  f.setZones({a, b, c});

  // One element aligns with the safe rectangle.
  f.designer->setSelectedZone(b.id);
  f.designer->align(StageEdit::Align::left);
  EXPECT_NEAR(rectOf(*f.zone(b.id)).x, 96, 1e-9);
  EXPECT_EQ(f.undoText(), "Align left edges");

  f.designer->setSelection({a.id, b.id, c.id});
  // Undoes the effect of the alignment, which had moved this zone to 96, so that the gaps are
  // uneven again before distributing.
  f.designer->setRect(b.id, {50, 300, 100, 50});
  f.designer->distribute(StageEdit::Axis::horizontal);
  EXPECT_EQ(f.undoText(), "Distribute");
  EXPECT_NEAR(rectOf(*f.zone(a.id)).x, 0, 1e-9);
  // The outer zones stay. They span 0 to 500, the three widths take 300, and the remaining 200
  // makes two gaps of 100, so the middle zone starts at 200.
  EXPECT_NEAR(rectOf(*f.zone(b.id)).x, 200, 1e-9);
  EXPECT_NEAR(rectOf(*f.zone(c.id)).x, 400, 1e-9);

  // A locked member anchors a mutual alignment without moving; two unlocked can't distribute.
  f.designer->setSelection({c.id});
  // Locking acts on the current selection, so the zone has to be selected alone first.
  f.designer->setLocked(true);
  EXPECT_EQ(f.undoText(), "Lock");
  f.designer->setSelection({a.id, c.id});
  f.designer->align(StageEdit::Align::right);
  // The locked zone's right edge is 400 + 100, and the other zone moves to meet it.
  EXPECT_NEAR(rectOf(*f.zone(a.id)).maxX(), 500, 1e-9);
  EXPECT_NEAR(rectOf(*f.zone(c.id)).x, 400, 1e-9);
  const int steps = f.undo().count();
  f.designer->setSelection({a.id, b.id, c.id});
  f.designer->distribute(StageEdit::Axis::vertical);
  // With one of the three locked only two could move, so the command leaves the layout alone and
  // adds no undo step.
  EXPECT_EQ(f.undo().count(), steps);
}

TEST(ShowDesignerCommandsTest, NudgeClampsTheGroupAtTheCanvasEdge) {
  DesignerFixture f;
  // Starts 50 pixels outside the canvas, so the group as a whole is out of bounds before the first
  // nudge.
  const StageZone a = makeZone(StageElement::slide, StageGeometry::normalized({-50, 10, 100, 50}, {96, 54, 1728, 972}));
  const StageZone b = makeZone(StageElement::timer, StageGeometry::normalized({100, 10, 100, 50}, {96, 54, 1728, 972}), 1);
  f.setZones({a, b});
  f.designer->setSelection({a.id, b.id});
  f.designer->nudge(0, 1);  // pulls the group inside whatever the arrow
  EXPECT_NEAR(rectOf(*f.zone(a.id)).x, 0, 1e-9);
  // The correction of 50 applies to the whole group: -50 becomes 0 and 100 becomes 150, so the
  // distance between the zones is kept.
  EXPECT_NEAR(rectOf(*f.zone(b.id)).x, 150, 1e-9);
  EXPECT_NEAR(rectOf(*f.zone(a.id)).y, 11, 1e-9);
  const int steps = f.undo().count();
  // Time passes so that the second nudge comes well after the first; the unchanged count then
  // speaks for no movement, not for two quick presses counted together.
  f.clock.advance(2);
  f.designer->nudge(-1, 0);  // already at the edge: nothing moves, no step
  EXPECT_EQ(f.undo().count(), steps);
}

TEST(ShowDesignerCommandsTest, ReorderRenumbersAndNamesItsStep) {
  DesignerFixture f;
  const StageZone a = makeZone(StageElement::slide, {0, 0, 0.1, 0.1}, 0);
  const StageZone b = makeZone(StageElement::timer, {0, 0, 0.1, 0.1}, 5);
  const StageZone c = makeZone(StageElement::joinQR, {0, 0, 0.1, 0.1}, 9);
  f.setZones({a, b, c});
  f.designer->setSelection({c.id});
  f.designer->reorder(ShowDesigner::Order::forward);  // already frontmost, but z 0, 5, 9 renumber
  EXPECT_EQ(f.undoText(), "Bring Forward");
  EXPECT_EQ(f.zone(b.id)->z, 1);
  EXPECT_EQ(f.zone(c.id)->z, 2);
  const int steps = f.undo().count();
  // The numbers are now 0, 1, 2 with this zone on top, so neither the order nor the numbering
  // changes and no step is added.
  f.designer->reorder(ShowDesigner::Order::forward);
  EXPECT_EQ(f.undo().count(), steps);
  f.designer->reorder(ShowDesigner::Order::back);
  EXPECT_EQ(f.undoText(), "Send Backward");
  // Order::back goes the whole way down, from 2 to 0, not one place.
  EXPECT_EQ(f.zone(c.id)->z, 0);
  // The tally is an overlay, not a zone. Reordering or duplicating it does nothing, so the single
  // extra step counted below is the move to the back.
  f.designer->setSelection({ShowDesigner::tallyID()});
  f.designer->reorder(ShowDesigner::Order::front);
  f.designer->duplicateSelection();
  EXPECT_EQ(f.undo().count(), steps + 1);
}

TEST(ShowDesignerCommandsTest, DuplicatesGoOnTopUnlockedAndWithoutCameras) {
  DesignerFixture f;
  StageZone a = makeZone(StageElement::slide, {0, 0, 0.2, 0.2}, 3);
  // Locked so that the copy can be seen to start unlocked.
  a.locked = true;
  StageZone b = makeZone(StageElement::timer, {0.9, 0.9, 0.1, 0.1}, 7);
  // With bleed the fractions refer to the whole canvas, so 0.9 + 0.1 reaches its edge exactly.
  b.bleed = true;  // touches the canvas's bottom right corner
  // Not selected, but it holds the highest z. The copies must start above it at 10, not just above
  // the zones they were made from.
  const StageZone top = makeZone(StageElement::joinQR, {0.4, 0.4, 0.1, 0.1}, 9);
  f.setZones({a, b, top});
  f.designer->setSelection({a.id, b.id});
  f.designer->duplicateSelection();
  EXPECT_EQ(f.undoText(), "Duplicate");
  ASSERT_EQ(f.edited().zones.size(), 5u);
  // Copies are appended after the three originals, in the same order. These references point into
  // the layout, so they are read before any further edit.
  const StageZone& copyA = f.edited().zones[3];
  const StageZone& copyB = f.edited().zones[4];
  EXPECT_EQ(copyA.z, 10);
  EXPECT_EQ(copyB.z, 11);
  EXPECT_FALSE(copyA.locked);
  EXPECT_EQ(f.designer->selection(), (std::set<Uuid>{copyA.id, copyB.id}));
  EXPECT_EQ(f.designer->primary(), copyB.id);
  // A copy is shifted by 20 pixels so that it doesn't hide its original, as far as the canvas
  // leaves room.
  EXPECT_NEAR(rectOf(copyA).x, rectOf(a).x + 20, 1e-9);
  EXPECT_NEAR(rectOf(copyB).x, rectOf(b).x, 1e-9);  // clamped onto itself
  EXPECT_TRUE(f.edited().customized);
}

TEST(ShowDesignerCommandsTest, DeleteTakesZonesAndSwitchesOverlaysOff) {
  DesignerFixture f;
  // True adds the tally, false the lower third. The new overlay also becomes the selection.
  f.designer->addOverlay(true);
  EXPECT_EQ(f.undoText(), "Add LIVE Tally");
  const int steps = f.undo().count();
  f.designer->addOverlay(true);  // already on: no step, still selected
  EXPECT_EQ(f.undo().count(), steps);
  EXPECT_EQ(f.designer->selection(), std::set<Uuid>{ShowDesigner::tallyID()});
  // With only an overlay selected there is no zone to return.
  EXPECT_FALSE(f.designer->zone());

  const StageZone slide = f.first(StageElement::slide);
  f.designer->setSelection({slide.id, ShowDesigner::tallyID()});
  f.designer->deleteSelection();
  EXPECT_FALSE(f.saved().overlays.liveTally);
  EXPECT_FALSE(f.zone(slide.id));
  EXPECT_TRUE(f.designer->selection().empty());
  // One delete makes two steps, the overlay switch below and the zones on top. The first undo
  // therefore brings the slide zone back while the tally stays off, and the second restores the
  // tally.
  EXPECT_EQ(f.undo().count(), steps + 2);
  f.undo().undo();
  EXPECT_TRUE(f.zone(slide.id));
  EXPECT_FALSE(f.show().overlays.liveTally);
  f.undo().undo();
  EXPECT_TRUE(f.show().overlays.liveTally);
}

TEST(ShowDesignerCommandsTest, FlagsBleedAndOverlayPlacements) {
  DesignerFixture f;
  f.designer->addOverlay(false);
  f.designer->setHidden(true);
  EXPECT_EQ(f.undoText(), "Hide");
  // Hiding needs somewhere to keep the flag, so the overlay has a stored placement from here on.
  ASSERT_TRUE(f.edited().lowerThird);
  EXPECT_TRUE(f.edited().lowerThird->hidden);
  // The stored placement sits 6 pixels inside the safe area's left edge at 96.
  EXPECT_NEAR(StageGeometry::place(f.edited().lowerThird->frame, {96, 54, 1728, 972}).x, 102, 1e-9);
  f.designer->setHidden(false);
  EXPECT_EQ(f.undoText(), "Show");

  const StageZone slide = f.first(StageElement::slide);
  const StageRect before = rectOf(slide);
  f.designer->setSelectedZone(slide.id);
  // Bleed changes what the fractions refer to, from the safe rectangle to the canvas, so the frame
  // is rewritten to keep the zone in place. A left edge at 96 pixels goes from 0 to 96 / 1920 =
  // 0.05.
  f.designer->setBleed(true);
  EXPECT_EQ(f.undoText(), "Edit");
  EXPECT_TRUE(f.zone(slide.id)->bleed);
  const StageRect after = rectOf(*f.zone(slide.id));
  EXPECT_NEAR(after.x, before.x, 1e-9);
  EXPECT_NEAR(after.width, before.width, 1e-9);
  f.designer->setAspectLock(true);
  EXPECT_EQ(f.undoText(), "Lock Aspect");
  EXPECT_TRUE(f.zone(slide.id)->aspectLock);
}

TEST(ShowDesignerCommandsTest, AddZoneSizesAndStacksTheNewZone) {
  DesignerFixture f;
  const StageZone captions = makeZone(StageElement::captions, {0, 0, 1, 0.1}, 4);
  f.setZones({captions});
  f.designer->addZone(StageElement::captions);
  EXPECT_EQ(f.undoText(), "Add Captions");
  const StageZone* added = f.zone(*f.designer->primary());
  ASSERT_TRUE(added);
  EXPECT_EQ(f.designer->selection(), std::set<Uuid>{added->id});
  EXPECT_NEAR(added->frame.x, 0.1, 1e-12);
  // Centred in both directions: (1 - 0.8) / 2 = 0.1 and (1 - 0.16) / 2 = 0.42.
  EXPECT_NEAR(added->frame.y, 0.42, 1e-12);
  EXPECT_NEAR(added->frame.width, 0.8, 1e-12);
  EXPECT_NEAR(added->frame.height, 0.16, 1e-12);
  // One above the highest z in the layout, which is 4. In the empty layout further down the first
  // zone gets 1.
  EXPECT_EQ(added->z, 5);
  EXPECT_FALSE(added->sourceID);
  EXPECT_EQ(f.saved().layout(f.edited().id)->zones.size(), 2u);

  f.setZones({});
  f.designer->addZone(StageElement::slide);
  const StageZone* slide = f.zone(*f.designer->primary());
  ASSERT_TRUE(slide);
  // The same centring gives a slide zone 0.45 wide and 0.4 high.
  EXPECT_NEAR(slide->frame.x, 0.275, 1e-12);
  EXPECT_NEAR(slide->frame.y, 0.3, 1e-12);
  EXPECT_EQ(slide->z, 1);
}

TEST(ShowDesignerCommandsTest, ResetToTemplate) {
  DesignerFixture f;
  // The Q&A rail layout has one rail; a second one added by hand has no counterpart.
  f.designer->newLayout("slide-rail");
  f.designer->addZone(StageElement::qaRail);
  const Uuid extra = *f.designer->primary();
  const int steps = f.undo().count();
  // Nothing in this set has a template counterpart, so the designer explains and beeps instead of
  // adding a step.
  f.designer->resetToTemplate({extra});
  EXPECT_EQ(f.designer->message(), "This element isn't part of the layout's template.");
  EXPECT_EQ(f.beeps, 1);
  EXPECT_EQ(f.undo().count(), steps);
  f.designer->addOverlay(true);
  f.designer->setSelection({ShowDesigner::tallyID()});
  // Moving the tally gives it a placement of its own, which the reset then has to remove.
  f.designer->nudge(-30, 0);
  ASSERT_TRUE(f.edited().tally);
  // In a mixed set the extra rail is passed over and the tally is reset by dropping its placement.
  // As something was reset, the earlier message is cleared.
  f.designer->resetToTemplate({extra, ShowDesigner::tallyID()});
  EXPECT_FALSE(f.edited().tally);
  EXPECT_FALSE(f.designer->message());
  EXPECT_EQ(f.undoText(), "Reset Position");

  f.designer->resetLayoutToTemplate();
  EXPECT_EQ(f.undoText(), "Reset to Template");
  // Resetting the whole layout, unlike resetting elements, does remove a zone that was added by
  // hand.
  EXPECT_FALSE(f.zone(extra));
  EXPECT_FALSE(f.edited().customized);
}

TEST(ShowDesignerCommandsTest, LayoutsAreMadeCopiedAdaptedAndDeleted) {
  DesignerFixture f;
  f.designer->duplicateLayout();
  EXPECT_EQ(f.designer->layout()->name, "Slide + captions bar copy");
  EXPECT_EQ(f.undoText(), "Duplicate Layout");

  // Adapted for a 32:9 wall and a 2560 × 1080 screen.
  struct Case {
    std::int64_t width, height;
    const char* name;
  };
  // 3840 / 1080 equals 32 / 9 and is named as that ratio; 2560 / 1080 is 2.370 and is written as a
  // decimal.
  for (const Case& c : {Case{3840, 1080, "Slide + captions bar (32:9)"}, Case{2560, 1080, "Slide + captions bar (2.37:1)"}}) {
    SCOPED_TRACE(c.name);
    // Adapting leaves the new layout selected, so each round returns to the default one. The
    // canvas size has to be set before adapting, which takes the aspect from it.
    f.designer->setSelectedLayout(f.show().defaultLayoutID);
    f.designer->setCanvasSize(c.width, c.height);
    EXPECT_EQ(f.undoText(), "Canvas Size");
    f.designer->adaptToAspect();
    EXPECT_EQ(f.designer->layout()->name, c.name);
    EXPECT_EQ(f.undoText(), "Adapt Layout");
    EXPECT_TRUE(f.saved().layout(f.designer->layout()->id));
  }

  // Deleting a layout that a rule switches to takes the rule and frees the outputs.
  const StageLayout* qa = nullptr;
  for (const auto& l : f.show().layouts) {
    if (l.templateKey == "qa-focus") qa = &l;
  }
  ASSERT_TRUE(qa);
  // Copied out, because the update and the delete below change the list that qa points into.
  const Uuid qaID = qa->id;
  const RuleAction toQA{RuleAction::SwitchLayout{qaID}};
  // Counts rules with at least one action that switches to this layout.
  auto switching = [&](const StageShow& s) {
    return std::count_if(s.rules.begin(), s.rules.end(), [&](const StageRule& r) {
      return std::find(r.actions.begin(), r.actions.end(), toQA) != r.actions.end();
    });
  };
  // Without such a rule beforehand, the zero expected after the delete would prove nothing.
  ASSERT_GT(switching(f.show()), 0);
  f.stage->update([&](StageShow& s) { s.outputs[1].layoutID = qaID; });
  f.designer->setSelectedLayout(qaID);
  f.designer->deleteLayout();
  EXPECT_EQ(f.undoText(), "Delete Layout");
  const StageShow saved = f.saved();
  EXPECT_FALSE(saved.layout(qaID));
  EXPECT_EQ(switching(saved), 0);
  // The output is left without a layout of its own instead of holding the id of one that is gone.
  EXPECT_FALSE(saved.outputs[1].layoutID);
  EXPECT_EQ(f.designer->selectedLayout(), saved.defaultLayoutID);
}

TEST(ShowDesignerCommandsTest, DeletingTheDefaultPicksTheNextProjectorLayout) {
  DesignerFixture f;
  StageLayout stream = StageTemplates::make("pip-camera", 16.0 / 9.0, five);
  StageLayout projector = StageTemplates::make("qa-focus", 16.0 / 9.0, five);
  // Taken by value, since the update replaces the list it comes from.
  const StageLayout main = *f.designer->layout();
  // The stream layout comes directly after the default, so taking simply the next one in the list
  // would pick the wrong kind.
  f.stage->update([&](StageShow& s) { s.layouts = {main, stream, projector}; });
  f.designer->deleteLayout();
  EXPECT_EQ(f.show().defaultLayoutID, projector.id);
  f.designer->deleteLayout();
  f.designer->deleteLayout();  // the last layout stays
  EXPECT_EQ(f.show().layouts.size(), 1u);
}

TEST(ShowDesignerCommandsTest, OutputsChooseTheEditedLayoutAndTheCanvas) {
  DesignerFixture f(false, false);
  StageShow empty("Empty", f.clock.now());
  empty.layouts = {StageTemplates::make("slide-captions", 16.0 / 9.0, five)};
  f.stage->open(empty);
  // The show has no output to hold a size, so the command creates one named Projector. The safe
  // area set next goes to that same output.
  f.designer->setCanvasSize(3840, 1080);
  ASSERT_EQ(f.show().outputs.size(), 1u);
  EXPECT_EQ(f.show().outputs[0].name, "Projector");
  EXPECT_EQ(f.show().outputs[0].width, 3840);
  EXPECT_EQ(f.undoText(), "Canvas Size");
  f.designer->setSafeArea(SafeArea::uniform(0.1));
  EXPECT_EQ(f.saved().outputs[0].safeArea, SafeArea::uniform(0.1));
  EXPECT_EQ(f.undoText(), "Safe Area");

  DesignerFixture g;
  const StageOutputConfig recording = g.show().outputs[2];
  g.designer->setSelection({g.first(StageElement::slide).id});
  g.designer->setZoom(2);
  g.designer->selectOutput(recording.id);
  // Choosing an output opens the layout it shows, here the default stream layout. Selection and
  // zoom belonged to the previous layout and are dropped.
  EXPECT_EQ(g.designer->selectedLayout(), g.show().defaultStreamLayout()->id);
  EXPECT_TRUE(g.designer->selection().empty());
  EXPECT_FALSE(g.designer->zoom());
  EXPECT_EQ(g.designer->target().id, recording.id);
  g.designer->selectOutput(std::nullopt);
  EXPECT_FALSE(g.designer->targetOutput());
}

TEST(ShowDesignerCommandsTest, UseForSlideReplacesOverridesByIndexAndId) {
  DesignerFixture f;
  const Uuid s = Uuid::random(), other = Uuid::random();
  f.stage->update([&](StageShow& show) {
    // The first entry matches slide index 2, the second matches the id at another index, and the
    // third matches neither.
    show.slideLayouts = {{other, 2, show.layouts[1].id}, {s, 4, show.layouts[1].id}, {std::nullopt, 7, show.layouts[1].id}};
  });
  f.designer->useForSlide(2, s);
  EXPECT_EQ(f.undoText(), "Use for Slide");
  const auto saved = f.saved().slideLayouts;
  // Both matches are removed and one new entry is added at the end, so the untouched index 7 moves
  // to the front.
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].slideIndex, 7);
  EXPECT_EQ(saved[1], (SlideLayoutOverride{s, 2, f.designer->layout()->id}));
}

TEST(ShowDesignerCommandsTest, RuleCommands) {
  DesignerFixture f;
  f.designer->addRule();
  const StageRule rule = f.saved().rules.back();
  EXPECT_EQ(rule.name, "New rule");
  EXPECT_TRUE(rule.enabled);
  EXPECT_EQ(rule.trigger.label(), "a new question arrives");
  EXPECT_FALSE(rule.condition);
  // A new rule works as it stands: enabled, without a condition, and with one action already in
  // place.
  EXPECT_EQ(rule.actions, (std::vector<RuleAction>{RuleAction::ShowBlurb{8}}));
  EXPECT_FALSE(rule.preset);
  f.designer->editRule(rule.id, [](StageRule& r) { r.name = "Pop questions"; });
  EXPECT_EQ(f.saved().rules.back().name, "Pop questions");
  const int steps = f.undo().count();
  // Ids that belong to no rule change nothing and add no undo step.
  f.designer->editRule(Uuid::random(), [](StageRule& r) { r.name = "nobody"; });
  f.designer->deleteRule(Uuid::random());
  EXPECT_EQ(f.undo().count(), steps);
  f.designer->deleteRule(rule.id);
  EXPECT_FALSE(f.saved().rules.back().id == rule.id);
  EXPECT_EQ(f.undoText(), "Edit");

  const auto presets = StagePresets::all();
  const std::size_t before = f.show().rules.size();
  f.designer->addPresetRules(presets.front(), false);
  ASSERT_EQ(f.show().rules.size(), before + presets.front().rules.size());
  // The second argument sets whether the rules start enabled. They keep the preset's id either
  // way.
  EXPECT_FALSE(f.show().rules.back().enabled);
  EXPECT_EQ(f.show().rules.back().preset, presets.front().id);
}

TEST(ShowDesignerCommandsTest, ChosenImagesGoIntoTheShowsAssets) {
  DesignerFixture f;
  // The stream that writes this file lives in its own block, so the content is flushed and the
  // file closed before it is copied.
  const std::filesystem::path picked = f.dir.pathStd() + "/logo.png";
  { std::ofstream(picked) << "not really a picture"; }
  f.designer->hooks.chooseImage = [&] { return std::optional<std::filesystem::path>(picked); };
  f.designer->chooseLogo();
  // Stored relative to the show's folder, not as the path that was picked.
  EXPECT_EQ(f.saved().branding.logoPath, "assets/logo.png");
  f.designer->addSponsorLogo();
  f.designer->addSponsorLogo();
  // The same file is picked each time. A taken name gets the next free number, and logo, sponsors
  // and end image share one folder and one numbering.
  EXPECT_EQ(f.saved().branding.sponsorLogos, (std::vector<std::string>{"assets/logo-2.png", "assets/logo-3.png"}));
  const std::filesystem::path folder = f.stage->store().folder(f.show());
  EXPECT_TRUE(std::filesystem::exists(folder / "assets" / "logo-2.png"));
  f.designer->chooseEndImage();
  EXPECT_EQ(f.undoText(), "Edit Scene");
  EXPECT_EQ(f.saved().scenes.end.imagePath, "assets/logo-4.png");

  f.designer->addSponsorLogo();
  // Lists logo-2 twice, making 2, 3, 5, 2. Removing it takes out both entries and leaves 3 and 5
  // in order.
  f.designer->stage().update([](StageShow& s) { s.branding.sponsorLogos.push_back("assets/logo-2.png"); });
  f.designer->removeSponsorLogo("assets/logo-2.png");
  EXPECT_EQ(f.saved().branding.sponsorLogos, (std::vector<std::string>{"assets/logo-3.png", "assets/logo-5.png"}));
  f.designer->removeLogo();
  EXPECT_FALSE(f.saved().branding.logoPath);
  // Removing a logo clears the reference only; the copied file stays in the assets folder.
  EXPECT_TRUE(std::filesystem::exists(folder / "assets" / "logo.png"));

  // A cancelled panel, a failed copy: nothing changes and nothing is said.
  const int steps = f.undo().count();
  f.designer->hooks.chooseImage = [] { return std::optional<std::filesystem::path>(); };
  f.designer->chooseLogo();
  // This path was never created, so copying from it fails.
  f.designer->hooks.chooseImage = [&] { return std::optional<std::filesystem::path>(f.dir.pathStd() + "/gone.png"); };
  f.designer->chooseLogo();
  EXPECT_EQ(f.undo().count(), steps);
  EXPECT_FALSE(f.designer->message());
  EXPECT_EQ(f.beeps, 0);
}

TEST(ShowDesignerCommandsTest, BrandEdits) {
  DesignerFixture f;
  struct Case {
    const char* name;
    QColor colour;
    std::string hex;
  };
  const std::vector<Case> cases{
      {"grey 0.5 rounds up", QColor::fromRgbF(0.5f, 0.5f, 0.5f), "#808080"},
      {"white", QColor(Qt::white), "#FFFFFF"},
      {"alpha is left out", QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.5f), "#FF0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer to member selects which brand colour to change. Values are stored as upper-case
    // hex.
    f.designer->setColour(&SeriesBranding::accent, c.colour);
    EXPECT_EQ(f.saved().branding.accent, c.hex);
  }
  const int steps = f.undo().count();
  f.designer->setColour(&SeriesBranding::accent, QColor());  // no sRGB form
  // Depends on the last case above having left the accent at #FF0000.
  f.designer->setColour(&SeriesBranding::accent, QColor(Qt::red));  // the value it has
  EXPECT_EQ(f.undo().count(), steps);

  f.designer->setLanguage("de");
  EXPECT_EQ(f.saved().language, "de");
  f.designer->setLanguage("");
  EXPECT_FALSE(f.saved().language);
  f.designer->setShowName("Keynote day");
  f.designer->setLook(StageLook::paper);
  f.designer->setPublicTimer(true);
  f.designer->setTransitions(false);
  f.designer->setSeriesName("Series");
  f.designer->setSponsorLabel("With thanks");
  // Read once after all the setters, so it also shows that no later edit overwrote an earlier one.
  const StageShow saved = f.saved();
  EXPECT_EQ(saved.name, "Keynote day");
  EXPECT_EQ(saved.look, StageLook::paper);
  EXPECT_TRUE(saved.publicTimer);
  EXPECT_FALSE(saved.overlays.transitions);
  EXPECT_EQ(saved.branding.seriesName, "Series");
  EXPECT_EQ(saved.branding.sponsorLabel, "With thanks");
  EXPECT_EQ(f.undoText(), "Edit");
}

}  // namespace
}  // namespace qv::test
