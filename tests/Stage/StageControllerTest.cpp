/*
 * Drives the stage by changing the fixture's inputs or clock, calling tick and reading the
 * resulting frame, so each timing rule can be checked without real waiting. With outputs running,
 * a tick only starts the drawing, and waitForOutputs has to come before a test looks at what a
 * sink or window received. Further tests call the parts around the controller directly: slide
 * media, image and thumbnail caches, and the placement of projectors on screens. The headless
 * flag, the installed drawing and the image caches are static, so tests restore them, use fresh
 * names or compare entry counts before and after.
 */
#include "Stage/StageController.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <thread>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageDrawing.h"
#include "Stage/StageImages.h"
#include "Stage/StageMedia.h"
#include "Stage/StageSample.h"
#include "StageControllerFixture.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using Kind = StageOutputConfig::Kind;
using stagetest::Fixture;

// Leaves texts empty, so a question in a language other than English counts as untranslated until
// a test fills in texts["en"].
QuestionFull questionStageControllerTest(std::string id, std::string lang) {
  QuestionFull q;
  q.id = std::move(id);
  q.original = "Frage";
  q.originalLang = std::move(lang);
  return q;
}

// With no show open, tick produces no frame and start is refused quietly: the sequence stays 0,
// running stays false and not one trace line is written.
TEST(StageControllerTest, TickWithoutShowChangesNothing) {
  Fixture f;
  f.stage->tick(f.clock.now());
  EXPECT_EQ(f.stage->seq(), 0);
  EXPECT_FALSE(f.stage->frame().has_value());
  EXPECT_EQ(f.stage->fps(), 30);
  f.stage->start();
  EXPECT_FALSE(f.stage->running());
  EXPECT_TRUE(f.lines.empty());
}

// An open without a folder argument puts the show under the store's root in a directory named by
// its id. The first tick after opening carries sequence number 1.
TEST(StageControllerTest, OpenWithoutFolderUsesTheShowIdInTheStore) {
  Fixture f;
  const StageShow show = f.show();
  f.stage->open(show);
  EXPECT_EQ(*f.stage->showFolder(), f.stage->store().root() / show.id.string());
  f.stage->tick(f.clock.now());
  ASSERT_TRUE(f.stage->frame().has_value());
  EXPECT_EQ(f.stage->frame()->seq, 1);
}

TEST(StageControllerTest, PollBarsEaseTowardsTheTally) {
  Fixture f;
  f.stage->open(f.show());
  PollFull poll;
  poll.id = "p";
  poll.options = {PollFull::Option{"yes", {{"en", "Yes"}}}};
  PollTally tally;
  tally.id = "p";
  tally.total = 1;
  tally.results = {PollResult{"yes", std::nullopt, 1}};
  f.inputs.poll = poll;
  f.inputs.tally = tally;
  f.inputs.pollOpen = true;
  std::vector<double> seen;
  for (int i = 0; i < 3; ++i) {
    // The remaining time falls from 60 to 58 over the three ticks while pollSpan stays at 60: the
    // span keeps the longest time seen, so a countdown has a fixed full length to be measured
    // against.
    f.inputs.pollRemaining = 60.0 - i;
    f.clock.advance(1.0 / 30);
    f.stage->tick(f.clock.now());
    seen.push_back(f.stage->frame()->pollShown.at("yes"));
    EXPECT_EQ(f.stage->frame()->pollSpan, 60.0);
  }
  // Each tick closes a fifth of the gap to the target share of 1: 0 + 0.2 = 0.2, then 0.2 + 0.8 /
  // 5 = 0.36, then 0.36 + 0.64 / 5 = 0.488.
  EXPECT_NEAR(seen[0], 0.2, 1e-9);
  EXPECT_NEAR(seen[1], 0.36, 1e-9);
  EXPECT_NEAR(seen[2], 0.488, 1e-9);
  // The clock stands still here, so the easing counts ticks and not elapsed time. Forty more steps
  // of a fifth would still leave a gap of about 0.00007, yet exactly 1.0 is expected: a bar that
  // gets close enough snaps to its target.
  for (int i = 0; i < 40; ++i) f.stage->tick(f.clock.now());
  EXPECT_EQ(f.stage->frame()->pollShown.at("yes"), 1.0);
}

TEST(StageControllerTest, PopUpOfAGermanQuestionWaitsForItsTranslation) {
  Fixture f;
  f.stage->open(f.show());
  f.inputs.questions = {questionStageControllerTest("q2", "de")};
  f.stage->tick(f.clock.now());
  // The question has no English text yet, so the request is parked in pendingBlurb together with
  // its 12 seconds instead of going on the program.
  f.stage->blurb("q2", 12);
  ASSERT_TRUE(f.stage->pendingBlurb().has_value());
  f.clock.advance(2);
  f.inputs.questions[0].texts["en"] = "Question";
  f.stage->tick(f.clock.now());
  EXPECT_FALSE(f.stage->pendingBlurb().has_value());
  ASSERT_NE(f.stage->frame()->blurbQuestion(), nullptr);
  // The 12 seconds run from the tick that found the translation, not from the request. The request
  // came 2 s earlier, so the pop-up ends 14 s after it; counting from the request would cut the
  // reading time by the wait.
  EXPECT_EQ(f.stage->frame()->runtime.blurb->until, addSeconds(f.clock.now(), 12));
  EXPECT_EQ(f.lines.back(), "stage: Q&A pop-up q2 translated, on the program");
}

