// Going live, room creation refused, the port fallback and ending a session, against the real
// in-process relay on loopback.

#include <QTcpServer>
#include <qcoro/qcorotimer.h>

#include "AppModelFixture.h"
#include "Link/QuickTunnel.h"
#include "support/TunnelClientOnPath.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayMessage.h"
#include "App/HealthMonitor.h"

using namespace qv;
using namespace qv::test;

TEST_F(AppModelTest, GoesLiveOnTheLocalNetworkThroughTheInProcessRelay) {
  auto model = makeModel();
  // The spaces and capitals are deliberate: the room, the join link and the token's key must all
  // use the cleaned form, "demo-talk".
  localTalk(*model, "  Demo-Talk ", {"es"});
  goLive(*model);

  ASSERT_TRUE(model->isLive());
  ASSERT_TRUE(model->hostedPort());
  // makeModel sets the relay port to 0, so the system picks one and the test has to ask the model
  // which it got.
  const std::string port = std::to_string(*model->hostedPort());
  EXPECT_EQ(model->room()->slug, "demo-talk");
  EXPECT_EQ(model->joinURL(), "http://127.0.0.1:" + port + "/m/demo-talk");
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::local);
  // "en" was not asked for: it comes from the presenter's locale, en_US, and stands ahead of the
  // target languages.
  EXPECT_EQ(model->room()->languages, (std::vector<std::string>{"en", "es"}));
  EXPECT_FALSE(model->isStarting());
  EXPECT_FALSE(model->linkPending());
  EXPECT_FALSE(model->lastError());
  // The token is held under the cleaned slug while the application runs.
  EXPECT_EQ(model->config().tokens.count("demo-talk"), 1u);
  ASSERT_TRUE(model->relay());
  EXPECT_EQ(model->relay()->base().toString().toStdString(), "http://127.0.0.1:" + port);

  // A second go-live of the same talk (as a relay fix does) reuses the relay, room and token.
  const std::string token = model->config().tokens.at("demo-talk");
  runTask(model->goLive());
  EXPECT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }));
  EXPECT_FALSE(model->lastError());
  EXPECT_EQ(std::to_string(*model->hostedPort()), port);
  EXPECT_EQ(model->config().tokens.at("demo-talk"), token);
}

TEST_F(AppModelTest, GoesLiveOnACustomRelayAndEndsTheSessionInOrder) {
  const std::uint16_t port = startOwnRelay();
  auto model = makeModel();
  model->updateConfig([&](Config& c) {
    c.linkMode = LinkMode::customRelay;
    // The trailing slash and space must be dropped before the path is added, or the join link
    // would not come out as ".../m/custom-room" with a single slash.
    c.relayURL = "http://127.0.0.1:" + std::to_string(port) + "/ ";
    c.slug = "custom-room";
    c.targetLangs = {"es"};
  });
  goLive(*model);
  EXPECT_EQ(model->joinURL(), "http://127.0.0.1:" + std::to_string(port) + "/m/custom-room");
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::custom);
  // The relay in use belongs to the fixture; in this mode the model must not start one of its own.
  EXPECT_FALSE(model->hostedRelayRunning());

  // Joins before the end, so it is connected when the closing updates go out. The constructor
  // waits for the welcome frame before it returns.
  TestAttendee ann(port, "custom-room", "ann-000001", "en");
  std::vector<std::string> statuses;
  // Connected after the go-live, so the list holds just the statuses of the ending: "Paused" as
  // transcription stops, then "Idle" once the session is over.
  QObject::connect(model.get(), &AppModel::statusChanged, [&] { statuses.push_back(model->status()); });
  int alertWrites = 0;
  QObject::connect(model.get(), &AppModel::alertsChanged, [&] { ++alertWrites; });

  runTask(model->endSession(true));

  // The room ends with its threads locked and the presenter gone (room updates are coalesced,
  // so the two may arrive in one).
  EXPECT_TRUE(runUntil([&] {
    // Both conditions are asked of one frame. If the changes arrive in two updates, the first
    // fails the match and the later one, which shows both, passes. The attendee keeps its frames,
    // so an update that came early is still found.
    return ann.find("room.update", [](const QJsonObject& f) {
             return !f["room"].toObject()["live"].toBool() && f["room"].toObject()["threadsLocked"].toBool();
           }) != nullptr;
  }));

  EXPECT_EQ(statuses, (std::vector<std::string>{"Paused", "Idle"}));
  // One write for the whole ending: the alerts are reset once, not step by step.
  EXPECT_EQ(alertWrites, 1);
  EXPECT_FALSE(model->isLive());
  EXPECT_FALSE(model->joinURL());
  EXPECT_EQ(model->relay(), nullptr);
  EXPECT_EQ(model->relayState(), RelayClient::State::disconnected);
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::none);
  EXPECT_TRUE(model->questions().empty());
  EXPECT_EQ(model->status(), "Idle");
  // The token outlives the session.
  EXPECT_EQ(model->config().tokens.count("custom-room"), 1u);
}

