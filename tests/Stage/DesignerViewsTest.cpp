// The show designer's views on a real stage controller over a temporary show library: the texts
// they show as tables, the canvas under real mouse and key events, the inspector's fields and the
// window's panes; show.json read back after each edit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegion>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <map>
#include <set>

#include "DesignerFixture.h"
#include "Stage/ColourWell.h"
#include "Stage/ShowDesigner/InspectorTexts.h"
#include "Stage/ShowDesigner/ShowDesignerView.h"
#include "Stage/ShowDesigner/ZoneInspector.h"
#include "Stage/StageEditorView/EditorTexts.h"
#include "Stage/StageEditorView/StageEditorCanvas.h"
#include "Stage/StageEditorView/StageEditorToolbar.h"
#include "Stage/StageSample.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleEnv.h"
#include "support/Contrast.h"

namespace qv::test {
namespace {

// Tests the designer from its pure text and number helpers up to the complete window. Helper tests
// run on tables; canvas tests send mouse and key events straight to the widget and compare the
// designer's geometry, the saved show and the undo stack. Inspector and toolbar tests find fields
// by object name and turn the event loop after an edit, because a body may be rebuilt on a later
// turn. The last tests grab pictures of the window in each style and look for faint marks and cut
// rows. Time comes from the fixture's clock, so merging edits into one undo step doesn't depend on
// the speed of the machine.
TEST(EditorTextsTest, ZoomLadderAndPercentage) {
  struct Case {
    double z, up, down;
  };
  // Each step goes to the next rung strictly above or below, also from a value between rungs: 0.7
  // goes up to 0.75 and down to 0.67. At the ends the value stays put, 4 going up and 0.25 going
  // down.
  for (const Case& c : std::vector<Case>{{0.5, 0.67, 0.33}, {0.7, 0.75, 0.67}, {4, 4, 3}, {0.26, 0.33, 0.25},
                                         {1, 1.5, 0.75}, {0.42, 0.5, 0.33}, {0.25, 0.33, 0.25}}) {
    SCOPED_TRACE(c.z);
    EXPECT_DOUBLE_EQ(EditorTexts::zoomStepUp(c.z), c.up);
    EXPECT_DOUBLE_EQ(EditorTexts::zoomStepDown(c.z), c.down);
  }
  // With no zoom chosen, the scale at which the picture was last fitted is the current zoom.
  EXPECT_DOUBLE_EQ(EditorTexts::currentZoom(std::nullopt, 0.42), 0.42);
  EXPECT_EQ(EditorTexts::zoomPercent(0.42), "42%");
  EXPECT_EQ(EditorTexts::zoomPercent(0.333), "33%");
  EXPECT_EQ(EditorTexts::zoomPercent(0.125), "13%");
  EXPECT_EQ(EditorTexts::zoomPercent(std::nan("")), "\u2014");
  // The second argument tells the two kinds of wheel movement apart: one unit adds a tenth when it
  // is false and a hundredth when it is true. A pinch multiplies: 0.4 with a change of 0.5 gives
  // 0.4 × 1.5 = 0.6.
  EXPECT_NEAR(EditorTexts::wheelZoom(1, false, 1), 1.1, 1e-12);
  EXPECT_NEAR(EditorTexts::wheelZoom(1, true, 1), 1.01, 1e-12);
  EXPECT_NEAR(EditorTexts::pinchZoom(0.4, 0.5), 0.6, 1e-12);
  // 1080 / 1920 is 0.5625 and has no named ratio here, so it is written as a number to one. 3840 /
  // 1080 is 3.56 and is recognised as 32:9.
  EXPECT_EQ(EditorTexts::sizeTitle(1080, 1920, 1080.0 / 1920.0), "1080\u00D71920 \u00B7 0.56:1");
  EXPECT_EQ(EditorTexts::sizeTitle(3840, 1080, 3840.0 / 1080.0), "3840\u00D71080 \u00B7 32:9");
  EXPECT_EQ(EditorTexts::clampSide(10), 16);
  EXPECT_EQ(EditorTexts::clampSide(99999), 16384);
}

TEST(EditorTextsTest, PixelsPercentagesAndLabels) {
  struct Case {
    double v, extent;
    std::int64_t px;
    double pct;
  };
  // Halves round away from zero, so 12.5 gives 13 and -12.5 gives -13. Percentages have one
  // decimal: 37 of 1080 is 3.43 and shows as 3.4, while 1919.6 of 1920 is 99.98 and shows as
  // 100.0.
  for (const Case& c : std::vector<Case>{{480, 1920, 480, 25.0}, {960, 1920, 960, 50.0}, {37, 1080, 37, 3.4},
                                         {1, 1920, 1, 0.1}, {1079, 1080, 1079, 99.9}, {0.49, 1920, 0, 0.0},
                                         {1919.6, 1920, 1920, 100.0}, {12.5, 1920, 13, 0.7}, {-12.5, 1920, -13, -0.7},
                                         {640.5, 1920, 641, 33.4}}) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(EditorTexts::whole(c.v), c.px);
    ASSERT_TRUE(EditorTexts::percent(c.v, c.extent));
    EXPECT_DOUBLE_EQ(*EditorTexts::percent(c.v, c.extent), c.pct);
  }
  // A value that isn't finite gives no number at all, neither pixels nor a percentage. The label
  // below then puts a dash in that place and still shows the other three numbers.
  EXPECT_FALSE(EditorTexts::whole(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(EditorTexts::percent(std::nan(""), 1920));
  EXPECT_EQ(EditorTexts::nameLabel("Captions", {96, 864, 1728, 160}, true), "Captions  96, 864  1728\u00D7160");
  EXPECT_EQ(EditorTexts::nameLabel("Captions", {96, 864, 1728, 160}, false), "Captions");
  EXPECT_EQ(EditorTexts::nameLabel("Slide", {std::nan(""), 0, 10, 10}, true), "Slide  \u2014, 0  10\u00D710");
}

TEST(InspectorTextsTest, LinesOfTheLayoutSection) {
  const Uuid layout = Uuid::random(), other = Uuid::random();
  // Slide indexes are stored from 0 and shown from 1. The first layout has 4 and 1, which read "5,
  // 2": the order of the list is kept and not sorted. The other layout has one slide, so its line
  // uses the singular.
  std::vector<SlideLayoutOverride> overrides{{std::nullopt, 4, layout}, {std::nullopt, 3, other}, {std::nullopt, 1, layout}};
  EXPECT_EQ(InspectorTexts::usageLine(overrides, layout), std::optional<std::string>("Used for slides 5, 2"));
  EXPECT_EQ(InspectorTexts::usageLine(overrides, other), std::optional<std::string>("Used for slide 4"));
  EXPECT_FALSE(InspectorTexts::usageLine(overrides, Uuid::random()));
  EXPECT_EQ(InspectorTexts::templateText(*InspectorTexts::templateName("qa-focus"), false), "Template \u201CQ&A focus\u201D");
  EXPECT_EQ(InspectorTexts::templateText(*InspectorTexts::templateName("slide-rail"), true),
            "Custom \u00B7 from \u201CSlide left + Q&A rail\u201D");
  // Only ids of known templates have a name. A layout with an unknown template id, or with none,
  // yields nothing to put into the template text.
  EXPECT_FALSE(InspectorTexts::templateName("my-own"));
  EXPECT_FALSE(InspectorTexts::templateName(std::nullopt));
  // An untitled slide falls back to the word "Slide". The number is the index plus one, so index 2
  // reads 3.
  EXPECT_EQ(InspectorTexts::slideEntry(2, "", true), "3. Slide (current)");
  EXPECT_EQ(InspectorTexts::slideEntry(0, "Intro", false), "1. Intro");
  EXPECT_EQ(InspectorTexts::outsideWarning(2), std::optional<std::string>("2 zone(s) outside the safe area"));
  EXPECT_FALSE(InspectorTexts::outsideWarning(0));
}

TEST(InspectorTextsTest, TranslationLinesAndColours) {
  struct Case {
    std::string text;
    std::vector<std::string> codes;
  };
  // Blanks are trimmed and empty parts dropped before the limit of two codes applies. That is why
  // "es" still counts as the second code and "fr" is left out as the third. Upper and lower case
  // stay as typed.
  for (const Case& c : std::vector<Case>{{"th,  es , , fr", {"th", "es"}}, {"", {}}, {" , ,", {}},
                                         {"\tZH-hant ,x", {"ZH-hant", "x"}}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(InspectorTexts::translationLines(c.text), c.codes);
  }
  EXPECT_EQ(InspectorTexts::joinLanguages({"th", "es"}), "th, es");
  // Half opacity becomes 80 in hex: 0.5 × 255 = 127.5, rounded to 128. Style colours carry it as
  // two more digits, and a fully opaque one is written with six. Brand colours drop the alpha
  // altogether.
  const HexColor::Components halfBlack{0, 0, 0, 0.5};
  EXPECT_EQ(InspectorTexts::styleColour(halfBlack), "#00000080");
  EXPECT_EQ(InspectorTexts::brandColour(halfBlack), "#000000");
  EXPECT_EQ(InspectorTexts::styleColour({1, 0, 0, 1}), "#FF0000");
  EXPECT_EQ(ZoneInspector::hexOf(QColor::fromRgbF(0, 0, 0, 0.5f)), std::optional<std::string>("#00000080"));
}

// A designer canvas in a shown window, at zoom 1 with the canvas's origin known.
struct CanvasFixture : DesignerFixture {
  // Holds the canvas as its child. Members of a derived class are destroyed before its base class,
  // so the window and the canvas are gone before the designer that the canvas was given a pointer
  // to.
  QWidget window;
  // Owned by the window through Qt's parent relation, so it must not be deleted here.
  StageEditorCanvas* canvas = nullptr;
  Uuid zoneID;

  CanvasFixture() {
    canvas = new StageEditorCanvas(designer.get(), true, &window);
    window.resize(2200, 1300);
    canvas->setGeometry(0, 0, 2200, 1300);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    canvas->setFocus();
    // Snapping would pull a dragged edge to a nearby line, and the tests compare exact positions.
    // Zoom 1 and no pan make a pixel of mouse movement equal a unit on the stage.
    designer->setSnapping(false);
    designer->setZoomValue(1.0);
    designer->setPan({0, 0});
    StageZone zone = makeZone(StageElement::slide, {0.1, 0.1, 0.2, 0.2});
    zoneID = zone.id;
    setZones({zone});
    // Places the zone in stage pixels, whatever the fractions it was made with. The drags in the
    // tests start from this rectangle: its centre is at (200, 150) and its bottom-right corner at
    // (300, 200).
    designer->setRect(zoneID, {100, 100, 200, 100});
    // The set-up adds steps of its own. Clearing them lets the tests count undo steps from zero.
    undo().clear();
  }

  // Turns a point on the stage into one on the widget, using the origin and scale that the
  // designer reports for the canvas's size at the moment of the call. Results are therefore good
  // only until the zoom or pan changes.
  QPointF at(double x, double y) const {
    const auto v = designer->viewport({double(canvas->width()), double(canvas->height())});
    return {v.origin.x + v.scale * x, v.origin.y + v.scale * y};
  }
  void mouse(QEvent::Type type, QPointF p, Qt::KeyboardModifiers mods = {}) {
    // The buttons of a mouse event are those held after it, so a release has none. Events are sent
    // directly and handled before the call returns, which is why no event loop turn is needed
    // between them.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, canvas->mapToGlobal(p), Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(canvas, &e);
  }
  // Moves in four equal parts, so an edit that wrote on each move would show up as several undo
  // steps. With release set to false the drag stays open, for tests that cancel it.
  void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}, bool release = true) {
    mouse(QEvent::MouseButtonPress, from, mods);
    for (int i = 1; i <= 4; ++i) mouse(QEvent::MouseMove, from + (to - from) * (i / 4.0), mods);
    if (release) mouse(QEvent::MouseButtonRelease, to, mods);
  }
  StageRect rect() const {
    // Takes the geometry from the designer's items, which are in stage pixels, while savedRect()
    // derives it from the saved show. Comparing both shows that the screen and the file agree. A
    // missing zone gives an empty rectangle.
    for (const auto& i : designer->makeItems({})) {
      if (i.id == zoneID) return i.rect;
    }
    return {};
  }
  StageRect savedRect() {
    for (const auto& l : saved().layouts) {
      if (l.id != designer->layout()->id) continue;
      for (const auto& z : l.zones) {
        // Zones are saved as fractions of the canvas, and StageEdit::items() turns them into
        // pixels. Taking the first item relies on the fixture's layout having this one zone.
        if (z.id == zoneID) return StageEdit::items(l, saved().overlays, designer->canvas()).front().rect;
      }
    }
    return {};
  }
  // The result tells whether the key was taken: an event that the canvas leaves alone comes back
  // not accepted.
  bool key(int k, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent e(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(canvas, &e);
    return e.isAccepted();
  }
};

// A tolerance is needed because a rectangle is stored as fractions and multiplied back, which may
// leave a tiny rounding error.
void expectRect(const StageRect& got, const StageRect& want) {
  EXPECT_NEAR(got.x, want.x, 1e-6);
  EXPECT_NEAR(got.y, want.y, 1e-6);
  EXPECT_NEAR(got.width, want.width, 1e-6);
  EXPECT_NEAR(got.height, want.height, 1e-6);
}

TEST(StageEditorCanvasTest, ShiftDragOfACornerResizesWithItsAspectAsOneStep) {
  CanvasFixture f;
  // A click selects the zone first, so that the drag which follows takes hold of its corner
  // handle.
  f.mouse(QEvent::MouseButtonPress, f.at(150, 150));
  f.mouse(QEvent::MouseButtonRelease, f.at(150, 150));
  ASSERT_EQ(f.designer->selection(), std::set<Uuid>{f.zoneID});
  // The pointer moves 100 to the right and not at all down. With Shift the height follows the
  // width to keep 2:1, so 200 by 100 becomes 300 by 150. The four moves end up as one undo step.
  f.drag(f.at(300, 200), f.at(400, 200), Qt::ShiftModifier);
  expectRect(f.rect(), {100, 100, 300, 150});
  expectRect(f.savedRect(), {100, 100, 300, 150});
  EXPECT_EQ(f.undo().count(), 1);
  EXPECT_EQ(f.undoText(), "Resize");
}

TEST(StageEditorCanvasTest, EscapeMidDragWritesNothing) {
  CanvasFixture f;
  const auto before = f.saved();
  f.drag(f.at(150, 150), f.at(260, 230), {}, false);
  // While a drag is open, its changes sit in live() and not in the show. Escape empties that, and
  // the late release which follows must not bring the change back.
  EXPECT_FALSE(f.designer->live().empty());
  EXPECT_TRUE(f.key(Qt::Key_Escape));
  f.mouse(QEvent::MouseButtonRelease, f.at(260, 230));
  EXPECT_TRUE(f.designer->live().empty());
  expectRect(f.rect(), {100, 100, 200, 100});
  EXPECT_EQ(f.saved(), before);
  EXPECT_EQ(f.undo().count(), 0);
}

TEST(StageEditorCanvasTest, ArrowsNudgeAsOneStepAndUndoRestoresTheFrame) {
  CanvasFixture f;
  const auto frameBefore = f.edited().zones.front().frame;
  f.designer->setSelectedZone(f.zoneID);
  // The clock advances 0.3 s between the keys, a gap short enough for the three nudges of one
  // pixel to join into a single step.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(f.key(Qt::Key_Right));
    f.clock.advance(0.3);
  }
  expectRect(f.rect(), {103, 100, 200, 100});
  EXPECT_EQ(f.undo().count(), 1);
  EXPECT_EQ(f.undoText(), "Nudge");
  EXPECT_TRUE(f.key(Qt::Key_Z, Qt::ControlModifier));
  // Compared exactly, without a tolerance: undo must put the earlier frame back as it was, not
  // work it out again from the moved rectangle.
  EXPECT_EQ(f.edited().zones.front().frame, frameBefore);
  EXPECT_EQ(f.saved().layout(f.designer->layout()->id)->zones.front().frame, frameBefore);
}

TEST(StageEditorCanvasTest, AnArrowGoesToTheStageUnlessSomethingIsSelected) {
  CanvasFixture f;
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  f.designer->setSelection({});
  // editorClaims() is static and finds the canvas through the focus. It has to agree with
  // handleKey(): claiming an arrow that the canvas then ignores would lose the key for the stage.
  EXPECT_FALSE(StageController::editorClaims(right));
  EXPECT_FALSE(f.canvas->handleKey(right));
  f.designer->setSelectedZone(f.zoneID);
  EXPECT_TRUE(StageController::editorClaims(right));
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  EXPECT_TRUE(StageController::editorClaims(space));
  // Without the focus the canvas claims nothing.
  f.canvas->clearFocus();
  EXPECT_FALSE(StageController::editorClaims(right));
}

TEST(StageEditorCanvasTest, ZoomKeysAndWheel) {
  CanvasFixture f;
  f.designer->setZoomValue(0.5);
  f.key(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_NEAR(*f.designer->zoom(), 0.67, 1e-9);
  // 4 is the top of the ladder, so zooming in again leaves it there. Ctrl+1 afterwards sets the
  // zoom to 1 and the pan to zero as well.
  f.designer->setZoomValue(4);
  f.key(Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_NEAR(*f.designer->zoom(), 4, 1e-9);
  f.key(Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(f.designer->zoom(), std::optional<double>(1.0));
  EXPECT_EQ(f.designer->pan(), (StageEdit::Point{0, 0}));
  // One wheel line with Ctrl at zoom 1 asks for 1.1; the same within setZoom's limits.
  const QPointF p = f.at(500, 500);
  // An angle of 120 is one notch of an ordinary wheel. The pixel delta is left empty, so the
  // movement counts as a line and multiplies the zoom by 1.1.
  QWheelEvent line(p, f.canvas->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.canvas, &line);
  EXPECT_NEAR(*f.designer->zoom(), 1.1, 1e-9);
  // Fitting is stored as having no zoom value, not as the number that happens to fit, so the
  // optional must be empty.
  f.key(Qt::Key_0, Qt::ControlModifier);
  EXPECT_FALSE(f.designer->zoom());
}

// A drag repaints only where the picture changed: after each move, painting the region the
// canvas asks for over what it showed gives the pixels of a whole new paint, on a layout whose
// zones overlap, whose slide keeps clear of the poll and whose overlays are on.
TEST(StageEditorCanvasTest, ADragRepaintsOnlyWhereThePictureChanged) {
  CanvasFixture f;
  // The overlays and the sample poll data give the tally and the poll something to draw. Without
  // them, moving either would change few pixels and prove little.
  f.stage->update([](StageShow& s) {
    s.overlays.liveTally = true;
    s.overlays.lowerThird = true;
  });
  f.designer->setZoomValue(0.5);
  StageFrame preview = f.designer->preview();
  std::tie(preview.inputs.poll, preview.inputs.tally) = StageSample::choicePoll();
  f.designer->setPreview(preview);
  std::vector<StageZone> zones{makeZone(StageElement::slide, {0.0, 0.0, 0.7, 0.75}),
                               makeZone(StageElement::captions, {0.0, 0.8, 1.0, 0.2}, 1),
                               makeZone(StageElement::poll, {0.55, 0.35, 0.3, 0.35}, 2),
                               makeZone(StageElement::joinQR, {0.72, 0.05, 0.15, 0.25}, 3),
                               makeZone(StageElement::qaRail, {0.75, 0.3, 0.22, 0.3}, 4),
                               makeZone(StageElement::timer, {0.05, 0.05, 0.12, 0.1}, 5)};
  f.setZones(zones);
  const Uuid poll = zones[2].id, join = zones[3].id;
  // Holds what the user would see: it gets one full paint here and afterwards only the regions
  // that the canvas asks for. A region that is too small leaves old pixels behind, and the
  // comparison finds them.
  QImage shown(f.canvas->size(), QImage::Format_ARGB32_Premultiplied);
  f.canvas->render(&shown);
  EXPECT_TRUE(f.canvas->pendingRepaint().isEmpty());
  const QRegion all(f.canvas->rect());
  // With partial set to false, the region may be empty or the whole canvas, as after a release.
  // The pixels are compared in both cases.
  auto check = [&](const std::string& what, bool partial = true) {
    SCOPED_TRACE(what);
    // Has to be read before painting, because render() clears the pending region.
    const QRegion region = f.canvas->pendingRepaint();
    if (partial) {
      EXPECT_FALSE(region.isEmpty());
      EXPECT_NE(region, all);
    }
    // render() puts the region's top left at the offset given.
    f.canvas->render(&shown, region.boundingRect().topLeft(), region);
    QImage fresh(f.canvas->size(), QImage::Format_ARGB32_Premultiplied);
    f.canvas->render(&fresh);
    int differing = 0;
    for (int y = 0; y < fresh.height(); ++y) {
      for (int x = 0; x < fresh.width(); ++x) differing += shown.pixel(x, y) != fresh.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(f.canvas->pendingRepaint().isEmpty());
  };
  auto centre = [&](const Uuid& id) {
    for (const auto& i : f.designer->makeItems({})) {
      if (i.id == id) return f.at(i.rect.midX(), i.rect.midY());
    }
    return QPointF();
  };
  // Selecting the poll: its outline, handles and label.
  f.mouse(QEvent::MouseButtonPress, centre(poll));
  f.mouse(QEvent::MouseButtonRelease, centre(poll));
  check("select");
  // Moving it over the slide (which keeps clear of it), the rail and the join card.
  QPointF from = centre(poll);
  f.mouse(QEvent::MouseButtonPress, from);
  // The offsets are counted from the point of the press, not from the step before. The poll
  // therefore jumps from 160 right to 300 left in one move, and both the old and the new place
  // must be repainted.
  for (QPointF step : {QPointF(30, 12), QPointF(80, -40), QPointF(160, -90), QPointF(-300, 60)}) {
    f.mouse(QEvent::MouseMove, from + step);
    check("move by " + std::to_string(step.x()));
  }
  f.mouse(QEvent::MouseButtonRelease, from + QPointF(-300, 60));
  check("release", false);
  // Resizing it from its bottom-right handle.
  StageRect r = f.designer->makeItems({})[2].rect;
  // The items are in the order in which the zones were set, so index 2 is the poll. Its rectangle
  // is read again because the move has changed it.
  from = f.at(r.maxX(), r.maxY());
  f.mouse(QEvent::MouseButtonPress, from);
  for (QPointF step : {QPointF(20, 20), QPointF(90, 50)}) {
    f.mouse(QEvent::MouseMove, from + step);
    check("resize by " + std::to_string(step.x()));
  }
  f.mouse(QEvent::MouseButtonRelease, from + QPointF(90, 50));
  check("resize release", false);
  // Two zones moved together, then the tally alone.
  f.designer->setSelection({poll, join});
  check("two selected");
  from = centre(join);
  f.mouse(QEvent::MouseButtonPress, from);
  f.mouse(QEvent::MouseMove, from + QPointF(-40, 100));
  check("group move");
  f.mouse(QEvent::MouseMove, from + QPointF(-90, 160));
  check("group move further");
  EXPECT_TRUE(f.key(Qt::Key_Escape));
  check("cancelled", false);
  // Escape has already ended the drag, so this release just frees the button and must not apply
  // the movement.
  f.mouse(QEvent::MouseButtonRelease, from + QPointF(-90, 160));
  from = centre(ShowDesigner::tallyID());
  // The first press and release select the tally; the second press starts the drag.
  f.mouse(QEvent::MouseButtonPress, from);
  f.mouse(QEvent::MouseButtonRelease, from);
  f.mouse(QEvent::MouseButtonPress, from);
  f.mouse(QEvent::MouseMove, from + QPointF(-200, 150));
  check("tally move");
  f.mouse(QEvent::MouseButtonRelease, from + QPointF(-200, 150));
  check("tally release", false);
  // What the whole picture depends on repaints it all.
  f.designer->setGuides(!f.designer->guides());
  EXPECT_EQ(f.canvas->pendingRepaint(), all);
  check("guides", false);
}

TEST(StageEditorCanvasTest, CursorsOfTheHandles) {
  using H = StageGeometry::Handle;
  EXPECT_EQ(StageEditorCanvas::cursor(H::move), Qt::OpenHandCursor);
  // The cursors follow the diagonal on which the corner lies: bottom left uses the one rising to
  // the right, top left the one falling to the right.
  EXPECT_EQ(StageEditorCanvas::cursor(H::bottomLeft), Qt::SizeBDiagCursor);
  EXPECT_EQ(StageEditorCanvas::cursor(H::topLeft), Qt::SizeFDiagCursor);
  EXPECT_EQ(StageEditorCanvas::cursor(H::top), Qt::SizeVerCursor);
  EXPECT_EQ(StageEditorCanvas::cursor(H::left), Qt::SizeHorCursor);
}

// The counterpart of find() in the panes tests: a miss is a recorded failure and null, so a test
// that needs the widget to go on asserts on the result.
template <typename T>
T* child(QWidget* root, const char* name) {
  auto* w = root->findChild<T*>(QString::fromUtf8(name));
  EXPECT_TRUE(w) << name;
  return w;
}

void settleDesignerViewsTest() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(ZoneInspectorTest, GeometryFieldsShowAndSetThePlace) {
  DesignerFixture f;
  StageZone zone = makeZone(StageElement::slide, {0.1, 0.1, 0.2, 0.2});
  f.setZones({zone});
  // In stage pixels on a canvas 1920 wide: 480 is the 25.0 % that the field shows, and the 50 %
  // entered later must give 960.
  f.designer->setRect(zone.id, {480, 200, 400, 300});
  f.designer->setSelectedZone(zone.id);
  ZoneInspector inspector(*f.designer, ZoneInspector::windowLanguages());
  settleDesignerViewsTest();
  auto* xPct = child<QLineEdit>(inspector.widget(), "X %");
  ASSERT_TRUE(xPct);
  EXPECT_EQ(xPct->text(), "25.0");
  EXPECT_EQ(child<QLineEdit>(inspector.widget(), "X px")->text(), "480");
  xPct->setText("50");
  // The text was set by the program, which clears the modified flag. The flag and the signal
  // together stand for a user who typed and left the field.
  xPct->setModified(true);
  emit xPct->editingFinished();
  settleDesignerViewsTest();
  // Guards the check inside the loop, which would otherwise be passed over without a word if the
  // zone were missing.
  bool found = false;
  for (const auto& i : f.designer->makeItems({})) {
    if (i.id == zone.id) {
      EXPECT_NEAR(i.rect.x, 960, 1e-6);
      found = true;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(f.undoText(), "Set Position");
}

TEST(ZoneInspectorTest, LayoutSectionLines) {
  DesignerFixture f;
  f.designer->newLayout("qa-focus");
  const Uuid layout = f.designer->layout()->id;
  f.stage->update([&](StageShow& s) {
    // The indexes 4 and 1 read as slides 5 and 2. The deck set below has three slides, so the
    // usage line also names a slide that the deck doesn't have.
    s.slideLayouts = {{std::nullopt, 4, layout}, {std::nullopt, 1, layout}};
    for (auto& l : s.layouts) {
      if (l.id != layout) continue;
      // The slide starts at -0.2, left of the canvas, and the captions reach 0.9 + 0.3 = 1.2, past
      // its right edge. The poll lies well inside, so the warning counts two.
      l.zones = {makeZone(StageElement::slide, {-0.2, 0.1, 0.3, 0.3}), makeZone(StageElement::captions, {0.9, 0.9, 0.3, 0.3}),
                 makeZone(StageElement::poll, {0.1, 0.1, 0.2, 0.2})};
    }
  });
  SlideDeck deck;
  deck.slides.resize(3);
  deck.slides[0].title = "Intro";
  StageFrame preview = f.designer->preview();
  // The menu has one entry for each slide of the preview's deck. The first is marked as current,
  // because the preview's position is left unset here.
  preview.inputs.deck = deck;
  f.designer->setPreview(preview);
  ZoneInspector inspector(*f.designer, ZoneInspector::windowLanguages());
  settleDesignerViewsTest();
  QWidget* body = inspector.widget();
  EXPECT_EQ(child<QLabel>(body, "templateText")->text(), "Template \u201CQ&A focus\u201D");
  EXPECT_EQ(child<QLabel>(body, "usageLine")->text(), "Used for slides 5, 2");
  EXPECT_EQ(child<QLabel>(body, "safeAreaWarning")->text(), "2 zone(s) outside the safe area");
  auto* slides = child<QToolButton>(body, "useForSlide");
  ASSERT_TRUE(slides && slides->menu());
  const auto actions = slides->menu()->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "1. Intro (current)");
  EXPECT_EQ(actions[2]->text(), "3. Slide");
  EXPECT_TRUE(child<QLabel>(body, "inspectorHint"));
}

// An inspector in a shown, active window, to be typed into.
struct ShownInspector {
  // Declared before the inspector because the constructor passes its address as the parent, and
  // members are initialised in the order of declaration.
  QWidget window;
  ZoneInspector* inspector;

  explicit ShownInspector(ShowDesigner& designer)
      : inspector(new ZoneInspector(designer, ZoneInspector::windowLanguages(), &window)) {
    inspector->resize(290, 800);
    window.show();
    window.activateWindow();
  }
};

TEST(ZoneInspectorTest, TypingKeepsTheFieldFocusedAndEachRunOfKeysIsOneStep) {
  DesignerFixture f;
  ShownInspector shown(*f.designer);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
  ZoneInspector* inspector = shown.inspector;
  auto* name = child<QLineEdit>(inspector->widget(), "layoutName");
  ASSERT_TRUE(name);
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, "Ab");
  settleDesignerViewsTest();
  // Looked up again in case the field was replaced. Whichever widget is there now must have the
  // focus and the caret behind "Ab", or the next key would land in the wrong place.
  name = child<QLineEdit>(inspector->widget(), "layoutName");
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->hasFocus());
  EXPECT_EQ(name->cursorPosition(), 2);
  EXPECT_EQ(f.saved().layout(f.designer->layout()->id)->name, "Ab");
  EXPECT_EQ(f.undo().count(), 1);
  // A pause of a second ends the run.
  f.clock.advance(1.0);
  // Puts the caret between A and b, so x gives "Axb" with the caret at 2. A field that was
  // rewritten after the key would leave the caret at the end, at 3.
  QTest::keyClick(name, Qt::Key_Left);
  QTest::keyClicks(name, "x");
  settleDesignerViewsTest();
  name = child<QLineEdit>(inspector->widget(), "layoutName");
  EXPECT_EQ(name->text(), "Axb");
  EXPECT_EQ(name->cursorPosition(), 2);
  EXPECT_EQ(f.saved().layout(f.designer->layout()->id)->name, "Axb");
  EXPECT_EQ(f.undo().count(), 2);
  EXPECT_EQ(f.undoText(), "Edit Layout");
  // Undo brings the earlier name into the same field; a change beside the name builds the
  // section afresh.
  QPointer<QLineEdit> kept(name);
  f.undo().undo();
  settleDesignerViewsTest();
  // The same widget must still be alive: when just the name has changed, the text is replaced in
  // place and the body is kept.
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->text(), "Ab");
  f.designer->editLayout("Edit Layout", [](StageLayout& l) { l.purpose = StagePurpose::stream; });
  settleDesignerViewsTest();
  EXPECT_FALSE(kept);
  EXPECT_EQ(child<QComboBox>(inspector->widget(), "layoutPurpose")->currentIndex(), 1);
}

// A keystroke whose edit changes more than the field's text (live, for this slide only: the
// slide gets a renamed copy of the layout) brings a new body on the next turn, never inside the
// field's own handler.
TEST(ZoneInspectorTest, AKeystrokeThatMakesASlideCopyBuildsTheBodyOnTheNextTurn) {
  DesignerFixture f(true);
  SlideDeck deck;
  for (int i = 0; i < 3; ++i) deck.slides.push_back(Slide{});
  f.inputs.deck = deck;
  // The position is an index from 0, so this is slide 3, the number that appears in the copied
  // layout's name. The tick hands the inputs to the stage before the designer is asked for its
  // layout.
  f.inputs.position.slide = 2;
  f.stage->tick(f.clock.now());
  f.designer->setLiveScope(ShowDesigner::LiveScope::slide);
  const std::string before = f.designer->layout()->name;
  ShownInspector shown(*f.designer);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
  ZoneInspector* inspector = shown.inspector;
  QPointer<QLineEdit> name = child<QLineEdit>(inspector->widget(), "layoutName");
  ASSERT_TRUE(name);
  name->setFocus();
  // Moves the caret behind the existing name without selecting, so the key adds to it.
  name->end(false);
  QTest::keyClicks(name, "x");
  // The event loop hasn't run since the key, so the field must still exist. Deleting it while its
  // own signal is being handled would leave Qt working on a destroyed object.
  ASSERT_TRUE(name);
  EXPECT_EQ(f.designer->layout()->name, before + "x \u00B7 slide 3");
  settleDesignerViewsTest();
  EXPECT_FALSE(name);
  auto* rebuilt = child<QLineEdit>(inspector->widget(), "layoutName");
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->text().toStdString(), before + "x \u00B7 slide 3");
  EXPECT_TRUE(rebuilt->hasFocus());
}

// The overlay switches decide which elements exist while the layout stays as it was: the body
// must follow them all the same.
TEST(ZoneInspectorTest, TheSelectedTallyComesAndGoesWithItsSwitch) {
  DesignerFixture f;
  f.stage->update([](StageShow& s) { s.overlays.liveTally = true; });
  f.designer->setSelectedZone(ShowDesigner::tallyID());
  ZoneInspector inspector(*f.designer, ZoneInspector::windowLanguages());
  settleDesignerViewsTest();
  EXPECT_TRUE(child<QWidget>(inspector.widget(), "elementGeometry"));
  f.stage->update([](StageShow& s) { s.overlays.liveTally = false; });
  settleDesignerViewsTest();
  // findChild is used here because child() would report the wanted absence as a failure. The
  // selection itself isn't changed by the test, which is why the section can return as soon as the
  // tally is switched on again.
  EXPECT_FALSE(inspector.widget()->findChild<QWidget*>(QStringLiteral("elementGeometry")));
  EXPECT_TRUE(child<QLabel>(inspector.widget(), "inspectorHint"));
  f.stage->update([](StageShow& s) { s.overlays.liveTally = true; });
  settleDesignerViewsTest();
  EXPECT_TRUE(child<QWidget>(inspector.widget(), "elementGeometry"));
}

// A captions zone, selected, and the inspector of that height shown in a window.
struct CaptionsInspector {
  // Declared before the window, so it is destroyed after it. The inspector goes with the window
  // while the designer it refers to still exists.
  DesignerFixture f;
  QWidget window;
  ZoneInspector* inspector = nullptr;
  explicit CaptionsInspector(int height) {
    const StageZone zone = makeZone(StageElement::captions, {0.1, 0.7, 0.8, 0.2});
    f.setZones({zone});
    f.designer->setSelectedZone(zone.id);
    inspector = new ZoneInspector(*f.designer, ZoneInspector::windowLanguages(), &window);
    inspector->resize(290, height);
    window.resize(290, height);
    window.show();
  }
};

// A slider held down keeps its widget while its own edits come in; letting go rebuilds.
TEST(ZoneInspectorTest, AHeldSliderKeepsTheBodyUntilReleased) {
  CaptionsInspector c(1600);
  DesignerFixture& f = c.f;
  QWidget& window = c.window;
  ZoneInspector* inspector = c.inspector;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QPointer<QSlider> size = child<QSlider>(inspector->widget(), "textSize");
  ASSERT_TRUE(size);
  const int before = size->value();
  // The middle button puts the handle where it is pressed and holds it there.
  const QPoint at = size->mapTo(&window, QPoint(size->width() - 4, size->height() / 2));
  // The press goes to the native window, so Qt finds the slider under the point itself and gives
  // it the mouse, as for a real press. The point must therefore be in window coordinates, which is
  // what mapTo() supplies.
  QTest::mousePress(window.windowHandle(), Qt::MiddleButton, {}, at);
  settleDesignerViewsTest();
  // The edit made by the press would normally lead to a new body. The slider must outlive it,
  // since deleting it would end the drag under the user's hand.
  ASSERT_TRUE(size);
  EXPECT_TRUE(size->isSliderDown());
  EXPECT_GT(size->value(), before);
  EXPECT_EQ(f.undoText(), "Edit");
  QTest::mouseRelease(window.windowHandle(), Qt::MiddleButton, {}, at);
  settleDesignerViewsTest();
  EXPECT_FALSE(size);
  // The slider counts in hundredths of the font scale, so a scale of 1.25 stands at 125. The
  // product is rounded because it may fall just short of a whole number.
  EXPECT_EQ(child<QSlider>(inspector->widget(), "textSize")->value(), std::lround(f.designer->zone()->style.fontScale * 100));
}

TEST(ZoneInspectorTest, TranslationLinesStoreTwoCodesAsTyped) {
  CaptionsInspector c(1200);
  DesignerFixture& f = c.f;
  ZoneInspector* inspector = c.inspector;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.window));
  auto* also = child<QLineEdit>(inspector->widget(), "translationLines");
  ASSERT_TRUE(also);
  also->setFocus();
  // A presenter's keys come one at a time, each edit landing before the next key: the field is
  // never rewritten under the caret.
  const QString typed = QStringLiteral("th,  es , , fr");
  for (const QChar key : typed) {
    QTest::keyClicks(also, QString(key));
    settleDesignerViewsTest();
    also = child<QLineEdit>(inspector->widget(), "translationLines");
    ASSERT_TRUE(also);
  }
  // The field keeps the raw text with its spare blanks, commas and third code, although the zone
  // stores only "th" and "es". Showing the stored list instead would take away the comma before
  // the next code could be typed.
  EXPECT_EQ(also->text(), typed);
  EXPECT_TRUE(also->hasFocus());
  EXPECT_EQ(f.saved().layout(f.designer->layout()->id)->zones.front().style.alsoLanguages,
            (std::vector<std::string>{"th", "es"}));
  auto* lang = child<QComboBox>(inspector->widget(), "language");
  ASSERT_TRUE(lang);
  EXPECT_EQ(lang->itemText(0), "Stage language");
  EXPECT_EQ(lang->count(), 14);
}

TEST(StageEditorToolbarTest, PercentageSizeTitleAndUndoTip) {
  DesignerFixture f;
  StageEditorToolbar bar(*f.designer);
  // Fitting clears the chosen zoom, and the toolbar then shows the last scale the canvas reported.
  // No canvas is present here, so the test supplies 0.42 itself.
  f.designer->setLastScale(0.42);
  f.designer->zoomFit();
  settleDesignerViewsTest();
  EXPECT_EQ(child<QLabel>(&bar, "zoomPercent")->text(), "42%");
  f.designer->setCanvasSize(1080, 1920);
  settleDesignerViewsTest();
  EXPECT_EQ(child<QToolButton>(&bar, "canvasSizeMenu")->text(), "1080\u00D71920 \u00B7 0.56:1");
  EXPECT_EQ(child<QToolButton>(&bar, "undoButton")->toolTip(), "Undo Canvas Size (Ctrl+Z)");
  bar.openCustomSize();
  // Both values lie outside the range 16 to 16384. The popover accepts them and the designer's
  // target gets the nearest limit.
  child<QLineEdit>(bar.customSizePopover(), "Width")->setText("10");
  child<QLineEdit>(bar.customSizePopover(), "Height")->setText("99999");
  child<QPushButton>(bar.customSizePopover(), "applySize")->click();
  EXPECT_EQ(f.designer->target().width, 16);
  EXPECT_EQ(f.designer->target().height, 16384);
}

// Too narrow for the zoom buttons, the row offers the same commands as one menu titled with the
// percentage; given the room again, the buttons come back.
TEST(StageEditorToolbarTest, ZoomMenuWhenTheRowIsNarrow) {
  DesignerFixture f;
  StageEditorToolbar bar(*f.designer);
  f.designer->setZoomValue(0.5);
  settleDesignerViewsTest();
  auto* row = child<QWidget>(&bar, "zoomRow");
  auto* menu = child<QToolButton>(&bar, "zoomMenu");
  // The exact width wanted still counts as enough room; one pixel less brings the menu. The size
  // hint is worked out before the width is set, so in both calls it is taken with the buttons
  // still showing.
  bar.setAvailableWidth(bar.sizeHint().width());
  EXPECT_FALSE(row->isHidden());
  EXPECT_TRUE(menu->isHidden());
  bar.setAvailableWidth(bar.sizeHint().width() - 1);
  EXPECT_TRUE(row->isHidden());
  EXPECT_FALSE(menu->isHidden());
  EXPECT_EQ(menu->text(), "50%");
  QStringList entries;
  for (QAction* a : menu->menu()->actions()) entries << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(entries, QStringList({"Fit (Ctrl+0)", "Fill", "100% (Ctrl+1)", "-", "Zoom in (Ctrl++)", "Zoom out (Ctrl+\u2212)"}));
  // The separator counts as an action, so index 4 is "Zoom in". It goes one rung up from 0.5 to
  // 0.67, and the menu's title follows at once, without a turn of the event loop.
  menu->menu()->actions()[4]->trigger();
  EXPECT_DOUBLE_EQ(f.designer->zoom().value_or(0), 0.67);
  EXPECT_EQ(menu->text(), "67%");
  bar.setAvailableWidth(4000);
  EXPECT_FALSE(row->isHidden());
  EXPECT_TRUE(menu->isHidden());
}

TEST(ShowDesignerViewTest, SidebarTabsLayoutsAndBanner) {
  DesignerFixture f;
  ShowDesignerView view(*f.designer);
  view.resize(1400, 880);
  settleDesignerViewsTest();
  EXPECT_EQ(child<QLabel>(&view, "showTitle")->text(), "Talk");
  EXPECT_EQ(child<QLabel>(&view, "showSubtitle")->text(), "Show designer");
  for (const char* tab : {"tab.layouts", "tab.rules", "tab.scenes", "tab.sources", "tab.outputs", "tab.brand"}) {
    EXPECT_TRUE(view.findChild<QWidget*>(tab)) << tab;
  }
  // A row counts once however it came by its star. The total therefore equals the number of
  // defaults set, provided that the two defaults are different layouts.
  int stars = 0;
  for (const auto& l : f.show().layouts) {
    auto* row = view.findChild<QWidget*>(QString::fromStdString("layout." + l.id.string()));
    ASSERT_TRUE(row);
    stars += row->findChild<QLabel*>("defaultStar") ? 1 : 0;
  }
  EXPECT_EQ(stars, (f.show().defaultLayoutID ? 1 : 0) + (f.show().defaultStreamLayoutID ? 1 : 0));
  // At its opening size the toolbar has room for the zoom buttons; at its narrowest it has not.
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  settleDesignerViewsTest();
  EXPECT_TRUE(child<QWidget>(&view, "zoomRow")->isVisible());
  view.resize(view.minimumSize());
  settleDesignerViewsTest();
  EXPECT_TRUE(child<QWidget>(&view, "zoomMenu")->isVisible());
  EXPECT_FALSE(child<QWidget>(&view, "zoomRow")->isVisible());
  f.designer->setMessage("Something failed.");
  EXPECT_FALSE(child<QLabel>(&view, "messageBanner")->isHidden());
  // Panes are built for the chosen tab: the Brand pane must be found right after the switch,
  // without a turn of the event loop.
  f.designer->setTab(ShowDesigner::Tab::brand);
  EXPECT_TRUE(view.findChild<QWidget*>("pane.brand"));
}

// The designer's whole view in a window of a style and scheme; `scheme` turns it to another.
struct StyledDesigner {
  QWidget host;
  ShowDesignerView* view = nullptr;
  const style::AppStyle& s;
  StyledDesigner(ShowDesigner& designer, const style::AppStyle& style, style::ColorScheme sc) : s(style) {
    // The style and the scheme are set on the host before the view is built, so its widgets find
    // them while they are being constructed.
    style::setAppStyle(&host, s);
    scheme(sc);
    auto* fill = new QVBoxLayout(&host);
    // Without margins the view fills the host, so the size given to the host is the size of the
    // view.
    fill->setContentsMargins(0, 0, 0, 0);
    view = new ShowDesignerView(designer, &host);
    fill->addWidget(view);
  }
  void scheme(style::ColorScheme sc) {
    // The scheme and the palette have to change together, or widgets drawn from the palette would
    // keep the colours of the other scheme.
    style::setColorScheme(&host, sc);
    style::applyStylePalette(&host, s, sc);
  }
};

// Every tab draws in every style, light and dark: each picture has more than one colour, and a
// style that leaves the scheme to the system looks different in the two. Every text reads at
// 4.5:1 and every mark (the symbol buttons among them) at 3:1 on what it stands on; the colour
// wells of the Brand tab and of the inspector, a white and a black one each, read by their rim at
// 3:1 on their card. QV_DESIGNER_PNG names a folder to keep the pictures in for a look.
TEST(ShowDesignerViewTest, EveryTabRendersInEveryStyle) {
  DesignerFixture f;
  f.designer->setSelectedZone(f.edited().zones.front().id);
  // Black and white are the hard cases for a well on a light or dark card: one of them nearly
  // vanishes into it, and then only the rim makes it readable.
  f.designer->edit("Edit", [](StageShow& s) {
    s.branding.background = "#FFFFFF";
    s.branding.text = "#000000";
  });
  f.designer->editZone([](StageZone& z) {
    z.style.textColor = "#FFFFFF";
    z.style.background = "#000000";
  });
  struct Well {
    ShowDesigner::Tab tab;
    const char* name;
    QColor shown;
  };
  const std::vector<Well> wells = {{ShowDesigner::Tab::brand, "colour.Background", Qt::white},
                                   {ShowDesigner::Tab::brand, "colour.Text", Qt::black},
                                   {ShowDesigner::Tab::layouts, "Text colour", Qt::white},
                                   {ShowDesigner::Tab::layouts, "Panel colour", Qt::black}};
  const QByteArray folder = qgetenv("QV_DESIGNER_PNG");
  const ShowDesigner::Tab tabs[] = {ShowDesigner::Tab::layouts, ShowDesigner::Tab::rules,   ShowDesigner::Tab::scenes,
                                    ShowDesigner::Tab::sources, ShowDesigner::Tab::outputs, ShowDesigner::Tab::brand};
  // Looks at every seventh pixel in both directions and stops at three colours, which is all that
  // the check asks for. The result is therefore 3 at most, not the true number of colours.
  auto colours = [](const QImage& image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < 3; y += 7)
      for (int x = 0; x < image.width() && seen.size() < 3; x += 7) seen.insert(image.pixel(x, y));
    return seen.size();
  };
  for (const auto id : style::allStyleIDs) {
    const style::AppStyle& s = style::AppStyle::forID(id);
    // Filled by the light pass and read by the dark one, so light has to come first in the loop
    // below.
    std::map<ShowDesigner::Tab, QImage> light;
    for (const auto scheme : {style::ColorScheme::light, style::ColorScheme::dark}) {
      const std::string_view raw = style::rawValue(id);
      const QString look = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())) +
                           (scheme == style::ColorScheme::dark ? "-dark" : "-light");
      SCOPED_TRACE(look.toStdString());
      StyledDesigner d(*f.designer, s, scheme);
      QWidget& host = d.host;
      ShowDesignerView* view = d.view;
      host.resize(1400, 880);
      host.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
      for (auto tab : tabs) {
        f.designer->setTab(tab);
        settleDesignerViewsTest();
        const QImage image = host.grab().toImage();
        EXPECT_EQ(image.size(), QSize(1400, 880) * image.devicePixelRatio());
        EXPECT_GE(colours(image), 3u) << ShowDesignerView::tabTitle(tab).toStdString();
        if (scheme == style::ColorScheme::light) {
          light[tab] = image;
        } else if (!s.scheme) {
          // A style with a scheme of its own is left out, since it is free to look the same in
          // both passes.
          EXPECT_NE(image, light[tab]) << ShowDesignerView::tabTitle(tab).toStdString();
        }
        if (!folder.isEmpty()) {
          image.save(QString::fromUtf8(folder) + "/designer-" + ShowDesignerView::tabTitle(tab).toLower() + "-" +
                     look + ".png");
        }
        EXPECT_EQ(faintMarks(image, &host, view), std::vector<std::string>{})
            << ShowDesignerView::tabTitle(tab).toStdString();
        for (const Well& w : wells) {
          if (w.tab != tab) continue;
          SCOPED_TRACE(w.name);
          auto* well = view->findChild<ColourWell*>(w.name);
          ASSERT_TRUE(well);
          EXPECT_EQ(well->colour(), w.shown);
          // Scrolled into view where the pane is taller than the window.
          for (QWidget* p = well->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(well, 0, 24);
          // Grabbed again because scrolling has moved the well since the first picture was taken.
          const QImage shown = host.grab().toImage();
          std::vector<std::string> faint;
          // faintMarks() reports on everything in the card, so the lines are narrowed to those
          // that name this well in quotes.
          for (const std::string& line : faintMarks(shown, &host, well->parentWidget()))
            if (line.find("'" + std::string(w.name) + "'") != std::string::npos) faint.push_back(line);
          EXPECT_EQ(faint, std::vector<std::string>{});
          // A well that is partly scrolled away could pass the contrast check on the part that
          // shows. The whole of it has to be visible for the result to count.
          EXPECT_EQ(well->visibleRegion().boundingRect(), well->rect()) << "read whole";
        }
      }
      // The designer outlives each window, so without this the next view would be built with the
      // last tab still chosen.
      f.designer->setTab(ShowDesigner::Tab::layouts);
    }
  }
}