TEST(StageControllerTest, StartStopAndTheLowerThird) {
  Fixture f;
  StageShow show = f.show();
  show.overlays.lowerThird = true;
  StageOutputConfig stream;
  stream.kind = Kind::stream;
  stream.width = 8;
  stream.height = 8;
  // A rate of 0 and a size of 8 by 8 lie below what an output accepts. The source raises them to 1
  // fps and 16 by 16, while the status text goes on showing the configured values.
  stream.fps = 0;
  stream.layoutID = show.defaultStreamLayoutID;
  show.outputs.push_back(stream);
  f.stage->open(show);
  f.stage->start();
  ASSERT_TRUE(f.stage->running());
  ASSERT_TRUE(f.stage->lowerThirdWindow().has_value());
  // The lower third opens one second after going live and closes at ten, so it is up for nine
  // seconds.
  EXPECT_EQ(f.stage->lowerThirdWindow()->since, addSeconds(f.clock.now(), 1));
  EXPECT_EQ(f.stage->lowerThirdWindow()->until, addSeconds(f.clock.now(), 10));
  EXPECT_EQ(f.stage->outputStatus().at(stream.id).state, "8\u00D78 @ 0");

  StageFrameSource* source = f.stage->frameSource(stream.id);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->pixelSize(), QSize(16, 16));
  EXPECT_EQ(source->fps(), 1);
  std::vector<StageVideoFrame> got;
  source->addSink([&](const StageVideoFrame& v) { got.push_back(v); });
  f.stage->tick(f.clock.now());
  // Half a second is less than one frame period at 1 fps, but the second tick still delivers a
  // picture: a source hands on every tick here and its fps does not thin them out.
  f.clock.advance(0.5);
  f.stage->tick(f.clock.now());
  f.stage->waitForOutputs();
  ASSERT_EQ(got.size(), 2u);
  // time600 counts in 1/600 s from the start, so 0.5 s later gives 0.5 * 600 = 300.
  EXPECT_EQ(got[1].time600, 300);
  EXPECT_EQ(got[1].picture->size(), QSize(16, 16));

  // The rules' memory is filled by the ticks on air and is cleared by the next start. The scene
  // and the blackout, set just below, are already reset by stop.
  EXPECT_TRUE(f.stage->engine().runtime.lastLive.has_value());
  f.stage->setScene(StageScene::qa);
  f.stage->setBlackout(true);
  f.stage->stop();
  EXPECT_FALSE(f.stage->running());
  EXPECT_TRUE(f.stage->outputStatus().empty());
  EXPECT_EQ(f.stage->offscreenCount(), 0u);
  EXPECT_FALSE(f.stage->liveStart().has_value());
  EXPECT_FALSE(f.stage->engine().runtime.blackout);
  EXPECT_EQ(f.stage->engine().runtime.scene, StageScene::slides);
  f.stage->start();  // a second talk: the rules' memory starts afresh
  EXPECT_FALSE(f.stage->engine().runtime.lastLive.has_value());
  f.stage->stop();
}

// Outputs drawn at once each get the picture a lone drawing of the frame gives, in output order.
TEST(StageControllerTest, OutputsDrawnTogetherMatchALoneDrawing) {
  // Installs the real canvas drawing, so that the comparison below is between actual pictures.
  StageCanvas::install();
  Fixture f;
  f.inputs = StageSample::inputs(std::nullopt, 0, f.clock.now());
  StageShow show = f.show();
  std::vector<Uuid> ids;
  // With the projector off, two outputs of the new show remain; the extra stream added below makes
  // the three that offscreenCount reports.
  for (auto& o : show.outputs) {
    o.enabled = o.kind != Kind::projector;
    o.width = 640;
    o.height = 360;
    if (o.enabled) ids.push_back(o.id);
  }
  StageOutputConfig extra;
  extra.kind = Kind::stream;
  extra.width = 320;
  extra.height = 180;
  extra.layoutID = show.defaultStreamLayoutID;
  show.outputs.push_back(extra);
  ids.push_back(extra.id);
  f.stage->open(show);
  f.stage->start();
  ASSERT_EQ(f.stage->offscreenCount(), 3u);
  std::map<Uuid, std::vector<std::shared_ptr<QImage>>> got;
  std::vector<Uuid> order;
  for (const Uuid& id : ids) {
    // The id is captured by value because the loop variable is gone when the sink runs. Both
    // containers are filled without a lock, which relies on sinks being called one after another,
    // and they are read only after waitForOutputs.
    f.stage->frameSource(id)->addSink([&, id](const StageVideoFrame& v) {
      got[id].push_back(v.picture);
      order.push_back(id);
    });
  }
  for (int i = 0; i < 3; ++i) {
    f.clock.advance(1.0 / 30);
    f.stage->tick(f.clock.now());
    f.stage->waitForOutputs();
    for (const Uuid& id : ids) {
      const StageOutputConfig* config = f.stage->output(id);
      // Size and format must match the output's picture, since QImage's comparison is false when
      // either differs. The constructor leaves the pixels uninitialised, so equality also depends
      // on draw covering the whole image.
      QImage alone(got[id].back()->size(), QImage::Format_ARGB32_Premultiplied);
      // No tick comes between the output's drawing and this one, so both use the same frame, and
      // layout, purpose and safe area are looked up for the same output.
      StageOffscreenOutput::draw(*f.stage->frame(), *f.stage->layoutFor(*config, *f.stage->frame()),
                                 f.stage->renderPurpose(*config), config->safeArea, alone);
      EXPECT_TRUE(alone == *got[id].back()) << i;
    }
  }
  // Three outputs times three ticks give nine deliveries, so no output skipped a tick or received
  // one twice.
  ASSERT_EQ(order.size(), 9u);
  std::vector<Uuid> sorted(order.begin(), order.begin() + 3);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));  // the outputs' own order, every tick
  f.stage->stop();
  // The drawing is kept statically and would carry over to tests that run later in the same
  // process, so it is replaced by an empty one.
  StageDrawing::install({});
}

