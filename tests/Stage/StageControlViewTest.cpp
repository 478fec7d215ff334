// The stage control window's content on a real controller: its texts as tables, and its
// controls clicked offscreen, each reaching the controller.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <thread>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageControlRules.h"
#include "Stage/StageControlView.h"
#include "Stage/StageController.h"
#include "Stage/StageRecorder.h"
#include "support/Peers.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace qv {
namespace {

namespace C = StageControlRules;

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
  f.inputs.deckFolder = "/decks/talk";
  f.inputs.position = at;
  return f;
}

TEST(StageControlRules, NextCaptionPictureAndNotes) {
  std::vector<Slide> twelve(12, imageSlide(1));
  twelve[1] = imageSlide(4, "Mention the demo");
  Slide structured = imageSlide(1);
  structured.structured = StructuredSlide{};
  for (int b : {0, 1, 2}) {
    SlideBlock block;
    block.build = b;
    structured.structured->blocks.push_back(block);
  }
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
    const StageFrame* f = c.frame ? &*c.frame : nullptr;
    EXPECT_EQ(C::nextLabel(f), c.label);
    const auto img = C::nextImage(f);
    EXPECT_EQ(img ? std::optional<std::string>(img->string()) : std::nullopt, c.image);
    EXPECT_EQ(C::notes(f), c.notes);
  }
  // A deck that names an image outside its folder shows nothing for it.
  auto climbing = imageSlide(2);
  for (const char* path : {"../../etc/secret.png", "/etc/secret.png"}) {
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
  EXPECT_EQ(C::outputRate(30, 0), "");
  EXPECT_EQ(C::outputRate(29.97, 4.25), "30 fps · 4.2 ms/frame");

  QuestionFull a, b;
  a.id = "a";
  b.id = "b";
  EXPECT_EQ(C::topQuestion({}), nullptr);
  std::vector<QuestionFull> qs{a, b};
  EXPECT_EQ(C::topQuestion(qs)->id, "a");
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
  EXPECT_FALSE(C::elementOn(rt, nullptr, StageElement::captions));
  rt.visibility[StageElement::captions] = false;
  rt.visibility[StageElement::qaRail] = true;
  EXPECT_FALSE(C::elementOn(rt, &layout, StageElement::captions));
  EXPECT_TRUE(C::elementOn(rt, &layout, StageElement::qaRail));
}

struct Fixture {
  test::TempDir dir;
  ManualClock clock;
  StageInputs inputs;
  std::unique_ptr<StageController> stage;

  Fixture() {
    StageController::headless = true;
    stage = std::make_unique<StageController>(ShowStore(dir.pathStd() + "/shows"));
    stage->hooks.now = clock.clock();
    stage->hooks.inputs = [this] { return inputs; };
    stage->hooks.monotonic = [] { return 0.0; };
    stage->hooks.decksRoot = dir.pathStd() + "/decks";
  }
  ~Fixture() { StageController::headless = false; }
  void open() { stage->open(StageTemplates::newShow("Keynote", 16.0 / 9.0, clock.now())); }
};

TEST(StageControlViewTest, WithoutAShow) {
  Fixture f;
  StageControlView view(*f.stage);
  EXPECT_FALSE(view.startButton()->isEnabled());
  EXPECT_EQ(view.statusLabel()->text(), "Stage stopped");
  EXPECT_EQ(view.notesLabel()->text(), "No deck loaded.");
  EXPECT_EQ(view.nextLabel()->text(), "NEXT");
  ASSERT_EQ(view.layoutRows().size(), 1u);
  EXPECT_TRUE(view.outputLines().empty());
  for (auto* p : view.presetSwitches()) EXPECT_FALSE(p->isEnabled());
  EXPECT_FALSE(view.elementSwitch(StageElement::timer)->isEnabled());
}