// A designer open while the scheme changes draws its symbols again in the new scheme's colours.
TEST(ShowDesignerViewTest, MarksFollowAChangeOfScheme) {
  DesignerFixture f;
  f.designer->setSelectedZone(f.edited().zones.front().id);
  for (const auto id : style::allStyleIDs) {
    const style::AppStyle& s = style::AppStyle::forID(id);
    // Just the styles that leave the scheme to the system can be turned from light to dark; one
    // with a scheme of its own has nothing to follow.
    if (s.scheme) continue;
    SCOPED_TRACE(std::string(style::rawValue(id)));
    StyledDesigner d(*f.designer, s, style::ColorScheme::light);
    QWidget& host = d.host;
    host.resize(1400, 880);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (auto tab : {ShowDesigner::Tab::layouts, ShowDesigner::Tab::rules, ShowDesigner::Tab::sources,
                     ShowDesigner::Tab::outputs, ShowDesigner::Tab::brand}) {
      SCOPED_TRACE(ShowDesignerView::tabTitle(tab).toStdString());
      f.designer->setTab(tab);
      settleDesignerViewsTest();
      // Drawn in light, then turned dark.
      d.scheme(style::ColorScheme::dark);
      settleDesignerViewsTest();
      EXPECT_EQ(faintMarks(host.grab().toImage(), &host, d.view), std::vector<std::string>{});
      // Back to light, so that the next tab is drawn first in light as well and its marks really
      // have to change.
      d.scheme(style::ColorScheme::light);
    }
    f.designer->setTab(ShowDesigner::Tab::layouts);
  }
}

