// The talk timer and Q&A segment controls of the model: a table of control sequences on the
// injected clock, then the parts that reach the room and the saved settings.

#include <cctype>
#include <ostream>

#include "AppModelFixture.h"
#include "App/TimerWiring.h"
#include "App/HealthMonitor.h"

using namespace qv;
using namespace qv::test;

namespace {

// Every value has its own case in run(), whose switch has no default, so a new control needs a
// case there before a row in the table can use it.
enum class Op {
  start, stop, pause, next, previous, startQA, endQA, autoOn, planChanged,
  editPlan,       // the presenter edits the saved plan to two sections
  emptyPlan,      // the saved plan loses every section
  tick,           // one ticker tick
  otherProblem,   // an alert that is none of the timer's
};

// The wait belongs to the step it precedes: {Op::tick, 61} first moves the clock 61 seconds and
// then ticks, so the tick already sees the later time.
struct Step {
  Op op;
  double after = 0;  // seconds the clock moves on before the step
};

// The defaults describe an unstarted timer on the first plan with no alerts and no ticker, so a
// row names only what differs. Rows use designated initializers, which must follow the order of
// declaration: a field moved or inserted here has to keep that order in the table.
struct Expect {
  std::size_t sections = 3;  // 3: the first plan, 2: the edited one
  std::int64_t index = 0;
  bool running = false;
  bool paused = false;
  bool qa = false;
  std::vector<std::string> alerts = {};  // messages, in display order
  bool ticking = false;
  int timerWrites = 0;  // notifications by the last step alone
  int alertWrites = 0;
  double elapsed = 0;  // in the current section, at the end
  // Left empty, the phase is not checked at all; it does not mean that no phase is expected.
  std::optional<TalkTimer::Phase> lastPhase = std::nullopt;
  // Compared with both the timer's copy and the saved plan, because setAuto has to change the two
  // together.
  bool planAuto = false;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  Expect expect;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The same constant raises the alert and is expected in the rows, so the comparison can't drift
// apart. The enumerator of the same name is scoped and does not clash.
const char* const otherProblem = "Near the ~200-viewer limit of quick links";

// One-minute sections put a tick after 61 seconds just past the end of a section. The two-minute
// Q&A has 59 seconds left at that same point, which is inside its one-minute warning.
TalkTimer threeMinutePlan() {
  TalkTimer plan;
  plan.sections = {{"One", 1}, {"Two", 1}, {"Three", 1}};
  plan.qaMinutes = 2;
  return plan;
}

// Times add up over a row. In the pause-and-step row the pause begins at 10, next comes at 15, the
// pause ends at 35 and the tick falls at 42, so the second section has run 7 seconds. In the
// automatic row the tick falls at 61 and the second section counts from the planned end at 60,
// giving 1 second rather than 0. Q&A does not halt the section's clock: the row that warns twice
// ends at 61 + 1 + 61 = 123 seconds.
const std::vector<Case> cases = {
    {"restarting keeps the running plan and goes back to the first section",
     {{Op::start}, {Op::editPlan}, {Op::tick, 10}, {Op::next, 5}, {Op::start, 5}},
     {.running = true, .ticking = true, .timerWrites = 1, .lastPhase = TalkTimer::Phase::idle}},
    {"stopping then starting picks up the edited plan",
     {{Op::start}, {Op::editPlan}, {Op::stop, 10}, {Op::start, 5}},
     {.sections = 2, .running = true, .ticking = true, .timerWrites = 1}},
    {"a plan change while running changes nothing",
     {{Op::start}, {Op::editPlan}, {Op::next, 5}, {Op::planChanged, 5}},
     {.index = 1, .running = true, .ticking = true, .elapsed = 5}},
    {"a plan change after stopping copies the plan",
     {{Op::start}, {Op::editPlan}, {Op::stop, 5}, {Op::planChanged}},
     {.sections = 2, .timerWrites = 1}},
    {"starting without sections ticks but leaves the timer unstarted",
     {{Op::emptyPlan}, {Op::start}, {Op::tick, 61}},
     {.sections = 0, .ticking = true, .lastPhase = TalkTimer::Phase::idle}},
    {"next on the last section keeps the timer but drops the over-time alert",
     {{Op::start}, {Op::next}, {Op::next}, {Op::tick, 61}, {Op::next, 1}},
     {.index = 2, .running = true, .ticking = true, .alertWrites = 1, .elapsed = 62}},
    {"previous on the first section drops the over-time alert too",
     {{Op::start}, {Op::tick, 61}, {Op::previous}},
     {.running = true, .ticking = true, .alertWrites = 1, .elapsed = 61}},
    {"a step removes only the over-time alert",
     {{Op::start}, {Op::otherProblem}, {Op::tick, 61}, {Op::next}},
     {.index = 1, .running = true, .alerts = {otherProblem}, .ticking = true, .timerWrites = 1, .alertWrites = 1}},
    {"entering Q&A drops the over-time alert",
     {{Op::start}, {Op::tick, 61}, {Op::startQA, 1}},
     {.running = true, .qa = true, .ticking = true, .timerWrites = 1, .alertWrites = 1, .elapsed = 62}},
    {"leaving Q&A removes its ending alert and returns to the section",
     {{Op::start}, {Op::next, 10}, {Op::startQA, 10}, {Op::tick, 61}, {Op::endQA}},
     {.index = 1, .running = true, .ticking = true, .timerWrites = 1, .alertWrites = 1, .elapsed = 71}},
    {"a new Q&A segment warns again",
     {{Op::start}, {Op::startQA}, {Op::tick, 61}, {Op::tick, 1}, {Op::endQA}, {Op::startQA}, {Op::tick, 61}},
     {.running = true, .qa = true, .alerts = {"Q&A ends in 1 minute"}, .ticking = true, .alertWrites = 1,
      .elapsed = 123, .lastPhase = TalkTimer::Phase::amber}},
    {"stopping clears the over-time alert, keeps other alerts and stops the ticker",
     {{Op::start}, {Op::otherProblem}, {Op::next, 10}, {Op::tick, 61}, {Op::stop}},
     {.alerts = {otherProblem}, .timerWrites = 1, .alertWrites = 1}},
    {"stopping in Q&A clears the ending alert",
     {{Op::start}, {Op::startQA}, {Op::tick, 61}, {Op::stop}},
     {.timerWrites = 1, .alertWrites = 1}},
    {"a pause leaves the paused time out of the section",
     {{Op::start}, {Op::pause, 10}, {Op::tick, 100}, {Op::pause, 100}},
     {.running = true, .ticking = true, .timerWrites = 1, .elapsed = 10}},
    {"a step during a pause starts the section when the pause ends",
     {{Op::start}, {Op::pause, 10}, {Op::next, 5}, {Op::pause, 20}, {Op::tick, 7}},
     {.index = 1, .running = true, .ticking = true, .elapsed = 7, .lastPhase = TalkTimer::Phase::amber}},
    {"paused",
     {{Op::start}, {Op::pause, 10}},
     {.running = true, .paused = true, .ticking = true, .timerWrites = 1, .elapsed = 10}},
    {"Q&A without a running timer leaves it unstarted",
     {{Op::startQA}},
     {}},
    {"leaving Q&A without a segment writes nothing",
     {{Op::start}, {Op::endQA, 5}},
     {.running = true, .ticking = true, .elapsed = 5}},
    {"automatic advance switched on mid-talk moves on at the next tick",
     {{Op::start}, {Op::autoOn, 10}, {Op::tick, 51}},
     {.index = 1, .running = true, .ticking = true, .timerWrites = 1, .elapsed = 1,
      .lastPhase = TalkTimer::Phase::amber, .planAuto = true}},
};

// The inherited fixture supplies the clock and makeModel; only the parameter is added here,
// through WithParamInterface, since that base is shared with the plain TEST_F tests below.
class AppModelTimerTest : public AppModelTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    model = makeModel();
    // The plan is in place before the counters are connected, so this setup write is not counted.
    model->updateConfig([](Config& c) { c.talkPlan = threeMinutePlan(); });
    QObject::connect(model.get(), &AppModel::timerChanged, [this] { ++timerWrites; });
    QObject::connect(model.get(), &AppModel::alertsChanged, [this] { ++alertWrites; });
  }

