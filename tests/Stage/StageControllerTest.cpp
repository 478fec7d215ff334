#include "Stage/StageController.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageDrawing.h"
#include "Stage/StageImages.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using Kind = StageOutputConfig::Kind;

struct Fixture {
  test::TempDir dir;
  ManualClock clock;
  StageInputs inputs;
  std::vector<std::string> lines;
  std::unique_ptr<StageController> stage;
  double monotonic = 0;

  Fixture() {
    StageController::headless = true;
    stage = std::make_unique<StageController>(ShowStore(dir.pathStd() + "/shows"));
    stage->hooks.now = clock.clock();
    stage->hooks.inputs = [this] { return inputs; };
    stage->hooks.trace = [this](const std::string& l) { lines.push_back(l); };
    stage->hooks.monotonic = [this] { return monotonic; };
    stage->hooks.decksRoot = dir.pathStd() + "/decks";
  }
  ~Fixture() { StageController::headless = false; }

  StageShow show() const { return StageTemplates::newShow("Talk", 16.0 / 9.0, clock.now()); }
};

QuestionFull question(std::string id, std::string lang) {
  QuestionFull q;
  q.id = std::move(id);
  q.original = "Frage";
  q.originalLang = std::move(lang);
  return q;
}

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
    f.inputs.pollRemaining = 60.0 - i;
    f.clock.advance(1.0 / 30);
    f.stage->tick(f.clock.now());
    seen.push_back(f.stage->frame()->pollShown.at("yes"));
    EXPECT_EQ(f.stage->frame()->pollSpan, 60.0);
  }
  EXPECT_NEAR(seen[0], 0.2, 1e-9);
  EXPECT_NEAR(seen[1], 0.36, 1e-9);
  EXPECT_NEAR(seen[2], 0.488, 1e-9);
  for (int i = 0; i < 40; ++i) f.stage->tick(f.clock.now());
  EXPECT_EQ(f.stage->frame()->pollShown.at("yes"), 1.0);
}

TEST(StageControllerTest, PopUpOfAGermanQuestionWaitsForItsTranslation) {
  Fixture f;
  f.stage->open(f.show());
  f.inputs.questions = {question("q2", "de")};
  f.stage->tick(f.clock.now());
  f.stage->blurb("q2", 12);
  ASSERT_TRUE(f.stage->pendingBlurb().has_value());
  f.clock.advance(2);
  f.inputs.questions[0].texts["en"] = "Question";
  f.stage->tick(f.clock.now());
  EXPECT_FALSE(f.stage->pendingBlurb().has_value());
  ASSERT_NE(f.stage->frame()->blurbQuestion(), nullptr);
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
  stream.fps = 0;
  stream.layoutID = show.defaultStreamLayoutID;
  show.outputs.push_back(stream);
  f.stage->open(show);
  f.stage->start();
  ASSERT_TRUE(f.stage->running());
  ASSERT_TRUE(f.stage->lowerThirdWindow().has_value());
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
  f.clock.advance(0.5);
  f.stage->tick(f.clock.now());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].time600, 300);
  EXPECT_EQ(got[1].picture->size(), QSize(16, 16));

  f.stage->setScene(StageScene::qa);
  f.stage->setBlackout(true);
  f.stage->stop();
  EXPECT_FALSE(f.stage->running());
  EXPECT_TRUE(f.stage->outputStatus().empty());
  EXPECT_EQ(f.stage->offscreenCount(), 0u);
  EXPECT_FALSE(f.stage->liveStart().has_value());
  EXPECT_FALSE(f.stage->engine().runtime.blackout);
  EXPECT_EQ(f.stage->engine().runtime.scene, StageScene::slides);
}

TEST(StageControllerTest, ScenesAndSteps) {
  Fixture f;
  f.stage->open(f.show());
  std::vector<std::int64_t> steps;
  f.stage->hooks.stepDeck = [&](std::int64_t d) { steps.push_back(d); };
  f.stage->setScene(StageScene::join);
  f.stage->setScene(StageScene::join);
  EXPECT_EQ(std::count(f.lines.begin(), f.lines.end(), "stage: scene \u2192 join"), 1);
  f.stage->step(1);  // no rule reacts: back to the slides
  EXPECT_EQ(f.stage->engine().runtime.scene, StageScene::slides);
  f.stage->setScene(StageScene::end);
  f.stage->step(-1);
  EXPECT_EQ(f.stage->engine().runtime.scene, StageScene::slides);

  SlideDeck deck;
  deck.slides.resize(2);
  for (auto& s : deck.slides) s.frames.push_back(FrameRef{});
  f.inputs.deck = deck;
  f.inputs.position = {1, 0};
  f.stage->step(1);  // last step of the last slide: the deck stays
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(std::count(f.lines.begin(), f.lines.end(), "stage: Next after the last slide"), 1);
  if (f.stage->engine().runtime.scene != StageScene::slides) f.stage->step(-1);  // a rule moved on
  f.stage->step(-1);
  EXPECT_EQ(steps, std::vector<std::int64_t>{-1});
}

TEST(ProjectorPlacementTest, NamedAutomaticAndWindowOutputs) {
  const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), w = Uuid::random();
  const std::vector<ProjectorPlacement::Screen> screens = {{1, "Built-in"}, {2, "A"}, {3, "B"}};
  auto got = ProjectorPlacement::assign({{a, std::nullopt}, {b, std::nullopt}, {c, std::nullopt}}, screens, 1);
  EXPECT_EQ(got.at(a), 2u);
  EXPECT_EQ(got.at(b), 3u);
  EXPECT_FALSE(got.count(c));

  got = ProjectorPlacement::assign({{a, "B"}, {b, "B"}, {w, "@window"}, {c, "Gone"}}, screens, 1);
  EXPECT_EQ(got.at(a), 3u);
  EXPECT_EQ(got.at(b), 3u);
  EXPECT_FALSE(got.count(w));
  EXPECT_EQ(got.at(c), 2u);  // a disconnected name takes the first free screen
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
  EXPECT_GT(large->width(), 1024 - 60);  // the largest whole multiple of the module count
  EXPECT_EQ(StageImages::qr("https://example.org/j/abc", 1024).get(), large.get());
  EXPECT_EQ(StageImages::qr("https://example.org/j/abc", 5), nullptr);
}

TEST(StageImagesTest, LoadScalesAndMissingFilesAreNotCached) {
  test::TempDir dir;
  const std::string path = dir.pathStd() + "/logo.png";
  QImage image(2000, 1000, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
  const StageImage at512 = StageImages::load(path, 512);
  const StageImage at1024 = StageImages::load(path, 1024);
  ASSERT_TRUE(at512 && at1024);
  EXPECT_EQ(at512->size(), QSize(512, 256));
  EXPECT_EQ(at1024->size(), QSize(1024, 512));
  EXPECT_EQ(StageImages::load(path, 512).get(), at512.get());
  const std::size_t entries = StageImages::cachedEntries();
  EXPECT_EQ(StageImages::load(dir.pathStd() + "/missing.png", 512), nullptr);
  EXPECT_EQ(StageImages::cachedEntries(), entries);
  EXPECT_EQ(StageImages::load(std::nullopt, 512), nullptr);
}

}  // namespace
}  // namespace qv