// A rebuild keeps an unchanged output with its sinks and replaces a changed one; while
// recording, the recording output keeps its instance and the recorder's sink until it stops.
TEST(StageControllerTest, RebuildsKeepUnchangedOutputsAndTheRecording) {
  Fixture f;
  StageShow show = f.show();
  Uuid streamID, recordingID;
  for (auto& o : show.outputs) {
    o.enabled = o.kind != Kind::projector;
    o.width = 160;
    o.height = 90;
    if (o.kind == Kind::stream) streamID = o.id;
    if (o.kind == Kind::recording) recordingID = o.id;
  }
  f.stage->open(show);
  f.stage->start();
  StageFrameSource* stream = f.stage->frameSource(streamID);
  ASSERT_NE(stream, nullptr);
  int seen = 0;
  stream->addSink([&](const StageVideoFrame&) { ++seen; });
  // One complete step of the stage: advance a thirtieth of a second, tick, let the outputs finish,
  // then wait until the recorder has worked off its queue. Without the last wait the recorder
  // could fall behind, and the frame count checked at the end would depend on the machine's speed.
  auto tick = [&] {
    f.clock.advance(1.0 / 30);
    f.stage->tick(f.clock.now());
    f.stage->waitForOutputs();
    while (f.stage->recorder() && f.stage->recorder()->pending() > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  // Nothing in the show has changed, so the source must be the very same object; a new one would
  // have lost the sink added above.
  f.stage->rebuildOutputs();
  EXPECT_EQ(f.stage->frameSource(streamID), stream);
  tick();
  EXPECT_EQ(seen, 1);
  // Goes through update, which applies the edit to the open show and rebuilds the outputs. A new
  // name alone is enough to make an output count as changed.
  auto rename = [&](const Uuid& id, const std::string& name) {
    f.stage->update([&](StageShow& s) {
      for (auto& o : s.outputs) {
        if (o.id == id) o.name = name;
      }
    });
  };
  rename(streamID, "Renamed");
  // Only the existence of a source is checked, because it is a new instance. The pointer taken
  // before the rename belongs to the replaced one and must not be used from here on.
  EXPECT_NE(f.stage->frameSource(streamID), nullptr);
  tick();
  EXPECT_EQ(seen, 1);  // the new instance has no sinks

  const std::string file = f.dir.pathStd() + "/kept.mov";
  f.stage->startRecording(file);
  StageFrameSource* recording = f.stage->frameSource(recordingID);
  tick();
  // The same edit that replaced the stream is held back here: replacing the output would detach
  // the recorder's sink and cut the file short.
  rename(recordingID, "Renamed while recording");
  EXPECT_EQ(f.stage->frameSource(recordingID), recording);
  EXPECT_EQ(f.stage->outputStatus().at(recordingID).state, "Recording");
  tick();
  tick();
  // stopRecording returns a coroutine task; waitFor runs an event loop until it is done, so the
  // result is complete on the next line.
  const auto result = QCoro::waitFor(f.stage->stopRecording());
  ASSERT_TRUE(result.has_value());
  // Three ticks ran since startRecording, one before the rename and two after it, and each must be
  // in the file.
  EXPECT_EQ(result->frames, 3);
  EXPECT_EQ(f.stage->outputStatus().at(recordingID).state, "Ready to record");
  f.stage->stop();
}

// The motion between frames: a layout change morphs for 0.7 s, a slide or build-step change
// cross-fades for 0.5 s (only with a deck), the first layout seen morphs from nothing.
TEST(StageControllerTest, LayoutMorphsAndSlideCrossFades) {
  Fixture f;
  StageShow show = f.show();
  f.stage->open(show);
  // The first tick settles the current layout, which the switch below then has as its starting
  // point.
  f.stage->tick(f.clock.now());
  ASSERT_TRUE(f.stage->engine().runtime.currentLayout.has_value());
  const Uuid first = *f.stage->engine().runtime.currentLayout;
  EXPECT_FALSE(f.stage->frame()->transition.has_value());
  // Looks for another projector layout: the program follows the projector's purpose, so a stream
  // layout would not do as the target.
  std::optional<Uuid> found;
  for (const StageLayout& l : show.layouts) {
    if (l.purpose == StagePurpose::projector && l.id != first) found = l.id;
  }
  ASSERT_TRUE(found.has_value());
  const Uuid other = *found;
  f.stage->switchLayout(other);  // stopped: the frame comes at once
  const Instant changed = f.clock.now();
  ASSERT_TRUE(f.stage->frame()->transition.has_value());
  EXPECT_EQ(f.stage->frame()->transition->from.id, first);
  EXPECT_EQ(f.stage->frame()->transition->to, other);
  EXPECT_EQ(f.stage->frame()->transition->since, changed);
  // The checks stand just either side of the 0.7 s limit, at 0.69 s and at 0.71 s, so rounding in
  // the clock cannot tip them.
  f.clock.advance(0.69);
  f.stage->tick(f.clock.now());
  EXPECT_TRUE(f.stage->frame()->transition.has_value());
  f.clock.advance(0.02);
  f.stage->tick(f.clock.now());
  EXPECT_FALSE(f.stage->frame()->transition.has_value());

  SlideDeck deck;
  for (int i = 0; i < 5; ++i) deck.slides.push_back(Slide{});
  struct Step {
    bool withDeck;
    SlidePosition to;
    bool fades;
  };
  // From slide 2, the rows are a new slide, a new build step on that slide, no change at all, and
  // a new slide without a deck. The first two fade and the last two do not.
  const Step steps[] = {{true, {3, 0}, true}, {true, {3, 1}, true}, {true, {3, 1}, false}, {false, {4, 0}, false}};
  f.inputs.deck = deck;
  f.inputs.position = {2, 0};
  // Sets slide 2 as the previous position, so the first row has something to fade from.
  f.stage->tick(f.clock.now());
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.to.slide) + "." + std::to_string(step.to.frame));
    if (!step.withDeck) f.inputs.deck.reset();
    f.inputs.position = step.to;
    // A full second outlasts the 0.5 s fade, so a row sees only its own change. With a shorter
    // step the unchanged third row would still show the fade begun by the second.
    f.clock.advance(1);
    f.stage->tick(f.clock.now());
    EXPECT_EQ(f.stage->frame()->previousSlide.has_value(), step.fades);
    if (step.fades) {
      EXPECT_EQ(f.stage->frame()->slideSince, std::optional<Instant>(f.clock.now()));
    }
  }
  // With the deck back, moving from slide 4 to slide 0 starts a fade again; it is still there at
  // 0.49 s and gone at 0.51 s.
  f.inputs.deck = deck;
  f.inputs.position = {0, 0};
  f.clock.advance(1);
  f.stage->tick(f.clock.now());
  f.clock.advance(0.49);
  f.stage->tick(f.clock.now());
  EXPECT_TRUE(f.stage->frame()->previousSlide.has_value());
  f.clock.advance(0.02);
  f.stage->tick(f.clock.now());
  EXPECT_FALSE(f.stage->frame()->previousSlide.has_value());
}