TEST_F(AppModelTest, RoomCreationRefusedLeavesTheModelAsItWas) {
  const std::uint16_t port = startOwnRelay();
  {
    // Another client takes the name first. It is gone at the end of the block, but the relay keeps
    // the room, which is what the model then runs into.
    RelayClient other("http://127.0.0.1:" + std::to_string(port));
    CreateRoomRequest request;
    request.slug = "taken-room";
    request.title = "Someone else";
    request.presenterName = "Other";
    request.presenterLang = "en";
    runTask(other.createRoom(request));
  }
  auto model = makeModel();
  model->updateConfig([&](Config& c) {
    c.linkMode = LinkMode::customRelay;
    c.relayURL = "http://127.0.0.1:" + std::to_string(port);
    c.slug = "taken-room";
  });
  // Records each change of the error, so the single entry expected below also rules out a passing
  // error or a clearing on the way.
  std::vector<std::optional<std::string>> errors;
  QObject::connect(model.get(), &AppModel::lastErrorChanged, [&] { errors.push_back(model->lastError()); });

  // Run directly, because the fixture's goLive asserts a connection and this attempt must not
  // reach one.
  runTask(model->goLive());

  EXPECT_EQ(model->lastError(), "Relay 409: meetup name taken");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_FALSE(model->isLive());
  EXPECT_FALSE(model->joinURL());
  EXPECT_EQ(model->relay(), nullptr);
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::none);
  EXPECT_FALSE(model->isStarting());
  // A refused room gives no token, and none may be kept under its name: a stored one would be
  // offered at the next go-live.
  EXPECT_TRUE(model->config().tokens.empty());
}

TEST_F(AppModelTest, GoLiveFailuresTearTheLinkDown) {
  struct Row {
    const char* name;
    LinkMode mode;
    std::string relayURL;
    bool lan;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"no network", LinkMode::localNetwork, "", false,
       "This computer isn't on a network. Join Wi-Fi or turn on a hotspot, then try again."},
      {"bad relay address", LinkMode::customRelay, "ftp://nowhere", true, "Invalid relay URL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool lan = row.lan;
    // The environment is spelled out because the address function is the second parameter.
    // Returning nullopt from it plays a computer that has no network.
    auto model = makeModel({{"QUORVELLA_TEST", "1"}, {"QUORVELLA_NO_MIC", "1"}}, [lan] {
      return lan ? std::optional<std::string>("127.0.0.1") : std::nullopt;
    });
    model->updateConfig([&](Config& c) {
      c.linkMode = row.mode;
      // An empty address in the row means that the config keeps its default, since that row never
      // gets as far as using it.
      if (!row.relayURL.empty()) c.relayURL = row.relayURL;
    });
    runTask(model->goLive());
    EXPECT_EQ(model->lastError(), row.error);
    EXPECT_FALSE(model->isLive());
    // A failure must leave nothing half open: no relay running, no port, no link kind and no start
    // in progress, so the presenter can try again.
    EXPECT_FALSE(model->hostedRelayRunning());
    EXPECT_FALSE(model->hostedPort());
    EXPECT_EQ(model->linkKind(), AppModel::LinkKind::none);
    EXPECT_FALSE(model->isStarting());
  }
}

TEST_F(AppModelTest, TakenRelayPortFallsBackToOneTheSystemChooses) {
  QTcpServer blocker;
  // Port 0 lets the system pick a free port, and the blocker goes on listening until the test
  // ends, so the relay can't have that port at any point.
  ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
  auto model = makeModel();
  model->updateConfig([&](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    // Replaces the 0 that makeModel set; with 0 there would be no conflict to fall back from.
    c.relayPort = blocker.serverPort();
    c.slug = "fallback-room";
  });
  goLive(*model);
  ASSERT_TRUE(model->hostedPort());
  EXPECT_NE(*model->hostedPort(), blocker.serverPort());
  EXPECT_EQ(model->joinURL(), "http://127.0.0.1:" + std::to_string(*model->hostedPort()) + "/m/fallback-room");
  // The fallback is silent: the join link already carries the new port, so the presenter has
  // nothing to act on.
  EXPECT_FALSE(model->lastError());
}