// At the window's least size, in every style and scheme, the inspector of a selected captions
// zone shows all of its rows: none runs past its right edge or cuts its text or controls.
TEST(ShowDesignerViewTest, TheInspectorIsWholeAtTheLeastSize) {
  DesignerFixture f;
  const StageZone zone = makeZone(StageElement::captions, {0.1, 0.7, 0.8, 0.2});
  f.setZones({zone});
  f.designer->setSelectedZone(zone.id);
  f.designer->setTab(ShowDesigner::Tab::layouts);
  for (const auto id : style::allStyleIDs) {
    const style::AppStyle& s = style::AppStyle::forID(id);
    for (const auto scheme : {style::ColorScheme::light, style::ColorScheme::dark}) {
      SCOPED_TRACE(std::string(style::rawValue(id)) + (scheme == style::ColorScheme::dark ? "-dark" : "-light"));
      StyledDesigner d(*f.designer, s, scheme);
      QWidget& host = d.host;
      ShowDesignerView* view = d.view;
      host.resize(view->minimumSize());
      host.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
      settleDesignerViewsTest();
      // Makes sure that neither the layout nor the window system has given the window more room,
      // as the checks below would then prove nothing about the least size.
      ASSERT_EQ(host.size(), view->minimumSize());
      auto* inspector = view->findChild<ZoneInspector*>();
      ASSERT_TRUE(inspector);
      // Shows that the zone is still selected and its rows are there. An inspector with just the
      // layout section would be shorter and could pass without testing them.
      ASSERT_TRUE(inspector->widget()->findChild<QWidget*>(QStringLiteral("elementGeometry")));
      if (const QByteArray folder = qgetenv("QV_DESIGNER_PNG"); !folder.isEmpty())
        host.grab().save(QString::fromUtf8(folder) + "/designer-least-" + QString::fromStdString(std::string(style::rawValue(id))) +
                         (scheme == style::ColorScheme::dark ? "-dark" : "-light") + ".png");
      // What the scroll bar covers is cut too.
      EXPECT_EQ(beyondRightEdge(inspector->viewport()), std::vector<std::string>{});
      // These two take the whole inspector and look for cut texts and cut controls, while the
      // check before them measures rows against the viewport, which excludes the scroll bar.
      EXPECT_EQ(cutTexts(inspector), std::vector<std::string>{});
      EXPECT_EQ(cutKitControls(inspector), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace qv::test