// The measured rate comes from the last 2 s of tick times and is refreshed on every 15th frame.
TEST(StageControllerTest, MeasuredRateEveryFifteenthFrame) {
  Fixture f;
  f.stage->open(f.show());
  for (int i = 1; i <= 15; ++i) {
    // The rate is measured on the monotonic hook alone. The manual clock does not move in this
    // test, so a rate taken from the show's time could not come out at 30.
    f.monotonic += 1.0 / 30;
    f.stage->tick(f.clock.now());
    if (i < 15) {
      EXPECT_EQ(f.stage->measuredFPS(), 0) << i;
    }
  }
  // Fifteen ticks have fourteen gaps between them, and 14 gaps in 14/30 s make 30 per second.
  EXPECT_NEAR(f.stage->measuredFPS(), 30, 1e-6);
  for (int i = 16; i <= 30; ++i) {
    f.monotonic += 1.0 / 10;  // the clock slows down
    f.stage->tick(f.clock.now());
    if (i < 30) {
      EXPECT_NEAR(f.stage->measuredFPS(), 30, 1e-6) << i;
    }
  }
  // At tick 30 the first tick is 14/30 + 15/10 = 1.97 s old and still inside the 2 s window. All
  // 29 gaps count, and 29 / 1.97 is about 14.7, just under the bound.
  EXPECT_LT(f.stage->measuredFPS(), 15);
}

TEST(StageControllerTest, SlidePixelsAndRenderPurpose) {
  struct Case {
    std::vector<std::pair<std::int64_t, std::int64_t>> sizes;  // enabled stream outputs
    int pixels;
  };
  // Without an enabled output the width is 1920. Otherwise the largest output decides, kept
  // between 1280 and 3840: 640 is raised to 1280, and of 5000 and 1920 the 5000 wins and is cut to
  // 3840.
  const Case cases[] = {{{}, 1920}, {{{1280, 720}}, 1280}, {{{640, 480}}, 1280}, {{{5000, 100}, {1920, 1080}}, 3840}};
  for (const Case& c : cases) {
    Fixture f;
    StageShow show = f.show();
    // The new show brings enabled outputs of its own, which would take part in the maximum and
    // hide the sizes of the case.
    for (auto& o : show.outputs) o.enabled = false;
    for (const auto& [w, h] : c.sizes) {
      StageOutputConfig o;
      o.kind = Kind::stream;
      o.width = w;
      o.height = h;
      o.enabled = true;
      show.outputs.push_back(o);
    }
    f.stage->open(show);
    EXPECT_EQ(f.stage->slidePixels(), c.pixels) << c.sizes.size();
  }

  Fixture f;
  StageShow show = f.show();
  f.stage->open(show);
  StageOutputConfig o;
  o.kind = Kind::recording;
  EXPECT_EQ(f.stage->renderPurpose(o), StagePurpose::projector);  // follows the projector
  o.kind = Kind::stream;
  // An id that matches no layout leaves the purpose to the output's kind, here stream.
  o.layoutID = Uuid::random();  // names no layout of the show
  EXPECT_EQ(f.stage->renderPurpose(o), StagePurpose::stream);
  for (const StageLayout& layout : show.layouts) {
    o.kind = Kind::recording;
    o.layoutID = layout.id;
    EXPECT_EQ(f.stage->renderPurpose(o), layout.purpose) << layout.name;
  }
  // The layout id set last in the loop is still in place; an output of kind projector must answer
  // projector with it.
  o.kind = Kind::projector;
  EXPECT_EQ(f.stage->renderPurpose(o), StagePurpose::projector);
}

// The show's images: a path from "/" is absolute, any other is inside the show folder (one that
// climbs out, or a missing file, is simply absent).
TEST(StageControllerTest, ShowImagesResolveAgainstTheShowFolder) {
  Fixture f;
  const std::filesystem::path folder = f.dir.pathStd() + "/show";
  std::filesystem::create_directories(folder);
  QImage logo(64, 32, QImage::Format_ARGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(QString::fromStdString((folder / "logo.png").string())));
  // This file lies beside the show folder and does exist. The case "../elsewhere.png" is therefore
  // refused for leaving the folder and not because nothing is there.
  ASSERT_TRUE(logo.save(f.dir.file("elsewhere.png")));
  struct Case {
    std::string path;
    bool shown;
  };
  const Case cases[] = {{"logo.png", true},
                        {f.dir.pathStd() + "/elsewhere.png", true},
                        {"../elsewhere.png", false},
                        {"missing.png", false}};
  for (const Case& c : cases) {
    StageShow show = f.show();
    show.branding.logoPath = c.path;
    // The second logo is valid in every case. When the first cannot be used the list holds one
    // entry, so a bad path is left out rather than kept as an empty picture and does not affect
    // its neighbours.
    show.branding.sponsorLogos = {c.path, "logo.png"};
    f.stage->open(show, folder);
    f.stage->tick(f.clock.now());
    EXPECT_EQ(f.stage->frame()->logo != nullptr, c.shown) << c.path;
    EXPECT_EQ(f.stage->frame()->sponsors.size(), c.shown ? 2u : 1u) << c.path;
  }
}

// Reopening a show on air keeps the program's scene; a stopped stage starts from the slides.
TEST(StageControllerTest, ReopeningAShowKeepsTheSceneOnlyOnAir) {
  Fixture f;
  const StageShow show = f.show();
  f.stage->update([](StageShow& s) { s.name = "none open"; });  // nothing to change, nothing saved
  EXPECT_FALSE(std::filesystem::exists(f.stage->store().root()));
  EXPECT_FALSE(f.stage->show().has_value());
  f.stage->open(show);
  f.stage->start();
  f.stage->setScene(StageScene::qa);
  f.stage->open(show);
  EXPECT_EQ(f.stage->engine().runtime.scene, StageScene::qa);
  // After stop the scene can still be set by hand, but opening a show while off air puts it back
  // to slides.
  f.stage->stop();
  f.stage->setScene(StageScene::qa);
  f.stage->open(show);
  EXPECT_EQ(f.stage->engine().runtime.scene, StageScene::slides);
}