TEST(StageControlViewTest, StartStopLayoutsElementsAndTopQuestion) {
  Fixture f;
  f.open();
  StageControlView view(*f.stage);
  ASSERT_TRUE(view.startButton()->isEnabled());
  view.startButton()->click();
  EXPECT_TRUE(f.stage->running());
  EXPECT_EQ(view.startButton()->text(), "Stop stage");
  EXPECT_TRUE(view.statusLabel()->text().startsWith("Live · "));
  view.startButton()->click();
  EXPECT_FALSE(f.stage->running());
  EXPECT_EQ(view.statusLabel()->text(), "Stage stopped");

  // Layout rows: one per projector layout after the automatic row, the mark follows the runtime.
  const auto rows = view.layoutRows();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_TRUE(rows[0]->isChecked());
  rows[1]->click();
  ASSERT_TRUE(f.stage->runtime().switchedLayout.has_value());
  EXPECT_TRUE(view.layoutRows()[1]->isChecked());
  EXPECT_FALSE(view.layoutRows()[0]->isChecked());
  view.layoutRows()[0]->click();
  EXPECT_FALSE(f.stage->runtime().switchedLayout.has_value());
  EXPECT_TRUE(view.layoutRows()[0]->isChecked());

  // An element switch lands in the runtime and stays as switched.
  QCheckBox* captions = view.elementSwitch(StageElement::captions);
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
  f.stage->tick(f.clock.now());
  EXPECT_FALSE(view.topQuestionButton()->isHidden());
  view.topQuestionButton()->click();
  f.clock.advance(0.1);
  f.stage->tick(f.clock.now());
  ASSERT_TRUE(f.stage->frame()->runtime.blurb.has_value());
  ASSERT_NE(f.stage->frame()->blurbQuestion(), nullptr);
  EXPECT_EQ(f.stage->frame()->blurbQuestion()->id, "b");
}

TEST(StageControlViewTest, PresetSwitchesAndOutputRows) {
  Fixture f;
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
      id = box->objectName().mid(7).toStdString();
      break;
    }
  }
  ASSERT_NE(preset, nullptr);
  preset->click();
  for (const auto& r : f.stage->show()->rules) {
    if (r.preset == id) {
      EXPECT_FALSE(r.enabled) << r.name;
    }
  }
  EXPECT_FALSE(preset->isChecked());
  preset->click();
  for (const auto& r : f.stage->show()->rules) {
    if (r.preset == id) {
      EXPECT_TRUE(r.enabled) << r.name;
    }
  }
}

TEST(StageControlViewTest, RecordsToTheDefaultFileAndSaysWhere) {
  if (auto missing = test::missingPeer("ffprobe")) GTEST_SKIP() << *missing;
  Fixture f;
  test::TempDir home;
  test::ScopedEnv env("HOME", home.path().toUtf8());
  f.open();
  f.stage->recordingFinishSeconds = 240;
  StageControlView view(*f.stage);
  view.recordButton()->click();
  ASSERT_TRUE(f.stage->recording()) << view.recordNote()->text().toStdString();
  EXPECT_EQ(view.recordButton()->text(), "Stop recording");
  for (int i = 0; i < 10; ++i) {
    f.clock.advance(1.0 / 30);
    f.stage->tick(f.clock.now());
    while (f.stage->recorder()->pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  view.recordButton()->click();
  EXPECT_FALSE(f.stage->recording());
  EXPECT_EQ(view.recordButton()->text(), "Record");
  const QString note = view.recordNote()->text();
  ASSERT_TRUE(note.startsWith("Saved " + home.path())) << note.toStdString();
  const QString file = note.mid(6);
  QProcess ffprobe;
  ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "default=noprint_wrappers=1", file});
  ASSERT_TRUE(ffprobe.waitForFinished(120000));
  EXPECT_NE(ffprobe.readAllStandardOutput().indexOf("codec_name=h264"), -1);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(StageControlViewTest, ARecordingThatCannotStartSaysWhy) {
  Fixture f;
  test::TempDir home;
  // The Movies folder would have to be made inside a plain file.
  const QString blocker = home.file("not-a-folder");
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

}  // namespace
}  // namespace qv