TEST_F(AppModelTest, SecondGoLiveWhileStartingChangesNothing) {
  auto model = makeModel();
  localTalk(*model, "twice-room");
  // A QCoro task runs at once up to its first wait, so the model is already starting when this
  // returns, before the event loop has turned.
  auto first = model->goLive();
  ASSERT_TRUE(model->isStarting());
  // Returns without waiting for the first go-live and without disturbing it, which is why the
  // model is still starting afterwards.
  runTask(model->goLive());
  EXPECT_TRUE(model->isStarting());
  // The first task has to be run to its end here, as it works on the model and must not be left
  // halfway when the test finishes.
  runTask(std::move(first));
  EXPECT_TRUE(model->isLive());
  EXPECT_FALSE(model->isStarting());
}

// Without a tunnel client the public link falls back to the LAN address, and says what is missing.
TEST_F(AppModelTest, PublicLinkFallsBackToTheLocalNetwork) {
  // Kept in a named variable so that it lasts for the whole test; an unnamed temporary would be
  // gone at the end of the statement.
  const TunnelClientOnPath noClient(TunnelClientOnPath::Kind::missing);
  ASSERT_FALSE(QuickTunnel::binary());
  struct Row {
    const char* name;
    bool lan;
    bool joinLink;
    std::string error;
  };
  const std::vector<Row> rows = {
      // No client here: the fallback names what is missing, not the internet.
      {"with a LAN address", true, true,
       "The public-link client (cloudflared) is not installed on this computer. Phones join on this computer's "
       "Wi-Fi or hotspot instead."},
      {"without one", false, false, "This computer isn't on a network. Join Wi-Fi or turn on a hotspot, then try again."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool lan = row.lan;
    auto model = makeModel({{"QUORVELLA_TEST", "1"}, {"QUORVELLA_NO_MIC", "1"}}, [lan] {
      return lan ? std::optional<std::string>("127.0.0.1") : std::nullopt;
    });
    model->updateConfig([](Config& c) {
      c.linkMode = LinkMode::publicLink;
      c.slug = "public-room";
    });
    // Goes live in both rows. In local network mode a computer without an address fails to start,
    // but here the same message comes with a live session that merely has no join link.
    goLive(*model);
    // The link may still be settling when the relay connects, so the error, join link and kind are
    // read once it is no longer pending.
    ASSERT_TRUE(runUntil([&] { return !model->linkPending(); }));
    EXPECT_TRUE(model->isLive());
    EXPECT_EQ(model->lastError(), row.error);
    if (row.joinLink) {
      EXPECT_EQ(model->joinURL(), "http://127.0.0.1:" + std::to_string(*model->hostedPort()) + "/m/public-room");
      EXPECT_EQ(model->linkKind(), AppModel::LinkKind::local);
    } else {
      EXPECT_FALSE(model->joinURL());
      EXPECT_EQ(model->linkKind(), AppModel::LinkKind::none);
    }
  }
}

TEST_F(AppModelTest, RandomRoomNameComesFromTheRelayElseALocalOne) {
  const std::uint16_t port = startOwnRelay();
  // Listening and then closing yields a port that was free a moment ago and that nothing answers
  // on, so the second pass has to make up its name locally.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const std::string deadURL = "http://127.0.0.1:" + std::to_string(closed.serverPort());
  closed.close();
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(port), deadURL}) {
    SCOPED_TRACE(url);
    auto model = makeModel();
    model->updateConfig([&](Config& c) {
      c.relayURL = url;
      c.slug = "before";
    });
    runTask(model->randomizeSlug());
    const std::string slug = model->config().slug;
    EXPECT_NE(slug, "before");
    // Two hyphens mean a name in three parts, the same shape from either source; "before" has
    // none.
    EXPECT_EQ(std::count(slug.begin(), slug.end(), '-'), 2) << slug;
  }
}

namespace {

// An engine whose stop takes a moment, as a real recognizer's does.
class SlowStopEngine : public SpeechEngine {
 public:
  explicit SlowStopEngine(int* stops) : stops_(stops) {}
  QCoro::Task<void> start(SpeechLocale, std::vector<std::string>) override { co_return; }
  QCoro::Task<void> stop() override {
    // The wait hands control back to the event loop in the middle of a stop. That opens the gap in
    // which the tests below let a second action overlap the first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    // Counted after the wait, so the number tells how many stops were completed, not how many were
    // asked for.
    ++*stops_;
  }

