// The ticker's alerts and health checks, tick by tick on a manual clock.
#include <gtest/gtest.h>

#include <QTimer>

#include "App/HealthMonitor.h"
#include "support/RunTask.h"

using namespace qv;
using Kind = AlertCenter::Kind;

namespace {

// Puts a HealthMonitor between plain fields. A test sets its input in snap, timer and the manual
// clock, and reads the outcome from alerts, repairs, level and deckRunning. Ticks are called by
// hand, so no real time passes.
class Health : public ::testing::Test {
 protected:
  Health() {
    HealthMonitor::Collaborators c;
    c.clock = clock.clock();
    c.snapshot = [this] { return snap; };
    // Returns a copy, so the monitor's changes show up here only when it writes them back through
    // setAlerts. That is what makes alertWrites a count of its writes.
    c.alerts = [this] { return alerts; };
    c.setAlerts = [this](AlertCenter a) {
      alerts = std::move(a);
      ++alertWrites;
    };
    c.timer = [this] { return timer; };
    c.setTimer = [this](TalkTimer t) { timer = std::move(t); };
    c.deckTick = [this](Instant, bool running) { deckRunning.push_back(running); };
    c.setLevel = [this](float l) { level = l; };
    c.restartTranscription = [this]() -> QCoro::Task<void> {
      repairs.push_back("restart transcription");
      co_return;
    };
    // The attempt is recorded even when it is refused; only the returned value tells the two cases
    // apart.
    c.reconnect = [this]() -> QCoro::Task<bool> {
      repairs.push_back("reconnect");
      co_return !refuseRepairs;
    };
    monitor = std::make_unique<HealthMonitor>(std::move(c));
  }

  // Moves the clock in half-second ticks; `each` runs before every tick.
  void runFor(double seconds, const std::function<void()>& each = {}) {
    // Ten seconds make 20 ticks, the first at 0.5 s and the last at exactly 10 s. The small margin
    // keeps a rounding error from adding one more. The clock moves first, so `each` and tick() see
    // the same new time.
    for (double t = 0; t < seconds - 1e-9; t += 0.5) {
      clock.advance(0.5);
      if (each) each();
      monitor->tick();
    }
  }
  // Keeps the order of the active list and leaves out other kinds, so over-time, Q&A and question
  // alerts never appear in these comparisons.
  std::vector<std::string> problems() const {
    std::vector<std::string> out;
    for (const auto& a : alerts.active)
      if (a.kind == Kind::problem) out.push_back(a.message);
    return out;
  }
  // The snapshot and the monitor both have to learn of the start; the time stamp is set before the
  // monitor is told.
  void startTranscribing() {
    snap.isTranscribing = true;
    snap.transcribingSince = clock.now();
    monitor->transcriptionStarted();
  }

