// The stage through the application model: the bridge's hooks, going live with the program,
// desk keys, and a phone's question firing a cue rule over the real relay.

#include <gtest/gtest.h>

#include "Shared/PollModel.h"
#include "Stage/StageBridge.h"
#include "Top/AppModelFixture.h"

namespace qv::test {
namespace {

class StageLiveTest : public AppModelTest {
 protected:
  void SetUp() override {
    StageController::headless = true;
    AppModel::setStageFactory([this](AppModel& m) {
      auto bridge = std::make_unique<StageBridge>(m);
      bridgeOf = bridge.get();
      return bridge;
    });
  }
  void TearDown() override {
    AppModel::setStageFactory({});
    StageController::headless = false;
  }
  StageBridge* bridgeOf = nullptr;
};

PollDraft draft(const std::string& question) {
  PollDraft d;
  d.question = question;
  d.options = {"Yes", "No"};
  return d;
}

TEST_F(StageLiveTest, ProgramUpAndDeskKeys) {
  auto model = makeModel();
  model->updateConfig([](Config& c) {
    c.title = "Stage talk";
    c.polls = {draft("One?"), draft("Two?"), draft("Three?")};
    c.goLive.scope = GoLiveSettings::Scope::selected;
    c.goLive.elements = {StageElement::joinQR, StageElement::captions};
  });
  EXPECT_TRUE(model->deskKey("3"));  // stopped: handled, nothing happens
  EXPECT_FALSE(model->stageRunning());

  model->stage()->startProgram();
  ASSERT_TRUE(model->stageRunning());
  StageController& stage = bridgeOf->controller();
  ASSERT_TRUE(stage.show().has_value());
  EXPECT_EQ(stage.show()->name, "Stage talk");
  EXPECT_EQ(stage.show()->polls.size(), 3u);
  EXPECT_TRUE(stage.programVisibility().at(StageElement::captions));
  EXPECT_FALSE(stage.programVisibility().at(StageElement::timer));

  EXPECT_FALSE(model->deskKey("5"));
  EXPECT_TRUE(model->deskKey("b"));
  EXPECT_TRUE(stage.runtime().blackout);
  EXPECT_TRUE(model->deskKey("b"));
  EXPECT_FALSE(stage.runtime().blackout);
  EXPECT_TRUE(model->deskKey("3"));
  EXPECT_EQ(stage.engine().runtime.scene, StageScene::qa);
  EXPECT_TRUE(model->deskKey("1"));

  EXPECT_TRUE(model->deskKey("t"));  // the talk timer starts and the timer goes on the program
  EXPECT_TRUE(model->timer().isRunning());
  EXPECT_TRUE(stage.programVisibility().at(StageElement::timer));
  EXPECT_TRUE(model->config().goLive.isOn(StageElement::timer));
  const std::int64_t seq = stage.seq();  // the program reads the change at the next tick
  ASSERT_TRUE(runUntil([&] { return stage.seq() > seq; }));
  EXPECT_TRUE(model->deskKey("t"));
  EXPECT_FALSE(stage.programVisibility().at(StageElement::timer));
  EXPECT_TRUE(model->timer().isRunning());

  const Uuid first = model->config().polls[0].id;
  EXPECT_TRUE(model->deskKey("p"));
  EXPECT_TRUE(model->polls().openedDrafts().count(first));
  EXPECT_TRUE(model->config().goLive.isOn(StageElement::poll));

  EXPECT_TRUE(model->deskKey("a"));  // no question: nothing pops up
  EXPECT_FALSE(stage.engine().runtime.blurb.has_value());

  QuestionFull hidden;
  hidden.id = "h1";
  hidden.original = "Hidden";
  hidden.originalLang = "en";
  hidden.hidden = true;
  QuestionFull open;
  open.id = "q1";
  open.original = "Open";
  open.originalLang = "en";
  model->setQuestions({hidden, open});
  model->popUpQuestion("h1", 12);  // a hidden question pops nothing, not another one
  EXPECT_FALSE(stage.engine().runtime.blurb.has_value());
  model->popUpQuestion("gone", 12);  // an unknown id: the first unanswered question
  ASSERT_TRUE(stage.engine().runtime.blurb.has_value());
  EXPECT_EQ(stage.engine().runtime.blurb->questionID, std::optional<std::string>("q1"));
  EXPECT_TRUE(model->config().goLive.isOn(StageElement::qaBlurb));

  model->stage()->stop();
  EXPECT_FALSE(model->stageRunning());
}

TEST_F(StageLiveTest, SpanishQuestionFiresTheNewQuestionRule) {
  if (translation->status("en", "es") != PairStatus::installed) GTEST_SKIP() << "needs the apertium-eng-spa pair";
  auto model = makeModel();
  model->setTranslationLanguages({"en", "es", "de"}, {"en", "es", "de"}, {});
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.slug = "stage-room";
    c.targetLangs = {"es", "de"};
  });
  goLive(*model);  // puts the program up
  ASSERT_TRUE(model->stageRunning());
  StageController& stage = bridgeOf->controller();
  ASSERT_TRUE(runUntil([&] { return stage.frame().has_value(); }));

  TestAttendee ana(*model->hostedPort(), "stage-room", "ana-000001", "es");
  ana.send(R"({"type":"question.ask","text":"¿Dónde está la biblioteca?"})");
  ASSERT_TRUE(runUntil([&] { return stage.lastRule() == std::optional<std::string>("New question blurb"); }));
  // The rule's pop-up waits for the English text, then shows.
  ASSERT_TRUE(runUntil([&] { return stage.frame() && stage.frame()->blurbQuestion() != nullptr; }, std::chrono::milliseconds(10000)));
  EXPECT_TRUE(model->deskKey("a"));
  model->stage()->stop();
}

}  // namespace
}  // namespace qv::test