// An event that fires a rule names it and writes one trace line; one that fires none changes
// neither.
TEST(StageControllerTest, FiredRulesAreNamedAndTraced) {
  Fixture f;
  f.stage->open(f.show());
  // The first tick deals with whatever opening the show sets off, so the rule and line count taken
  // next are a steady baseline.
  f.stage->tick(f.clock.now());
  const std::optional<std::string> before = f.stage->lastRule();
  const std::size_t lines = f.lines.size();
  f.stage->feed(StageEvent::PollVotes{3}, f.clock.now());
  EXPECT_EQ(f.stage->lastRule(), before);
  EXPECT_EQ(f.lines.size(), lines);
  f.stage->feed(StageEvent::QuestionNew{"q9"}, f.clock.now());
  EXPECT_EQ(f.stage->lastRule(), std::optional<std::string>("New question blurb"));
  ASSERT_EQ(f.lines.size(), lines + 1);
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
  // line starts with this text.
  EXPECT_EQ(f.lines.back().rfind("stage rule: New question blurb \u2190 ", 0), 0u) << f.lines.back();
  EXPECT_NE(f.lines.back().find("q9"), std::string::npos) << f.lines.back();
}

TEST(StageControllerTest, ScenesAndSteps) {
  Fixture f;
  f.stage->open(f.show());
  std::vector<std::int64_t> steps;
  f.stage->hooks.stepDeck = [&](std::int64_t d) { steps.push_back(d); };
  f.stage->setScene(StageScene::join);
  // Setting the scene that is already on is no change and writes no second trace line.
  f.stage->setScene(StageScene::join);
  EXPECT_EQ(std::count(f.lines.begin(), f.lines.end(), "stage: scene \u2192 join"), 1);
  f.stage->step(1);  // no rule reacts: back to the slides
  EXPECT_EQ(f.stage->engine().runtime.scene, StageScene::slides);
  f.stage->setScene(StageScene::end);
  f.stage->step(-1);
  EXPECT_EQ(f.stage->engine().runtime.scene, StageScene::slides);

  SlideDeck deck;
  deck.slides.resize(2);
  // One frame per slide means one build step per slide, so position {1, 0} below is the very end
  // of the deck.
  for (auto& s : deck.slides) s.frames.push_back(FrameRef{});
  f.inputs.deck = deck;
  f.inputs.position = {1, 0};
  f.stage->step(1);  // last step of the last slide: the deck stays
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(std::count(f.lines.begin(), f.lines.end(), "stage: Next after the last slide"), 1);
  // A step taken in another scene only returns to the slides and does not reach stepDeck. If a
  // rule has changed the scene, this extra step back uses that up, so the one below is recorded as
  // -1 in either case.
  if (f.stage->engine().runtime.scene != StageScene::slides) f.stage->step(-1);  // a rule moved on
  f.stage->step(-1);
  EXPECT_EQ(steps, std::vector<std::int64_t>{-1});
}

// The program's slide zone: structured slides drawn natively, else the build step's picture at
// the media's size, nothing for a path out of the deck folder.
TEST(StageMediaTest, SlideContentOfTheCurrentSlide) {
  test::TempDir dir;
  const std::filesystem::path folder = dir.pathStd();
  QImage picture(1600, 900, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / "a0.png").string())));
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / "a1.png").string())));
  SlideDeck deck;
  deck.slides.resize(4);
  deck.slides[0].frames = {FrameRef{"a0.png", 1600, 900}, FrameRef{"a1.png", 1600, 900}};
  deck.slides[1].frames = {FrameRef{"../a0.png", 1600, 900}};
  deck.slides[2].structured = StructuredSlide{};
  // This slide has both a structured form and a picture, and the structured form must win.
  deck.slides[2].frames = {FrameRef{"a0.png", 1600, 900}};
  StageMedia media;
  // The longer side is limited to 800, so the 1600 by 900 pictures come out at 800 by 450.
  media.maxPixel = 800;
  StageInputs in;
  in.deck = deck;
  in.deckFolder = folder;
  enum Expect { image, structured, none };
  // Each row is a position and the kind of content expected there. A step past the last one falls
  // back to the last picture, while a slide number past the end yields nothing.
  struct Row {
    const char* name;
    SlidePosition at;
    Expect content;
  } rows[] = {
      {"picture of the build step", {0, 1}, image},
      {"past the last step: the last picture", {0, 7}, image},
      {"a path out of the folder", {1, 0}, none},
      {"structured, shown natively", {2, 0}, structured},
      {"no frames", {3, 0}, none},
      {"no such slide", {9, 0}, none},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    in.position = r.at;
    const StageSlideContent content = media.slideContent(in);
    switch (r.content) {
      case image: {
        const auto* i = std::get_if<StageSlideContent::Image>(&content.value);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(std::max(i->image->width(), i->image->height()), 800);
        break;
      }
      case structured: EXPECT_TRUE(std::holds_alternative<StageSlideContent::Structured>(content.value)); break;
      case none: EXPECT_TRUE(content.isNone()); break;
    }
  }
  in.position = {0, 0};
  // Frame paths are relative to the deck folder, so without one even a slide that was shown before
  // has no picture.
  in.deckFolder.reset();
  EXPECT_TRUE(media.slideContent(in).isNone());
}

// Going live awaits this before the first tick: the current step's picture and the join code
// are in the image cache, so the tick finds them decoded.
TEST(StageControllerTest, PreparingTheStartDecodesWhatTheFirstFramesShow) {
  Fixture f;
  const std::filesystem::path folder = f.dir.pathStd();
  QImage picture(3000, 1500, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::blue);
  SlideDeck deck;
  deck.slides.resize(4);
  for (int i = 0; i < 4; ++i) {
    const std::string name = "p" + std::to_string(i) + ".png";
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / name).string())));
    deck.slides[std::size_t(i)].frames = {FrameRef{name, 3000, 1500}};
  }
  f.inputs.deck = deck;
  f.inputs.deckFolder = folder;
  // A random link cannot have been encoded by an earlier test, so finding its code in the cache
  // later shows that prepareStart put it there.
  f.inputs.joinURL = "https://example.org/r/" + Uuid::random().string();
  f.stage->open(f.show());
  // Asked for after open, because the width depends on the show's outputs. The cache is looked up
  // by path and size, so the test has to use the same width as the controller.
  const int pixels = f.stage->slidePixels();
  const auto cached = [&](int i) { return StageImages::cached(folder / ("p" + std::to_string(i) + ".png"), pixels); };
  ASSERT_FALSE(cached(0));

  test::runTask(f.stage->prepareStart());
  EXPECT_TRUE(cached(0));
  const StageImage code = StageImages::cachedQR(*f.inputs.joinURL, 1024);
  EXPECT_TRUE(code);

  f.stage->tick(f.clock.now());
  const auto* shown = std::get_if<StageSlideContent::Image>(&f.stage->frame()->slide.value);
  ASSERT_NE(shown, nullptr);
  // Compares the shared images themselves: the tick took the prepared picture from the cache and
  // did not decode a second one.
  EXPECT_EQ(shown->image, cached(0));
  EXPECT_EQ(f.stage->frame()->qr, code);
  // The next two steps are decoded behind the first frame, on the same worker.
  EXPECT_TRUE(test::runUntil([&] { return cached(1) && cached(2); }));
  // Decoding ahead stops after two steps: at slide 0 it covers p1 and p2 and leaves p3 alone.
  EXPECT_FALSE(cached(3));
}