  // Plays one step. The counters are cleared on each call, so after a whole sequence they hold the
  // notifications of the last step alone.
  void run(const Step& step) {
    clock.advance(step.after);
    timerWrites = 0;
    alertWrites = 0;
    switch (step.op) {
      case Op::start: model->timerWiring().startTimer(); break;
      case Op::stop: model->timerWiring().stopTimer(); break;
      // One operation both pauses and resumes, so a row needs it twice to end up running again.
      case Op::pause: model->timerWiring().togglePause(); break;
      case Op::next: model->timerWiring().nextSection(); break;
      case Op::previous: model->timerWiring().previousSection(); break;
      case Op::startQA: model->timerWiring().startQA(); break;
      case Op::endQA: model->timerWiring().endQA(); break;
      case Op::autoOn: model->timerWiring().setAuto(true); break;
      case Op::planChanged: model->timerWiring().planChanged(); break;
      case Op::editPlan:
        // Changes the saved plan without calling planChanged, which is a step of its own. That
        // lets a row show whether start, stop or planChanged makes the timer take up the edit.
        model->updateConfig([](Config& c) { c.talkPlan.sections = {{"Alpha", 1}, {"Beta", 1}}; });
        break;
      case Op::emptyPlan: model->updateConfig([](Config& c) { c.talkPlan.sections.clear(); }); break;
      // Ticks are made by hand, so a row decides exactly when the timer is looked at and no real
      // time has to pass.
      case Op::tick: model->health().tick(); break;
      case Op::otherProblem: model->health().problemOnce(otherProblem); break;
    }
  }