  ManualClock clock;
  HealthMonitor::Snapshot snap;
  AlertCenter alerts;
  int alertWrites = 0;
  TalkTimer timer;
  std::vector<bool> deckRunning;
  // Starts below any level the tests report, so a value that was never set is recognisable.
  float level = -1;
  std::vector<std::string> repairs;
  bool refuseRepairs = false;  // the link's repairs are refused (the table's answer)
  // Declared last and so destroyed first, while the fields its collaborators reach through `this`
  // still exist.
  std::unique_ptr<HealthMonitor> monitor;
};

TEST_F(Health, MicIsSilentWhileQuietOrWithoutLevelsAndGoesWhenSoundComes) {
  startTranscribing();
  // The last tick falls at exactly 10 s, which is not enough; the alert needs the ticks after it.
  runFor(10, [&] { monitor->noteLevel(0.001f); });
  EXPECT_TRUE(problems().empty()) << "ten seconds of quiet are not yet a problem";
  EXPECT_EQ(level, 0.001f);
  runFor(1, [&] { monitor->noteLevel(0.001f); });
  ASSERT_EQ(problems(), std::vector<std::string>{"Mic is silent"});
  // The whole alert is kept, not just its message, so a repost with a newer time would fail the
  // comparison below.
  const auto posted = alerts.active[0];
  runFor(2, [&] { monitor->noteLevel(0.0f); });
  ASSERT_EQ(alerts.active.size(), 1u);
  EXPECT_EQ(alerts.active[0], posted) << "posted once; its time is not refreshed";

  monitor->noteLevel(0.01f);  // one level above the quiet floor ends the quiet stretch
  // noteLevel itself ends the stretch, before any tick. The alert is looked at only after the next
  // tick.
  EXPECT_FALSE(monitor->quietSince());
  runFor(0.5);
  EXPECT_TRUE(problems().empty());

  // No level reports at all for 11 s.
  runFor(10.5);
  // The half second run above counts too: 0.5 + 10.5 makes 11 s since the last reported level.
  EXPECT_EQ(problems(), std::vector<std::string>{"Mic is silent"});
  // Without transcription a silent microphone is no problem, so the standing alert is withdrawn
  // although no sound came.
  snap.isTranscribing = false;
  runFor(0.5);
  EXPECT_TRUE(problems().empty());
}

TEST_F(Health, CaptionsStalledWhileSpeakingWithoutCaptions) {
  startTranscribing();
  snap.lastCaptionAt = clock.now();
  const auto loud = [&] { monitor->noteLevel(0.3f); };
  // Sixty ticks end at exactly 30 s since the last caption, the longest gap that is still
  // accepted. The loud level on each tick keeps the microphone alert out of the picture.
  runFor(30, loud);
  EXPECT_TRUE(problems().empty());
  runFor(0.5, loud);  // over 30 s
  EXPECT_EQ(problems(), std::vector<std::string>{"Captions stalled"});
  snap.lastCaptionAt = clock.now();  // one caption event
  runFor(0.5, loud);
  EXPECT_TRUE(problems().empty());

  // Silence is the microphone's problem, not the captions'.
  runFor(40);
  // The last caption is now 40.5 s old, well past the stall limit, yet only the microphone is
  // reported because no level was noted in that time.
  EXPECT_EQ(problems(), std::vector<std::string>{"Mic is silent"});
}

TEST_F(Health, RelayDisconnectedAfterFiveSecondsDownWhileLive) {
  snap.isLive = true;
  snap.relayConnected = false;
  // The outage counts from the tick that first sees it, at 0.5 s, so after 4.5 s the relay has
  // been down for 4 s.
  runFor(4.5);
  snap.relayConnected = true;  // back within 5 s: no alert
  runFor(0.5);
  EXPECT_TRUE(problems().empty());
  EXPECT_FALSE(monitor->relayDownSince());

  snap.relayConnected = false;
  // Eleven ticks: the first notes the outage at 0.5 s and the last comes at 5.5 s, exactly 5 s
  // later. The alert needs more than that, so it takes one further tick.
  runFor(5.5);
  EXPECT_TRUE(problems().empty()) << "down for exactly 5 s";
  runFor(0.5);
  EXPECT_EQ(problems(), std::vector<std::string>{"Relay disconnected"});
  snap.relayConnected = true;
  runFor(0.5);
  EXPECT_TRUE(problems().empty());

  snap.relayConnected = false;
  snap.isLive = false;  // not live: never down
  runFor(10);
  EXPECT_TRUE(problems().empty());
}

TEST_F(Health, NoPhoneWarningAndPublicLinkDown) {
  snap.localLink = true;
  snap.sessionStartedAt = clock.now();
  // At exactly 180 s nothing is posted yet; the ticks in the following second go past the limit.
  runFor(180);
  EXPECT_TRUE(problems().empty());
  runFor(1);
  EXPECT_EQ(problems(), std::vector<std::string>{HealthMonitor::noPhone});
  snap.attendees = 1;
  runFor(0.5);
  EXPECT_TRUE(problems().empty());

  // A failed tunnel alone is not reported while the local link is in use. The alert appears once
  // the link is a public one and the failure still stands.
  snap.tunnelFailed = true;  // the local fallback after a failed public link
  runFor(0.5);
  EXPECT_TRUE(problems().empty());
  snap.localLink = false;
  snap.publicLink = true;
  runFor(0.5);
  EXPECT_EQ(problems(), std::vector<std::string>{"Public link is down"});
}

TEST_F(Health, OverTimeOnTheTurnToRedAndQaEndingOncePerSegment) {
  timer.sections = {TalkTimer::Section("Intro", 1), TalkTimer::Section("Main", 5)};
  timer.qaMinutes = 1.5;
  timer.index = 0;
  // Talk and section start at the same instant, so the one-minute Intro is used up exactly 60 s
  // from here.
  timer.talkStart = timer.sectionStart = clock.now();
  monitor->timerStarted();
  // The real timer cannot add ticks of its own here, because a QTimer fires only from an event
  // loop and runFor does not run one.
  monitor->startTicker();
  runFor(59.5);
  EXPECT_TRUE(alerts.active.empty());
  runFor(0.5);  // the minute is used up: red
  ASSERT_EQ(alerts.active.size(), 1u);
  EXPECT_EQ(alerts.active[0].kind, Kind::overtime);
  EXPECT_EQ(alerts.active[0].message, "Intro is over time");
  const auto posted = alerts.active[0].id;
  runFor(5);
  ASSERT_EQ(alerts.active.size(), 1u);
  EXPECT_EQ(alerts.active[0].id, posted) << "not posted again while the section stays red";
  EXPECT_TRUE(deckRunning.back());

  timer.startQA(clock.now());
  // Q&A lasts 1.5 minutes, or 90 s. After 29.5 s there are 60.5 s left, half a second too many for
  // the warning.
  runFor(29.5);
  EXPECT_EQ(std::count_if(alerts.active.begin(), alerts.active.end(), [](auto& a) { return a.kind == Kind::qaEnding; }),
            0);
  EXPECT_FALSE(deckRunning.back()) << "the deck does not run on its own during Q&A";
  runFor(0.5);  // 60 s left
  ASSERT_FALSE(alerts.active.empty());
  EXPECT_EQ(alerts.active[0].message, "Q&A ends in 1 minute");
  // Counting writes catches more than a second alert would: it also shows a tick that stores an
  // unchanged list.
  const int writes = alertWrites;
  runFor(10);
  EXPECT_EQ(alertWrites, writes) << "posted once, and a quiet tick writes nothing";

  // With the warning off, a new Q&A segment posts nothing.
  alerts = {};
  snap.qaEndingWarning = false;
  monitor->qaStarted();
  timer.startQA(clock.now());
  // Sixty seconds run well past the 30 s mark where the warning came in the first Q&A segment, so
  // its absence is due to the setting.
  runFor(60);
  EXPECT_TRUE(alerts.active.empty());
}

TEST_F(Health, AutomaticAdvanceRemovesTheOverTimeAlert) {
  timer.sections = {TalkTimer::Section("A", 1), TalkTimer::Section("B", 1), TalkTimer::Section("C", 1)};
  timer.autoAdvance = true;
  timer.talkStart = timer.sectionStart = clock.now();
  alerts.post(AlertCenter::Alert::make(Kind::overtime, "A is over time", clock.now()));
  // A ends at 60 s and B at 120 s, so a single tick at 125 s has to pass over both and land 5 s
  // into C, which is index 2.
  clock.advance(125);
  monitor->tick();
  EXPECT_EQ(timer.index, 2) << "two finished sections skipped in one tick";
  EXPECT_TRUE(alerts.active.empty());
}

TEST_F(Health, OneTimeProblemsRepairsAndTheTicker) {
  alerts.post(AlertCenter::Alert::make(Kind::questions, "Near the ~200-viewer limit of quick links", clock.now()));
  // The comparison is by message alone: the standing alert is of kind questions, and it still
  // keeps a problem with the same text from being posted.
  monitor->problemOnce("Near the ~200-viewer limit of quick links");
  EXPECT_EQ(alerts.active.size(), 1u) << "an alert of any kind with this message stands already";
  monitor->problemOnce("Something else");
  monitor->problemOnce("Something else");
  ASSERT_EQ(problems(), std::vector<std::string>{"Something else"});
  runFor(1);
  EXPECT_EQ(problems(), std::vector<std::string>{"Something else"}) << "the checks do not withdraw it";

  struct Row {
    std::string message;
    bool customRelay, fixable;
  };
  // customRelay changes the answer for "Relay disconnected" only: fixable without a custom relay,
  // not fixable with one. The stalled captions and the public link stay fixable even when it is
  // set.
  for (const Row& row : std::vector<Row>{{"Mic is silent", false, true},
                                         {"Captions stalled", true, true},
                                         {"Public link is down", true, true},
                                         {"Relay disconnected", false, true},
                                         {"Relay disconnected", true, false},
                                         {HealthMonitor::noPhone, false, false},
                                         {"Something else", false, false}}) {
    SCOPED_TRACE(row.message);
    snap.customRelay = row.customRelay;
    EXPECT_EQ(monitor->canFix(AlertCenter::Alert::make(Kind::problem, row.message, clock.now())), row.fixable);
  }

  // The last table row left customRelay false, so the relay alert posted next is one that canFix
  // accepts.
  const auto mic = alerts.post(AlertCenter::Alert::make(Kind::problem, "Mic is silent", clock.now()));
  const auto relay = alerts.post(AlertCenter::Alert::make(Kind::problem, "Relay disconnected", clock.now()));
  test::runTask(monitor->fix(mic));
  test::runTask(monitor->fix(relay));
  EXPECT_EQ(repairs, (std::vector<std::string>{"restart transcription", "reconnect"}));
  EXPECT_EQ(problems(), std::vector<std::string>{"Something else"});

  // A link repair the table refuses leaves its alert, and Fix, for a later press.
  const auto refused = alerts.post(AlertCenter::Alert::make(Kind::problem, "Relay disconnected", clock.now()));
  refuseRepairs = true;
  // A refused repair must still clear the fixing state, otherwise the second press below could not
  // be told from one already under way.
  test::runTask(monitor->fix(refused));
  EXPECT_FALSE(monitor->fixing());
  EXPECT_EQ(problems(), (std::vector<std::string>{"Something else", "Relay disconnected"}));
  refuseRepairs = false;
  test::runTask(monitor->fix(refused));
  EXPECT_EQ(problems(), std::vector<std::string>{"Something else"});

  monitor->startTicker();
  monitor->startTicker();
  monitor->startTicker();
  // Repeated starts must share one timer. It is found as a child object of the monitor, and its
  // 500 ms interval matches the half-second step of runFor.
  const auto timers = monitor->findChildren<QTimer*>();
  ASSERT_EQ(timers.size(), 1);
  EXPECT_EQ(timers[0]->interval(), 500);
  EXPECT_TRUE(timers[0]->isActive());
  monitor->stopTicker();
  EXPECT_FALSE(monitor->isTicking());
}

}  // namespace
