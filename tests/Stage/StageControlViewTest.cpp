// The stage control window's content on a real controller: its texts as tables, and its
// controls clicked offscreen, each reaching the controller.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <thread>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageControlRules.h"
#include "Stage/LiveEditStrip.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageControlView.h"
#include "Stage/StageController.h"
#include "Stage/StageEditorView/StageEditorCanvas.h"
#include "Stage/StageRecorder.h"
#include "support/EventLoop.h"
#include "support/Peers.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace qv {
namespace {

namespace C = StageControlRules;

// Each build step is one picture, named s0.png, s1.png and so on, so the number in an expected
// path tells which build was chosen.
Slide imageSlide(int frames, std::string notes = {}) {
  Slide s;
  for (int i = 0; i < frames; ++i) s.frames.push_back({"s" + std::to_string(i) + ".png", 16, 9});
  s.notes = std::move(notes);
  return s;
}

StageFrame deckFrame(std::vector<Slide> slides, SlidePosition at) {
  StageFrame f;
  SlideDeck d;
  d.slides = std::move(slides);
  f.inputs.deck = d;
  // A made-up folder: the expected pictures are this path joined with a frame's file name.
  f.inputs.deckFolder = "/decks/talk";
  f.inputs.position = at;
  return f;
}

TEST(StageControlRules, NextCaptionPictureAndNotes) {
  std::vector<Slide> twelve(12, imageSlide(1));
  twelve[1] = imageSlide(4, "Mention the demo");
  Slide structured = imageSlide(1);
  // The number of builds comes from the blocks here, not from the pictures. Builds 0, 1 and 2 make
  // three, so from build 0 the caption is 2/3 while the picture is still the only one, s0.png.
  structured.structured = StructuredSlide{};
  for (int b : {0, 1, 2}) {
    SlideBlock block;
    block.build = b;
    structured.structured->blocks.push_back(block);
  }
  // Positions are a slide and a build counted from zero, while captions count from one. {1, 1} is
  // the second of four builds on slide 2, so the next is 3/4 with s2.png. {3, 0} is slide 4 with
  // its single build done, so the next is slide 5 of 12.
  struct Case {
    std::optional<StageFrame> frame;
    std::string label;
    std::optional<std::string> image;
    std::string notes;
  } cases[] = {
      {std::nullopt, "NEXT", std::nullopt, "No deck loaded."},
      {StageFrame{}, "NEXT", std::nullopt, "No deck loaded."},
      {deckFrame(twelve, {1, 1}), "NEXT BUILD 3/4", "/decks/talk/s2.png", "Mention the demo"},
      {deckFrame(twelve, {3, 0}), "NEXT · SLIDE 5/12", "/decks/talk/s0.png", "No notes for this slide."},
      {deckFrame(twelve, {11, 0}), "END OF DECK", std::nullopt, "No notes for this slide."},
      {deckFrame({structured, imageSlide(1)}, {0, 0}), "NEXT BUILD 2/3", "/decks/talk/s0.png", "No notes for this slide."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The first case passes a null frame and the second a frame without a deck; both must read the
    // same.
    const StageFrame* f = c.frame ? &*c.frame : nullptr;
    EXPECT_EQ(C::nextLabel(f), c.label);
    const auto img = C::nextImage(f);
    EXPECT_EQ(img ? std::optional<std::string>(img->string()) : std::nullopt, c.image);
    EXPECT_EQ(C::notes(f), c.notes);
  }
  // A deck that names an image outside its folder shows nothing for it.
  auto climbing = imageSlide(2);
  for (const char* path : {"../../etc/secret.png", "/etc/secret.png"}) {
    // At {0, 0} the next picture is the second frame, so that is the one whose path is changed.
    climbing.frames[1].path = path;
    const StageFrame f = deckFrame({climbing}, {0, 0});
    EXPECT_FALSE(C::nextImage(&f)) << path;
  }
}

TEST(StageControlRules, AspectStatusAndOutputLines) {
  StageShow show;
  EXPECT_DOUBLE_EQ(C::previewAspect(nullptr), 16.0 / 9.0);
  StageOutputConfig stream;
  stream.kind = StageOutputConfig::Kind::stream;
  show.outputs = {stream};
  EXPECT_DOUBLE_EQ(C::previewAspect(&show), 16.0 / 9.0);
  StageOutputConfig portrait;
  // A stream alone left the preview at 16:9. The first output of another kind sets it, although it
  // stands second in the list: 1080 / 1920 = 0.5625.
  portrait.width = 1080;
  portrait.height = 1920;
  show.outputs.push_back(portrait);
  EXPECT_DOUBLE_EQ(C::previewAspect(&show), 0.5625);
  EXPECT_EQ(C::statusLine(false, 30), "Stage stopped");
  EXPECT_EQ(C::statusLine(true, 29.6), "Live · 30 fps");
  portrait.enabled = false;
  EXPECT_EQ(C::outputState(portrait, "Showing on HDMI-1"), "Off");
  portrait.enabled = true;
  EXPECT_EQ(C::outputState(portrait, std::nullopt), "Starts with the stage");
  // A frame time of zero gives an empty text even though there is a rate.
  EXPECT_EQ(C::outputRate(30, 0), "");
  // 4.25 is stored exactly, so it is a true tie and comes out as the even 4.2, not 4.3; 29.97
  // rounds to 30.
  EXPECT_EQ(C::outputRate(29.97, 4.25), "30 fps · 4.2 ms/frame");

  QuestionFull a, b;
  a.id = "a";
  b.id = "b";
  EXPECT_EQ(C::topQuestion({}), nullptr);
  std::vector<QuestionFull> qs{a, b};
  EXPECT_EQ(C::topQuestion(qs)->id, "a");
  // Without a pin the first question wins, so the pin goes on the second to show that it outranks
  // the order.
  qs[1].pinned = true;
  EXPECT_EQ(C::topQuestion(qs)->id, "b");
}

TEST(StageControlRules, DefaultVisibilityFollowsTheLayoutUnlessSwitched) {
  StageLayout layout;
  StageZone captions;
  captions.element = StageElement::captions;
  StageZone rail;
  rail.element = StageElement::qaRail;
  rail.visible = false;
  layout.zones = {captions, rail};
  StageRuntime rt;
  EXPECT_TRUE(C::elementOn(rt, &layout, StageElement::captions));
  EXPECT_FALSE(C::elementOn(rt, &layout, StageElement::qaRail));
  // Without a layout there is no zone to go by, and an element counts as off.
  EXPECT_FALSE(C::elementOn(rt, nullptr, StageElement::captions));
  // Until now the runtime had no entries and each zone's own flag decided. An entry wins over the
  // flag in both directions, so each one here is the opposite of its zone's.
  rt.visibility[StageElement::captions] = false;
  rt.visibility[StageElement::qaRail] = true;
  EXPECT_FALSE(C::elementOn(rt, &layout, StageElement::captions));
  EXPECT_TRUE(C::elementOn(rt, &layout, StageElement::qaRail));
}

TEST(StageControlRules, LiveEditStripDescribesTheSelectedPrimaryItem) {
  StageEdit::Item captions;
  captions.id = Uuid::random();
  captions.element = StageElement::captions;
  captions.rect = {120.6, 860.2, 1680.9, 160};
  StageEdit::Item left = captions;
  left.id = Uuid::random();
  left.element = StageElement::slide;
  // Numbers are cut toward zero, not rounded or floored: -12.7 reads as -12 and 360.99 as 360.
  left.rect = {-12.7, 0, 640, 360.99};
  StageEdit::Item tally;
  tally.id = Uuid::random();
  tally.kind = StageEdit::Item::Kind::tally;
  tally.rect = {1700, 40, 180, 48};
  struct Case {
    const StageEdit::Item* item;
    std::string label;
  } cases[] = {
      {&captions, "Captions · 120, 860 · 1680×160 px"},
      {&left, "Slide · -12, 0 · 640×360 px"},
      {&tally, "LIVE tally · 1700, 40 · 180×48 px"},
  };
  for (const auto& c : cases) EXPECT_EQ(C::liveEditLabel(*c.item), c.label);

  const std::vector<StageEdit::Item> items{captions, left, tally};
  // Compared by address: the rule has to return a pointer into this vector, not a copy, so the
  // vector must outlive the result.
  EXPECT_EQ(C::liveEditItem(items, tally.id, {tally.id, captions.id}), &items[2]);
  // Primary not selected, primary not in the layout now on the program, no primary: the hint.
  EXPECT_EQ(C::liveEditItem(items, captions.id, {}), nullptr);
  EXPECT_EQ(C::liveEditItem(items, Uuid::random(), {captions.id}), nullptr);
  EXPECT_EQ(C::liveEditItem(items, std::nullopt, {captions.id}), nullptr);
}

// A controller whose time and inputs belong to the test: the clock moves when the test advances
// it, and the tests tick by hand.
struct ControlViewFixture {
  test::TempDir dir;
  ManualClock clock;
  StageInputs inputs;
  // Members go in reverse order, so the controller, declared last, is destroyed while the clock,
  // the inputs and the folder that its hooks use still exist.
  std::unique_ptr<StageController> stage;

  ControlViewFixture() {
    // A static flag shared by the whole test program. It is set before the controller is made and
    // cleared in the destructor, or it would carry over into later tests.
    StageController::headless = true;
    stage = std::make_unique<StageController>(ShowStore(dir.pathStd() + "/shows"));
    stage->hooks.now = clock.clock();
    // The hook reads the member when it is called, so a test changes what the stage sees by
    // assigning to f.inputs.
    stage->hooks.inputs = [this] { return inputs; };
    stage->hooks.monotonic = [] { return 0.0; };
    stage->hooks.decksRoot = dir.pathStd() + "/decks";
  }
  ~ControlViewFixture() { StageController::headless = false; }
  // Kept out of the constructor so that a test can also build the view without a show.
  void open() { stage->open(StageTemplates::newShow("Keynote", 16.0 / 9.0, clock.now())); }
};

TEST(StageControlViewTest, WithoutAShow) {
  ControlViewFixture f;
  StageControlView view(*f.stage);
  EXPECT_FALSE(view.startButton()->isEnabled());
  EXPECT_EQ(view.statusLabel()->text(), "Stage stopped");
  EXPECT_EQ(view.notesLabel()->text(), "No deck loaded.");
  EXPECT_EQ(view.nextLabel()->text(), "NEXT");
  // Without a show just the automatic row is left.
  ASSERT_EQ(view.layoutRows().size(), 1u);
  EXPECT_TRUE(view.outputLines().empty());
  for (auto* p : view.presetSwitches()) EXPECT_FALSE(p->isEnabled());
  EXPECT_FALSE(view.elementSwitch(StageElement::timer)->isEnabled());
}

TEST(StageControlViewTest, StartStopLayoutsElementsAndTopQuestion) {
  ControlViewFixture f;
  f.open();
  StageControlView view(*f.stage);
  ASSERT_TRUE(view.startButton()->isEnabled());
  // The same button starts and stops: its effect depends on whether the stage is running, so the
  // second click below undoes this one.
  view.startButton()->click();
  EXPECT_TRUE(f.stage->running());
  EXPECT_EQ(view.startButton()->text(), "Stop stage");
  // Only the start is compared, because the frame rate after it is not fixed by the test.
  EXPECT_TRUE(view.statusLabel()->text().startsWith("Live · "));
  view.startButton()->click();
  EXPECT_FALSE(f.stage->running());
  EXPECT_EQ(view.statusLabel()->text(), "Stage stopped");

  // Layout rows: one per projector layout after the automatic row, the mark follows the runtime.
  const auto rows = view.layoutRows();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_TRUE(rows[0]->isChecked());
  // Row 1 sets switchedLayout to a layout of its own; row 0 clears it again, which hands the
  // choice back to the show.
  rows[1]->click();
  ASSERT_TRUE(f.stage->runtime().switchedLayout.has_value());
  // The rows are asked for again after each click, so the check doesn't depend on the view having
  // kept the same widgets.
  EXPECT_TRUE(view.layoutRows()[1]->isChecked());
  EXPECT_FALSE(view.layoutRows()[0]->isChecked());
  view.layoutRows()[0]->click();
  EXPECT_FALSE(f.stage->runtime().switchedLayout.has_value());
  EXPECT_TRUE(view.layoutRows()[0]->isChecked());

  // An element switch lands in the runtime and stays as switched.
  QCheckBox* captions = view.elementSwitch(StageElement::captions);
  // The first state comes from the layout, so the test compares with its opposite and not with a
  // fixed value.
  const bool was = captions->isChecked();
  captions->click();
  ASSERT_TRUE(f.stage->runtime().visibility.count(StageElement::captions));
  EXPECT_EQ(f.stage->runtime().visibility.at(StageElement::captions), !was);
  EXPECT_EQ(captions->isChecked(), !was);

  // The top question: hidden without questions, the pinned one when there is one.
  EXPECT_TRUE(view.topQuestionButton()->isHidden());
  QuestionFull a, b;
  a.id = "a";
  a.original = "First?";
  b.id = "b";
  b.original = "Pinned?";
  b.pinned = true;
  f.inputs.questions = {a, b};
  // New questions reach the view through a tick; assigning the inputs alone changes nothing on the
  // button.
  f.stage->tick(f.clock.now());
  EXPECT_FALSE(view.topQuestionButton()->isHidden());
  view.topQuestionButton()->click();
  // The click acts on the controller, and the frame shows it once another tick has built one. The
  // clock moves on first so that this frame has a later time.
  f.clock.advance(0.1);
  f.stage->tick(f.clock.now());
  ASSERT_TRUE(f.stage->frame()->runtime.blurb.has_value());
  ASSERT_NE(f.stage->frame()->blurbQuestion(), nullptr);
  EXPECT_EQ(f.stage->frame()->blurbQuestion()->id, "b");
}

TEST(StageControlViewTest, PresetSwitchesAndOutputRows) {
  ControlViewFixture f;
  f.open();
  StageControlView view(*f.stage);
  const auto& show = *f.stage->show();
  ASSERT_EQ(view.outputLines().size(), show.outputs.size());
  for (std::size_t i = 0; i < show.outputs.size(); ++i) {
    EXPECT_EQ(view.outputLines()[i]->text(), show.outputs[i].enabled ? "Starts with the stage" : "Off");
  }
  // The first preset the show carries: switching it off disables all of its rules.
  QCheckBox* preset = nullptr;
  std::string id;
  for (auto* box : view.presetSwitches()) {
    if (box->isEnabled() && box->isChecked()) {
      preset = box;
      // The object name is a prefix of seven characters followed by the preset's id, which is what
      // the rules carry in r.preset.
      id = box->objectName().mid(7).toStdString();
      break;
    }
  }
  ASSERT_NE(preset, nullptr);
  preset->click();
  // The show is fetched again after the click, so that the loop reads the edited rules.
  for (const auto& r : f.stage->show()->rules) {
    if (r.preset == id) {
      EXPECT_FALSE(r.enabled) << r.name;
    }
  }
  EXPECT_FALSE(preset->isChecked());
  // Switching back on must enable each rule of the preset again, not just some of them.
  preset->click();
  for (const auto& r : f.stage->show()->rules) {
    if (r.preset == id) {
      EXPECT_TRUE(r.enabled) << r.name;
    }
  }
}

TEST(StageControlViewTest, RecordsToTheDefaultFileAndSaysWhere) {
  if (auto missing = test::missingPeer("ffprobe")) GTEST_SKIP() << *missing;
  ControlViewFixture f;
  test::TempDir home;
  // The default file goes below HOME, so a temporary folder takes its place before recording
  // starts and the user's own folders stay untouched.
  test::ScopedEnv env("HOME", home.path().toUtf8());
  f.open();
  StageControlView view(*f.stage);
  view.recordButton()->click();
  ASSERT_TRUE(f.stage->recording()) << view.recordNote()->text().toStdString();
  EXPECT_EQ(view.recordButton()->text(), "Stop recording");
  // Ten ticks of 1/30 s are a third of a second of video. The wait inside lets the recorder empty
  // its queue before the next frame, so frames don't pile up on a slow machine.
  for (int i = 0; i < 10; ++i) {
    f.clock.advance(1.0 / 30);
    f.stage->tick(f.clock.now());
    while (f.stage->recorder()->pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  view.recordButton()->click();
  // The label changes at once; the note says where the file went once it is saved.
  EXPECT_FALSE(f.stage->recording());
  EXPECT_EQ(view.recordButton()->text(), "Record");
  EXPECT_TRUE(view.recordNote()->text().startsWith("Saving " + home.path())) << view.recordNote()->text().toStdString();
  // recording() is already false while the file is still being finished. The note is therefore
  // awaited with the event loop running, and ffprobe may open the file only after it says "Saved".
  ASSERT_TRUE(test::runUntil([&] { return view.recordNote()->text().startsWith("Saved "); }, std::chrono::seconds(240)));
  const QString note = view.recordNote()->text();
  ASSERT_TRUE(note.startsWith("Saved " + home.path())) << note.toStdString();
  // Drops the six characters of "Saved " and leaves the path.
  const QString file = note.mid(6);
  QProcess ffprobe;
  // This format prints bare key=value lines, such as codec_name=h264, so a plain text search is
  // enough.
  ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "default=noprint_wrappers=1", file});
  ASSERT_TRUE(ffprobe.waitForFinished(120000));
  EXPECT_NE(ffprobe.readAllStandardOutput().indexOf("codec_name=h264"), -1);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(StageControlViewTest, ARecordingThatCannotStartSaysWhy) {
  ControlViewFixture f;
  test::TempDir home;
  // The Movies folder would have to be made inside a plain file.
  const QString blocker = home.file("not-a-folder");
  // Opening for writing creates the file. As HOME it stops any folder from being made below it,
  // even for root, whom a read-only folder would not hold back.
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  test::ScopedEnv env("HOME", blocker.toUtf8());
  f.open();
  StageControlView view(*f.stage);
  view.recordButton()->click();
  EXPECT_FALSE(f.stage->recording());
  EXPECT_EQ(view.recordButton()->text(), "Record");
  EXPECT_FALSE(view.recordNote()->isHidden());
  EXPECT_FALSE(view.recordNote()->text().isEmpty());
}

struct PaintCount : QObject {
  int count = 0;
  // Returning false passes the event on to the picture; true would swallow the paint, and the
  // window would keep its old pixels.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

// What the window shows of the program is what painting it now gives, through ticks that
// change nothing on it (and paint nothing), new captions, a pop-up's fade and the stage stopping.
TEST(StageControlViewTest, TheProgramPictureShowsEachNewFrameAndOnlyThen) {
  ControlViewFixture f;
  f.inputs.captions = {{1, "Welcome to the talk", {}, false}};
  QuestionFull q;
  q.id = "q";
  q.original = "Will the slides be shared?";
  f.inputs.questions = {q};
  f.open();
  f.stage->start();
  f.stage->tick(f.clock.now());
  StageControlView view(*f.stage);
  view.resize(1240, 780);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QWidget* picture = view.programPicture();
  PaintCount paints;
  picture->installEventFilter(&paints);
  // Paints what is due, then compares the window's pixels of the picture with a fresh paint.
  auto step = [&](double seconds) {
    f.clock.advance(seconds);
    f.stage->tick(f.clock.now());
    // Reset just before the events are handled, so the count covers the paints that this tick made
    // due and none from earlier steps.
    paints.count = 0;
    QCoreApplication::processEvents();
    // Read before grab() below, which paints the picture itself and would add to the count.
    const int painted = paints.count;
    const QPoint o = picture->mapTo(&view, QPoint(0, 0));
    const QImage shown = view.screen()
                             ->grabWindow(view.winId(), o.x(), o.y(), picture->width(), picture->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // Both pictures are brought to one format without alpha, so that the comparison is about
    // colours and not about how each was stored.
    EXPECT_EQ(shown, picture->grab().toImage().convertToFormat(QImage::Format_RGB32));
    return painted;
  };
  // Takes up whatever is still due from showing the window, so its count isn't checked; the steps
  // after it start from a settled picture.
  step(0);
  EXPECT_EQ(step(1.0 / 30), 0);
  // The caption keeps its id and only its text grows, which must still count as a change.
  f.inputs.captions.back().text += " everyone";
  EXPECT_GT(step(1.0 / 30), 0);
  EXPECT_EQ(step(1.0 / 30), 0);
  // A caption line more, the captions gone (the zone hides), and back.
  f.inputs.captions.push_back({2, "Tonight we build the whole stage", {}, false});
  EXPECT_GT(step(1.0 / 30), 0);
  f.inputs.captions.clear();
  EXPECT_GT(step(1.0 / 30), 0);
  f.inputs.captions = {{3, "Back again", {}, true}};
  EXPECT_GT(step(1.0 / 30), 0);
  EXPECT_EQ(step(1.0 / 30), 0);
  f.stage->blurb("q", 10);
  // The pop-up is still fading 0.1, 0.2 and 0.3 s after it was asked for, so each tick paints. The
  // half second after that brings it to 0.8 s, where it stands still and the next step paints
  // nothing.
  for (int i = 0; i < 3; ++i) EXPECT_GT(step(0.1), 0);
  step(0.5);
  EXPECT_EQ(step(1.0 / 30), 0);
  f.stage->stop();
  EXPECT_GT(step(0), 0);  // the border goes
  EXPECT_EQ(step(1.0 / 30), 0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The window shown offscreen with live editing on, over a deck on its third slide.
struct LiveFixture : ControlViewFixture {
  int steps = 0;
  std::unique_ptr<StageControlView> view;

  LiveFixture() {
    SlideDeck deck;
    for (int i = 0; i < 5; ++i) {
      Slide s = imageSlide(1);
      // Each slide needs an id of its own, since a layout for one slide only is looked up by the
      // slide's id.
      s.id = Uuid::random();
      deck.slides.push_back(s);
    }
    inputs.deck = deck;
    inputs.position = {2, 0};
    // Counts calls and not how far they go, so a key that stepped the talk twice would show up as
    // 2.
    stage->hooks.stepDeck = [this](std::int64_t) { ++steps; };
    open();
    stage->tick(clock.now());
    // Made last, when the show is open and a first frame exists.
    view = std::make_unique<StageControlView>(*stage);
    view->resize(1240, 780);
    view->show();
    view->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  // The view refers to the stage, which belongs to the base class, so it has to go before the base
  // is destroyed.
  ~LiveFixture() { view.reset(); }

  LiveEditStrip& strip() const { return *view->liveEditStrip(); }
  // To be used after switchLive(true), as is editor(): the pointers are dereferenced without a
  // check.
  StageEditorCanvas& canvas() const { return *view->editorCanvas(); }
  ShowDesigner& editor() const { return *view->editor(); }
  // The layout the first projector shows now. Only the id is taken from layoutFor(); looking it up
  // in the show gives a reference to the stored layout, edits included. Call it again after an
  // edit, because another layout may be on the program by then.
  const StageLayout& shown() const {
    return *stage->show()->layout(stage->layoutFor(*C::firstProjector(&*stage->show()), *stage->frame())->id);
  }
  const StageZone& zone(StageElement e) const {
    for (const auto& z : shown().zones) {
      if (z.element == e) return z;
    }
    // A reference can't be empty, so a missing zone throws, and gtest reports that as a failure of
    // the test.
    throw std::runtime_error("no such zone");
  }
  // Returned by value because the list from makeItems() is a temporary. An unknown id gives a
  // default item.
  StageEdit::Item item(const Uuid& id) const {
    for (const auto& i : editor().makeItems({})) {
      if (i.id == id) return i;
    }
    return {};
  }
  // The view point of a canvas pixel.
  QPoint at(double x, double y) const {
    // A layout pixel is scaled and then moved by the origin: with a scale of 0.5 and an origin of
    // (0, 20), pixel (400, 100) lands at (200, 70).
    const auto v = editor().viewport({double(canvas().width()), double(canvas().height())});
    return QPointF(v.origin.x + v.scale * x, v.origin.y + v.scale * y).toPoint();
  }
  QPoint middle(const Uuid& id) const {
    const auto r = item(id).rect;
    return at(r.midX(), r.midY());
  }
  void switchLive(bool on) {
    // Clicks only if the switch stands the other way, so asking twice for the same state doesn't
    // toggle it.
    if (view->liveEditSwitch()->isChecked() != on) view->liveEditSwitch()->click();
    QCoreApplication::processEvents();
  }
};

TEST(LiveEditTest, SelectingNudgingLockingAndUndoingOnTheProgram) {
  LiveFixture f;
  f.switchLive(true);
  ASSERT_NE(f.view->editor(), nullptr);
  EXPECT_EQ(f.view->programCaption()->text(), "ON STAGE · EDITING");
  EXPECT_TRUE(f.editor().liveMode());
  EXPECT_EQ(f.editor().fitMargin(), 0);
  EXPECT_TRUE(f.canvas().isVisible());
  EXPECT_TRUE(f.strip().hint()->isVisible());
  EXPECT_TRUE(f.strip().layoutScope()->isChecked());
  EXPECT_FALSE(f.strip().undoButton()->isEnabled());

  const Uuid captions = f.zone(StageElement::captions).id;
  QTest::mouseClick(&f.canvas(), Qt::LeftButton, {}, f.middle(captions));
  ASSERT_EQ(f.editor().selection(), std::set<Uuid>{captions});
  EXPECT_FALSE(f.strip().hint()->isVisible());
  EXPECT_EQ(f.strip().info()->text().toStdString(), C::liveEditLabel(f.item(captions)));
  EXPECT_TRUE(f.strip().info()->text().startsWith("Captions · "));

  // An arrow nudges the selection on the canvas and does not step the talk (a button's
  // shortcut clicks after a short delay, so the loop runs past it).
  const double x = f.item(captions).rect.x;
  // The key goes to the canvas first only if it has the focus; otherwise the arrow could step the
  // talk.
  f.canvas().setFocus();
  QTest::keyClick(&f.canvas(), Qt::Key_Right);
  EXPECT_NEAR(f.item(captions).rect.x, x + 1, 1e-6);
  QTest::qWait(300);
  EXPECT_EQ(f.steps, 0);
  EXPECT_EQ(f.stage->undo().undoText(), "Nudge");
  EXPECT_TRUE(f.strip().undoButton()->isEnabled());
  // With nothing selected the same key steps the talk, once.
  QTest::keyClick(&f.canvas(), Qt::Key_Escape);
  EXPECT_TRUE(f.strip().hint()->isVisible());
  QTest::keyClick(&f.canvas(), Qt::Key_Right);
  // Waits up to 500 × 10 ms = 5 s for the first step. The further 300 ms would let a second,
  // unwanted step show before the count is checked.
  for (int i = 0; i < 500 && f.steps == 0; ++i) QTest::qWait(10);
  QTest::qWait(300);
  EXPECT_EQ(f.steps, 1);

  // Lock, then Unlock through Undo; Hide and Show on the same zone.
  QTest::mouseClick(&f.canvas(), Qt::LeftButton, {}, f.middle(captions));
  ASSERT_EQ(f.strip().lockButton()->text(), "Lock");
  f.strip().lockButton()->click();
  EXPECT_TRUE(f.zone(StageElement::captions).locked);
  EXPECT_EQ(f.strip().lockButton()->text(), "Unlock");
  EXPECT_EQ(f.stage->undo().undoText(), "Lock");
  f.strip().undoButton()->click();
  EXPECT_FALSE(f.zone(StageElement::captions).locked);
  EXPECT_EQ(f.strip().lockButton()->text(), "Lock");
  EXPECT_TRUE(f.strip().redoButton()->isEnabled());
  f.strip().hideButton()->click();
  EXPECT_TRUE(f.zone(StageElement::captions).hidden);
  EXPECT_EQ(f.strip().hideButton()->text(), "Show");
  EXPECT_EQ(f.stage->undo().undoText(), "Hide");
  // A new edit after an undo discards what could have been redone, as QUndoStack does on each
  // push.
  EXPECT_FALSE(f.strip().redoButton()->isEnabled());
  f.strip().hideButton()->click();
  EXPECT_FALSE(f.zone(StageElement::captions).hidden);
  EXPECT_EQ(f.stage->undo().undoText(), "Show");

  // Three selected with the primary locked: Unlock frees all three in one step.
  std::set<Uuid> three;
  for (const auto& z : f.shown().zones) {
    if (three.size() < 3) three.insert(z.id);
  }
  ASSERT_EQ(three.size(), 3u);
  // The set is ordered by id, so this is the smallest of the three ids and not necessarily the
  // first zone; any of them would do.
  const Uuid primary = *three.begin();
  // Locks the primary by itself, then selects all three. The primary is set after the selection,
  // and the button follows its state rather than that of the others, so it reads Unlock.
  f.editor().setSelection({primary});
  f.editor().setLocked(true);
  f.editor().setSelection(three);
  f.editor().setPrimary(primary);
  ASSERT_EQ(f.strip().lockButton()->text(), "Unlock");
  const int before = f.stage->undo().count();
  f.strip().lockButton()->click();
  for (const auto& z : f.shown().zones) {
    if (three.count(z.id)) {
      EXPECT_FALSE(z.locked);
    }
  }
  // One undo step for three zones, so a single Undo would take back the whole change.
  EXPECT_EQ(f.stage->undo().count(), before + 1);
}

TEST(LiveEditTest, ThisSlideOnlyCopiesTheLayoutAndTheEditorIsKept) {
  LiveFixture f;
  f.switchLive(true);
  ShowDesigner* editor = f.view->editor();
  // A copy, not a reference: it is compared with the stored layout after the drag to show that the
  // original was left alone.
  const StageLayout main = f.shown();
  f.strip().slideScope()->click();
  EXPECT_EQ(f.editor().liveScope(), ShowDesigner::LiveScope::slide);

  // The first drag on slide 3 makes "<layout> · slide 3" for that slide alone.
  const Uuid captions = f.zone(StageElement::captions).id;
  const QPoint from = f.middle(captions);
  const QPoint to = from + QPoint(0, -40);
  QTest::mousePress(&f.canvas(), Qt::LeftButton, {}, from);
  // The pointer moves up in four steps of 10 pixels, to -40, before the button is released, so the
  // canvas sees a drag and not a click.
  for (int i = 1; i <= 4; ++i) QTest::mouseMove(&f.canvas(), from + (to - from) * i / 4);
  QTest::mouseRelease(&f.canvas(), Qt::LeftButton, {}, to);
  const auto& show = *f.stage->show();
  // The position counts from zero, so 2 is the slide that the copy's name calls slide 3.
  const auto over = show.overrideFor(f.inputs.deck->slides[2].id, 2);
  ASSERT_TRUE(over.has_value());
  const StageLayout* copy = show.layout(over->layoutID);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, main.name + " · slide 3");
  EXPECT_EQ(*show.layout(main.id), main);
  // The program has moved to the copy, so zone() and shown() now read from it and no longer from
  // the main layout.
  EXPECT_EQ(f.shown().id, copy->id);
  // The selection follows the copy's zone; the strip describes it.
  ASSERT_EQ(f.editor().selection().size(), 1u);
  EXPECT_TRUE(f.strip().info()->text().startsWith("Captions · "));

  // Off clears the selection and keeps the editor; on again brings it back as it was.
  f.switchLive(false);
  EXPECT_EQ(f.view->programCaption()->text(), "ON STAGE");
  EXPECT_FALSE(f.canvas().isVisible());
  EXPECT_TRUE(f.editor().selection().empty());
  EXPECT_FALSE(f.editor().primary().has_value());
  f.switchLive(true);
  // The same pointer as before: switching off hid the editor without destroying it, which is why
  // the scope chosen earlier is still set.
  EXPECT_EQ(f.view->editor(), editor);
  EXPECT_EQ(f.editor().liveScope(), ShowDesigner::LiveScope::slide);
  EXPECT_TRUE(f.strip().slideScope()->isChecked());
  EXPECT_TRUE(f.strip().hint()->isVisible());
}

}  // namespace
}  // namespace qv