// A join link whose code is still being made is not shown yet: the frames keep the link and
// code they had, then show the new link with its own code.
TEST(StageControllerTest, ANewJoinLinkShowsTogetherWithItsCode) {
  Fixture f;
  f.stage->open(f.show());
  const std::string first = "https://example.org/r/" + Uuid::random().string();
  const std::string second = "https://example.org/r/" + Uuid::random().string();
  f.inputs.joinURL = first;
  // With no earlier link to hold on to, the first tick already has the code, even though nothing
  // was prepared.
  f.stage->tick(f.clock.now());
  const StageImage firstCode = f.stage->frame()->qr;
  ASSERT_TRUE(firstCode);

  f.inputs.joinURL = second;
  f.stage->prepareJoinCode(second);
  f.stage->tick(f.clock.now());
  EXPECT_EQ(f.stage->frame()->inputs.joinURL, first);
  EXPECT_EQ(f.stage->frame()->qr, firstCode);
  // Nothing ticks while this waits, so the stopped stage must renew its frame by itself once the
  // code is finished.
  ASSERT_TRUE(test::runUntil([&] { return f.stage->frame()->inputs.joinURL == second; }));
  EXPECT_EQ(f.stage->frame()->qr, StageImages::cachedQR(second, 1024));
  EXPECT_TRUE(f.stage->frame()->qr);

  // A link whose code is made already shows at once.
  f.inputs.joinURL = first;
  f.stage->prepareJoinCode(first);
  f.stage->tick(f.clock.now());
  EXPECT_EQ(f.stage->frame()->inputs.joinURL, first);
  EXPECT_EQ(f.stage->frame()->qr, firstCode);
}

TEST(ProjectorPlacementTest, NamedAutomaticAndWindowOutputs) {
  const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), w = Uuid::random();
  const std::vector<ProjectorPlacement::Screen> screens = {{1, "Built-in"}, {2, "A"}, {3, "B"}};
  // The last argument names the screen held back from automatic placement. Outputs without a
  // screen name take the free screens in order: a gets 2, b gets 3, and c is left without one
  // instead of landing on screen 1.
  auto got = ProjectorPlacement::assign({{a, std::nullopt}, {b, std::nullopt}, {c, std::nullopt}}, screens, 1);
  EXPECT_EQ(got.at(a), 2u);
  EXPECT_EQ(got.at(b), 3u);
  EXPECT_FALSE(got.count(c));

  // A screen asked for by name may be shared, so a and b both get 3, while "@window" asks for a
  // window and receives no screen.
  got = ProjectorPlacement::assign({{a, "B"}, {b, "B"}, {w, "@window"}, {c, "Gone"}}, screens, 1);
  EXPECT_EQ(got.at(a), 3u);
  EXPECT_EQ(got.at(b), 3u);
  EXPECT_FALSE(got.count(w));
  EXPECT_EQ(got.at(c), 2u);  // a disconnected name takes the first free screen
  // Screen 1 is held back only from automatic placement; an output that names it gets it.
  got = ProjectorPlacement::assign({{a, "Built-in"}}, screens, 1);
  EXPECT_EQ(got.at(a), 1u);
}

TEST(StageImagesTest, QrCodesAreWholeMultiplesAndCachedBySize) {
  if (!StageImages::qrAvailable()) GTEST_SKIP() << "built without libqrencode";
  const StageImage small = StageImages::qr("https://example.org/j/abc", 300);
  const StageImage large = StageImages::qr("https://example.org/j/abc", 1024);
  ASSERT_TRUE(small && large);
  EXPECT_LE(small->width(), 300);
  EXPECT_LE(large->width(), 1024);
  EXPECT_EQ(large->width(), large->height());
  // A whole multiple falls short of the requested size by less than one module count, so the gap
  // stays small for a link this short.
  EXPECT_GT(large->width(), 1024 - 60);  // the largest whole multiple of the module count
  EXPECT_EQ(StageImages::qr("https://example.org/j/abc", 1024).get(), large.get());
  // Even the smallest QR code is 21 modules wide, so 5 pixels cannot give each module one and the
  // result is null.
  EXPECT_EQ(StageImages::qr("https://example.org/j/abc", 5), nullptr);
}

TEST(StageImagesTest, LoadScalesAndMissingFilesAreNotCached) {
  test::TempDir dir;
  const std::string path = dir.pathStd() + "/logo.png";
  QImage image(2000, 1000, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
  // The limit applies to the longer side and keeps the proportions: 2000 by 1000 becomes 512 by
  // 256. Each size is cached as an entry of its own.
  const StageImage at512 = StageImages::load(path, 512);
  const StageImage at1024 = StageImages::load(path, 1024);
  ASSERT_TRUE(at512 && at1024);
  EXPECT_EQ(at512->size(), QSize(512, 256));
  EXPECT_EQ(at1024->size(), QSize(1024, 512));
  EXPECT_EQ(StageImages::load(path, 512).get(), at512.get());
  const std::size_t entries = StageImages::cachedEntries();
  // A failed load adds no entry, so it takes up no room and a file that appears later is not
  // hidden by a remembered failure.
  EXPECT_EQ(StageImages::load(dir.pathStd() + "/missing.png", 512), nullptr);
  EXPECT_EQ(StageImages::cachedEntries(), entries);
  EXPECT_EQ(StageImages::load(std::nullopt, 512), nullptr);
}

}  // namespace
}  // namespace qv


#include "Stage/StageSampleLogo.h"