  std::unique_ptr<AppModel> model;
  int timerWrites = 0;
  int alertWrites = 0;
};

// Only the state after the last step is checked. A state in the middle of a sequence needs a row
// that ends there, as the row named "paused" does.
TEST_P(AppModelTimerTest, ControlSequence) {
  const Case& c = GetParam();
  for (const Step& step : c.steps) run(step);

  const TalkTimer& timer = model->timer();
  const Expect& e = c.expect;
  EXPECT_EQ(timer.sections.size(), e.sections);
  EXPECT_EQ(timer.index, e.index);
  EXPECT_EQ(timer.isRunning(), e.running);
  EXPECT_EQ(timer.isPaused(), e.paused);
  EXPECT_EQ(timer.isQA(), e.qa);
  // A started timer has both starts; a stopped one neither.
  EXPECT_EQ(timer.sectionStart.has_value(), e.running);
  // Measured at the clock's final position, which also covers time that passed since the last
  // tick; a stopped or unstarted timer has to give 0.
  EXPECT_DOUBLE_EQ(timer.sectionElapsed(clock.now()), e.elapsed);
  // Collecting the messages first lets one comparison check their number, text and order, and a
  // failure prints both lists.
  std::vector<std::string> messages;
  for (const AlertCenter::Alert& a : model->alerts().active) messages.push_back(a.message);
  EXPECT_EQ(messages, e.alerts);
  EXPECT_EQ(model->health().isTicking(), e.ticking);
  EXPECT_EQ(timerWrites, e.timerWrites) << "timer writes by the last step";
  EXPECT_EQ(alertWrites, e.alertWrites) << "alert writes by the last step";
  if (e.lastPhase) {
    EXPECT_EQ(model->health().lastPhase(), *e.lastPhase);
  }
  EXPECT_EQ(timer.autoAdvance, e.planAuto);
  EXPECT_EQ(model->config().talkPlan.autoAdvance, e.planAuto);
}