 private:
  // Not owned: it points at a test's local counter, which must be declared before the model so
  // that it outlives the engine.
  int* stops_;
};

}  // namespace

TEST_F(AppModelTest, StoppingTranscriptionPausesALiveSession) {
  int stops = 0;
  makeEngine = [&stops] { return std::make_shared<SlowStopEngine>(&stops); };
  // QUORVELLA_NO_MIC is left out here, since makeEngine is for runs without it.
  auto model = makeModel({{"QUORVELLA_TEST", "1"}});
  localTalk(*model, "mic-room");
  // Before the talk there is nothing to stop. The count of 1 at the end shows that this call never
  // reached an engine.
  runTask(model->stopTranscription());
  EXPECT_EQ(model->status(), "Idle");
  goLive(*model);
  // Going live started transcription with the model's engine.
  EXPECT_TRUE(model->isTranscribing());
  EXPECT_EQ(model->status(), "Listening");
  EXPECT_TRUE(model->health().isTicking());
  runTask(model->stopTranscription());
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(model->isTranscribing());
  EXPECT_EQ(model->status(), "Paused");
}

// The microphone's Fix pressed just before End, or just before Quit: whichever order their steps
// run in, the microphone stays off afterwards.
TEST_F(AppModelTest, TheMicrophonesFixNeverStartsItAgainAfterTheEnd) {
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "Quit" : "End");
    int stops = 0;
    makeEngine = [&stops] { return std::make_shared<SlowStopEngine>(&stops); };
    // Without this, Quit would make the application itself quit and take the test run with it.
    leave = [] {};
    auto model = makeModel({{"QUORVELLA_TEST", "1"}});
    localTalk(*model, "mic-fix");
    goLive(*model);
    ASSERT_TRUE(model->isTranscribing());
    // Started first but not awaited, so the fix is still under way when the end or quit begins on
    // the next line; the engine's 50 ms stop keeps the two overlapping.
    auto fix = model->health().fix(AlertCenter::Alert::make(AlertCenter::Kind::problem, HealthMonitor::micSilent, Instant{}));
    auto end = quit ? model->quit() : model->endSession(true);
    runTask(std::move(fix));
    runTask(std::move(end));
    // Well beyond the engine's 50 ms, so a late restart of the microphone would have happened by
    // the time of the checks.
    runFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(model->isLive());
    EXPECT_FALSE(model->isTranscribing());
  }
  // Between talks nothing competes with it: it stops and starts the microphone.
  int stops = 0;
  // Has to be set again before the next model: the lambda from the loop refers to a counter that
  // no longer exists.
  makeEngine = [&stops] { return std::make_shared<SlowStopEngine>(&stops); };
  auto model = makeModel({{"QUORVELLA_TEST", "1"}});
  runTask(model->startTranscription());
  ASSERT_TRUE(model->isTranscribing());
  // The same fix now ends with the microphone on: one completed stop, then a new start, with no
  // ending session to hold it back.
  runTask(model->health().fix(AlertCenter::Alert::make(AlertCenter::Kind::problem, HealthMonitor::micSilent, Instant{})));
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(model->isTranscribing());
}

TEST_F(AppModelTest, EndingASessionWhileOneEndsDoesNothing) {
  int stops = 0;
  makeEngine = [&stops] { return std::make_shared<SlowStopEngine>(&stops); };
  auto model = makeModel({{"QUORVELLA_TEST", "1"}});
  localTalk(*model, "end-twice");
  goLive(*model);
  ASSERT_TRUE(model->isTranscribing());
  int resets = 0;
  // The alerts are reset once per ending, so this signal marks a finished teardown. It is
  // connected after the go-live to leave out anything sent while starting.
  QObject::connect(model.get(), &AppModel::alertsChanged, [&] { ++resets; });
  // Runs up to the engine's slow stop and waits there, which leaves the session in the middle of
  // ending.
  auto first = model->endSession(false);
  EXPECT_TRUE(model->isEnding());
  runTask(model->endSession(false));
  // Still 0: the second call came back without tearing anything down and without waiting for the
  // first.
  EXPECT_EQ(resets, 0);
  runTask(std::move(first));
  EXPECT_EQ(resets, 1);
  // One reset and one stop for two calls: the teardown was done by the first alone.
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(model->isEnding());
  EXPECT_FALSE(model->isLive());
  EXPECT_FALSE(model->hostedRelayRunning());
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::none);
  EXPECT_EQ(model->status(), "Idle");
}