namespace qv {
namespace {

// Renders a sample frame through an offscreen output and keeps the picture for a look.
TEST(StageOutputLookTest, SampleFrameThroughAnOffscreenOutput) {
  StageOutputConfig config;
  config.kind = StageOutputConfig::Kind::stream;
  config.width = 640;
  config.height = 360;
  StageOffscreenOutput output(config);
  StageFrame frame;
  frame.time = instantFromSecondsSince1970(1'700'000'000);
  frame.inputs = StageSample::inputs(std::nullopt, 0, frame.time);
  frame.show.edit().look = StageLook::aurora;
  frame.logo = StageSample::logo("ACME", Qt::white);
  ASSERT_TRUE(frame.logo);
  int inked = 0;
  for (int y = 0; y < frame.logo->height(); ++y) {
    // Counts the pixels that are more than half opaque. The corner pixel checked below has alpha
    // 0, which shows that the logo's background is transparent and not merely white.
    for (int x = 0; x < frame.logo->width(); ++x) inked += qAlpha(frame.logo->pixel(x, y)) > 128;
  }
  EXPECT_GT(inked, 500);  // the text is drawn
  EXPECT_EQ(qAlpha(frame.logo->pixel(2, 2)), 0);
  const auto video = output.render(frame, StageLayout{}, StagePurpose::stream);
  ASSERT_TRUE(video.has_value());
  const QImage& picture = *video->picture;
  EXPECT_EQ(picture.size(), QSize(640, 360));
  // The aurora backdrop: the top row lighter than the bottom.
  EXPECT_GT(QColor(picture.pixel(320, 2)).blue(), QColor(picture.pixel(320, 357)).blue());
  // Pictures are written only when this variable names a folder, and the result of saving is
  // ignored, so the test's outcome does not depend on it.
  if (const char* out = std::getenv("QV_STAGE_LOOK_DIR")) {
    picture.save(QString::fromUtf8(out) + "/offscreen.png");
    frame.logo->save(QString::fromUtf8(out) + "/logo.png");
  }
}

}  // namespace
}  // namespace qv

#include "Stage/SlideThumbnails.h"

namespace qv {
namespace {

Slide structuredSlide(const std::string& title, std::int64_t builds) {
  Slide s;
  StructuredSlide form;
  form.kicker = "Part one";
  form.title = title;
  // The upper bound is included: builds = 2 makes three blocks, for steps 0, 1 and 2.
  for (std::int64_t b = 0; b <= builds; ++b) {
    SlideBlock block;
    block.build = b;
    form.blocks.push_back(block);
  }
  s.structured = form;
  return s;
}

TEST(SlideThumbnailsTest, StructuredSlidesAreDrawnAndCachedByLookSizeAndContent) {
  // Drawing a structured slide needs no file, so a folder that does not exist will do. One has to
  // be given all the same: without a folder the result is null.
  const std::filesystem::path folder = "/nonexistent/deck";
  const SlideThumbnails::Look glass(StageLook::glass, SeriesBranding{});
  Slide slide = structuredSlide("Hello", 2);
  const std::size_t before = SlideThumbnails::cachedEntries();
  const StageImage low = SlideThumbnails::image(slide, -3, folder, glass, 320);
  const StageImage high = SlideThumbnails::image(slide, 7, folder, glass, 640);
  ASSERT_TRUE(low && high);
  EXPECT_EQ(low->size(), QSize(320, 180));
  EXPECT_EQ(high->size(), QSize(640, 360));
  EXPECT_EQ(SlideThumbnails::cachedEntries(), before + 2);
  // Step 0 returns the entry made with step -3, so out-of-range steps are accepted and do not
  // create entries of their own.
  EXPECT_EQ(SlideThumbnails::image(slide, 0, folder, glass, 320).get(), low.get());
  EXPECT_EQ(SlideThumbnails::image(slide, 0, std::nullopt, glass, 320), nullptr);

  SeriesBranding other;
  // The series name does not appear on a thumbnail, so changing it must still hit the old entry;
  // the accent colour set below does, and must miss.
  other.seriesName = "Another series";
  EXPECT_EQ(SlideThumbnails::image(slide, 0, folder, SlideThumbnails::Look(StageLook::glass, other), 320).get(),
            low.get());
  other.accent = "#FF0000";
  EXPECT_NE(SlideThumbnails::image(slide, 0, folder, SlideThumbnails::Look(StageLook::glass, other), 320).get(),
            low.get());
  slide.structured->blocks[0].code = "changed";  // all that changes the picture counts
  EXPECT_NE(SlideThumbnails::image(slide, 0, folder, glass, 320).get(), low.get());

  // The first stored entry goes once 160 newer ones are stored.
  const Slide first = structuredSlide("First", 0);
  const StageImage kept = SlideThumbnails::image(first, 0, folder, glass, 100);
  for (int i = 0; i < 160; ++i) SlideThumbnails::image(structuredSlide("S" + std::to_string(i), 0), 0, folder, glass, 100);
  // kept still owns the old image, so its address cannot be reused, and a different pointer proves
  // that the slide was drawn again.
  EXPECT_NE(SlideThumbnails::image(first, 0, folder, glass, 100).get(), kept.get());
  EXPECT_LE(SlideThumbnails::cachedEntries(), SlideThumbnails::cacheLimit);
}

// Imported decks often have no kicker or title: everything is in blocks, which must be drawn.
TEST(SlideThumbnailsTest, BlocksOfAStructuredSlideAreDrawn) {
  test::TempDir dir;
  QImage red(400, 300, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(dir.pathStd() + "/pic.png")));
  const SlideThumbnails::Look look(StageLook::glass, SeriesBranding{});

  // Counts differing pixels by position and reads b within a's bounds, so both pictures must have
  // the same size.
  auto pixelsApart = [](const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
  };
  Slide empty;
  empty.structured = StructuredSlide{};
  // The empty slide is the baseline: whatever differs from it in the text case was drawn by the
  // added block.
  const StageImage bare = SlideThumbnails::image(empty, 0, dir.pathStd(), look, 320);
  ASSERT_TRUE(bare);