// Test names must be unique and free of spaces and punctuation, so the generator keeps letters and
// digits only: "stopping in Q&A clears the ending alert" becomes
// "stoppinginQAclearstheendingalert". Two rows that differ only in punctuation or spacing would
// therefore collide.
INSTANTIATE_TEST_SUITE_P(Controls, AppModelTimerTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // The cast matters because isalnum is undefined for a negative char
                           // other than EOF.
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// The over-time alert names its section, and a restart on a red first section posts it anew.
TEST_F(AppModelTest, RestartSeesThePhaseAfresh) {
  auto model = makeModel();
  model->updateConfig([](Config& c) {
    // A section of zero minutes is over time at the first tick, so no clock movement is needed to
    // get the alert.
    c.talkPlan.sections = {{"Warm-up", 0}, {"Talk", 10}};
  });
  model->timerWiring().startTimer();
  model->health().tick();
  // An assertion rather than an expectation, because the next line reads the first element.
  ASSERT_EQ(model->alerts().active.size(), 1u);
  EXPECT_EQ(model->alerts().active[0].message, "Warm-up is over time");
  model->timerWiring().nextSection();
  EXPECT_TRUE(model->alerts().active.empty());
  clock.advance(1);
  // The restart returns to the zero-minute section. Its alert can come back only if the tick
  // treats over time as a new phase and not as one already reported.
  model->timerWiring().startTimer();
  model->health().tick();
  ASSERT_EQ(model->alerts().active.size(), 1u);
  EXPECT_EQ(model->alerts().active[0].message, "Warm-up is over time");
}

// The ticker has two independent reasons to run, a live session and a running timer. Each is
// removed first in turn, and it may stop only when both are gone.
TEST_F(AppModelTest, StoppingTheTimerKeepsTheTickerWhileLiveOnly) {
  auto model = makeModel();
  localTalk(*model, "timer-room");
  goLive(*model);
  model->timerWiring().startTimer();
  model->timerWiring().stopTimer();
  EXPECT_TRUE(model->health().isTicking()) << "the health checks still run";

  // Started again so that this time the session ends while the timer still needs the ticker.
  model->timerWiring().startTimer();
  runTask(model->endSession(false));
  EXPECT_TRUE(model->health().isTicking()) << "the running timer keeps it after the session";
  EXPECT_TRUE(model->timer().isRunning());
  model->timerWiring().stopTimer();
  EXPECT_FALSE(model->health().isTicking());
}

TEST_F(AppModelTest, QaSegmentReachesThePhonesWithoutARunningTimer) {
  auto model = makeModel();
  localTalk(*model, "qa-room");
  goLive(*model);
  TestAttendee ann(*model->hostedPort(), "qa-room", "ann-000001", "en");
  // A missing room or qaOpen reads as false in Qt's JSON classes, so an update without the field
  // counts as closed.
  const auto qaOpen = [](const QJsonObject& f) { return f["room"].toObject()["qaOpen"].toBool(); };
  // Searches from the newest frame back, since older updates stay in the list. The pointer refers
  // into that list, so it is used at once and not kept while more frames may arrive.
  const auto lastRoomUpdate = [&]() -> const QJsonObject* {
    for (auto it = ann.frames.rbegin(); it != ann.frames.rend(); ++it)
      if ((*it)["type"].toString() == "room.update") return &*it;
    return nullptr;
  };

  model->timerWiring().startQA();
  EXPECT_TRUE(runUntil([&] { return ann.find("room.update", qaOpen) != nullptr; }));
  EXPECT_TRUE(runUntil([&] { return model->room()->qaOpen.value_or(false); })) << "the relay echoes the room";
  // The segment is open for the room only; the timer must not start or enter Q&A because of it.
  EXPECT_FALSE(model->timer().isRunning());
  EXPECT_FALSE(model->timer().isQA());

  // Closing also reaches the room when no segment ran on the timer.
  model->timerWiring().endQA();
  EXPECT_TRUE(runUntil([&] {
    // The newest update has to be the closed one. Looking for just any closed update could match
    // one sent before the Q&A was opened.
    const QJsonObject* last = lastRoomUpdate();
    return last && !qaOpen(*last);
  }));
  EXPECT_TRUE(runUntil([&] { return !model->room()->qaOpen.value_or(false); }));
}

// The inner block destroys the first model before the second is made, so the setting can reach the
// second only through what was saved.
TEST_F(AppModelTest, AutomaticAdvanceIsSavedWithThePlanAndSurvivesARestart) {
  {
    auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}});
    // Checked first because with saving switched off the second half would fail for a reason
    // unrelated to automatic advance.
    ASSERT_TRUE(model->persistConfig());
    int configWrites = 0;
    QObject::connect(model.get(), &AppModel::configChanged, [&] { ++configWrites; });
    model->timerWiring().setAuto(true);
    EXPECT_EQ(configWrites, 1);
    EXPECT_TRUE(model->timer().autoAdvance);
  }
  auto again = makeModel({{"QUORVELLA_NO_MIC", "1"}});
  EXPECT_TRUE(again->config().talkPlan.autoAdvance);
  // The first section of the default plan is five minutes.
  again->timerWiring().startTimer();
  // Exactly 300 seconds, so the advance has to happen on reaching the planned end and not only
  // after it.
  clock.advance(5 * 60);
  again->health().tick();
  EXPECT_EQ(again->timer().index, 1);
}

}  // namespace