  Slide text = empty;
  SlideBlock list;
  list.kind = SlideBlock::Kind::list;
  for (const char* line : {"Quarterly numbers went up", "Hiring plan for the spring", "Open questions"})
  {
    RichText::Run run;
    run.text = line;
    list.paragraphs.push_back(RichText{{run}});
  }
  text.structured->blocks.push_back(list);
  const StageImage withText = SlideThumbnails::image(text, 0, dir.pathStd(), look, 320);
  ASSERT_TRUE(withText);
  // A thumbnail has 320 * 180 = 57600 pixels. Three lines of text must change more than 300 of
  // them, which a stray edge would not.
  EXPECT_GT(pixelsApart(*bare, *withText), 300);

  Slide picture = empty;
  SlideBlock media;
  media.kind = SlideBlock::Kind::media;
  SlideMediaRef ref;
  ref.path = "pic.png";
  media.media = ref;
  picture.structured->blocks.push_back(media);
  const StageImage withPicture = SlideThumbnails::image(picture, 0, dir.pathStd(), look, 320);
  ASSERT_TRUE(withPicture);
  int reds = 0;
  for (int y = 0; y < withPicture->height(); ++y)
    for (int x = 0; x < withPicture->width(); ++x) {
      const QColor c = QColor::fromRgba(withPicture->pixel(x, y));
      // Accepts clearly red pixels instead of exact red, so slight colour shifts from scaling or
      // blending at the edges still count.
      reds += c.red() > 200 && c.green() < 60 && c.blue() < 60;
    }
  EXPECT_GT(reds, 1000);
}

TEST(SlideThumbnailsTest, PictureSlidesReadTheirFrames) {
  test::TempDir dir;
  Slide slide;
  for (int i = 0; i < 3; ++i) {
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(i == 2 ? Qt::green : Qt::red);
    const std::string name = "f" + std::to_string(i) + ".png";
    ASSERT_TRUE(image.save(QString::fromStdString(dir.pathStd() + "/" + name)));
    slide.frames.push_back(FrameRef{name, 400, 300});
  }
  const SlideThumbnails::Look look(StageLook::paper, SeriesBranding{});
  // Step 5 is past the three frames and falls back to the last one, the only green one; a red
  // frame would have 0 in the green channel.
  const StageImage third = SlideThumbnails::image(slide, 5, dir.pathStd(), look, 200);
  ASSERT_TRUE(third);
  EXPECT_EQ(QColor(third->pixel(10, 10)).green(), 255);
  EXPECT_EQ(third->width(), 200);
  slide.frames.clear();
  // With neither frames nor a structured form there is nothing to draw, and the result is null.
  EXPECT_EQ(SlideThumbnails::image(slide, 0, dir.pathStd(), look, 200), nullptr);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(StageProjectorTest, RehearsalWindowsAndASecondRebuildOpensNothing) {
  Fixture f;
  // Must follow the fixture, whose constructor turns headless on, and come before start, which
  // opens the windows.
  StageController::headless = false;  // real windows on the offscreen platform
  StageShow show = f.show();
  for (auto& o : show.outputs) o.enabled = o.kind == Kind::projector;
  ASSERT_NE(StageProgram::mainProjector(show), nullptr);
  // A copy of the main projector needs an id of its own, since windows and status are looked up by
  // output id.
  StageOutputConfig tall = *StageProgram::mainProjector(show);
  tall.id = Uuid::random();
  tall.name = "Tall";
  tall.width = 100;
  tall.height = 1000;
  tall.screenName = "@window";
  show.outputs.push_back(tall);
  f.stage->open(show);
  int opened = 0;
  f.stage->hooks.onProgramWindows = [&] { ++opened; };
  f.stage->start();
  // The hook fires once for the whole start although two windows open.
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(f.stage->projectorCount(), 2u);
  StageProjectorWindow* window = f.stage->projectorWindow(tall.id);
  ASSERT_NE(window, nullptr);
  // The window is 960 wide and five times as high, although the output is ten times as high as
  // wide: extreme proportions are limited.
  EXPECT_EQ(window->size(), QSize(960, 4800));
  EXPECT_EQ(f.stage->outputStatus().at(tall.id).state, "Window on this screen");
  EXPECT_EQ(window->title().toStdString(), "Program \u00B7 Tall");
  EXPECT_FALSE(f.stage->programFullscreen());
  // Unchanged outputs keep their windows, so the hook stays silent and the pointer remains the
  // same. Reopening them would disturb a running program.
  f.stage->rebuildOutputs();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(f.stage->projectorWindow(tall.id), window);
  f.stage->stop();
  EXPECT_EQ(f.stage->projectorCount(), 0u);
}

// The projector window shows the frame drawn for it on the render thread, pixel for pixel as it
// drew itself (black, then the canvas at its size with the guides when shown).
TEST(StageProjectorTest, TheWindowShowsTheFrameDrawnOffTheMainThreadAsItDrewItself) {
  Fixture f;
  StageController::headless = false;
  StageShow show = f.show();
  for (auto& o : show.outputs) o.enabled = o.kind == Kind::projector;
  f.inputs.captions = {StageCaption{1, "Welcome to the talk", {}, true}};
  f.stage->open(show);
  f.stage->start();
  const StageOutputConfig* config = StageProgram::mainProjector(*f.stage->show());
  ASSERT_NE(config, nullptr);
  StageProjectorWindow* window = f.stage->projectorWindow(config->id);
  ASSERT_NE(window, nullptr);
  // The second pass must replace the picture of the first; a window still showing the old frame
  // would fail once the guides are on.
  for (const bool guides : {false, true}) {
    SCOPED_TRACE(guides);
    f.stage->setShowGuides(guides);
    f.stage->tick(f.clock.now());
    f.stage->waitForOutputs();
    ASSERT_TRUE(window->shown());
    // Starts black in the window's size and format, because QImage's comparison also fails on a
    // different format.
    QImage expected(window->size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
      // The inner block ends the painter before the image is compared. The render hints have to be
      // the ones the window's drawing uses, as smoothing changes single pixels.
      QPainter painter(&expected);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      const StageFrame& frame = *f.stage->frame();
      StageDrawing::draw(painter, QSizeF(window->size()),
                         StageDrawRequest{frame, *f.stage->layoutFor(*config, frame), f.stage->renderPurpose(*config),
                                          config->safeArea, guides});
    }
    EXPECT_TRUE(*window->shown() == expected);
  }
  f.stage->stop();
}

}  // namespace
}  // namespace qv
