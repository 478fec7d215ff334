// The live link's life against the real model and its in-process relay on loopback: every action
// pressed in every state, and what stands once everything has run its course.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "AppModelFixture.h"
#include "App/HealthMonitor.h"
#include "App/LinkLife.h"
#include "Chat/ChatWiring.h"
#include "Link/QuickTunnel.h"
#include "Shared/EventStore.h"
#include "Shared/PresenterMessage.h"
#include "support/FreePort.h"
#include "support/LoopbackHttpServer.h"
#include "support/RelayHold.h"
#include "support/ScopedEnv.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::test;
using State = LinkLife::State;
using Action = LinkLife::Action;

namespace {

AlertCenter::Alert alertOf(const char* message) {
  return AlertCenter::Alert::make(AlertCenter::Kind::problem, message, Instant{});
}

bool portListens(std::uint16_t port) {
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, port);
  return probe.waitForConnected(300);
}

class LinkLifeTest : public AppModelTest {
 protected:
  std::unique_ptr<AppModel> model;
  std::vector<QCoro::Task<>> running;
  int leaves = 0;
  bool endedBeforeLeave = true;

  // `lanUp`, when given, says whether this computer has a network address.
  void make(std::shared_ptr<bool> lanUp = nullptr) {
    systemTime = true;
    // The first go-live reads the room's token and waits for it: "going live" holds at the press.
    secrets.readsLater = true;
    makeModelWithLeave({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_RECAP_ENGINE", "extractive"},
                        {"QUORVELLA_RECAP_LINK_MS", "60000"}},
                       lanUp);
    localTalk(*model, "life-room");
  }

  void makeModelWithLeave(Environment env, std::shared_ptr<bool> lanUp = nullptr) {
    // Quit's moment of leaving: the session must be over by then.
    leave = [this] {
      ++leaves;
      if (model->isLive() || model->hostedRelayRunning() || model->relay()) endedBeforeLeave = false;
    };
    model = makeModel(std::move(env), [lanUp] {
      return !lanUp || *lanUp ? std::optional<std::string>("127.0.0.1") : std::nullopt;
    });
  }

  void live() {
    goLive(*model);
    ASSERT_EQ(model->life().state(), State::live);
  }

  // Brings the model into `state` by what a presenter does, leaving the run under way running.
  // A run whose waits are all on other threads can be through before its call returns on a busy
  // machine. Held at its first wait (the relay held while it starts, the token read), it goes on
  // only once the test runs the event loop, so the state holds at the press.
  void enter(State state) {
    switch (state) {
      case State::notLive: break;
      case State::goingLive: running.push_back(model->goLive()); break;
      case State::live: live(); break;
      case State::repairing: {
        live();
        if (HasFatalFailure()) return;
        RelayHold hold(*model->life().hostedRelay);
        running.push_back(model->health().fix(alertOf(HealthMonitor::relayDisconnected)));
        break;
      }
      case State::ending: {
        live();
        if (HasFatalFailure()) return;
        RelayHold hold(*model->life().hostedRelay);
        running.push_back(model->endSession(false));
        break;
      }
      case State::recapWindow:
        live();
        runTask(model->chatWiring().endTalk());
        runTask(model->endSession(true));
        break;
      case State::quitting:
        live();
        running.push_back(model->quit());
        break;
    }
    ASSERT_EQ(model->life().state(), state);
  }

  void press(Action action) {
    switch (action) {
      case Action::goLive: running.push_back(model->goLive()); break;
      case Action::fix: running.push_back(model->health().fix(alertOf(HealthMonitor::relayDisconnected))); break;
      case Action::end: running.push_back(model->endSession(true)); break;
      case Action::recapEnd: running.push_back(model->teardownLink()); break;
      case Action::quit: running.push_back(model->quit()); break;
      case Action::signal: running.push_back(model->quit(true)); break;
      case Action::micFix: running.push_back(model->health().fix(alertOf(HealthMonitor::micSilent))); break;
    }
  }

  void settle() {
    for (QCoro::Task<>& task : running) runTask(std::move(task));
    running.clear();
    runFor(200ms);
  }
};

}  // namespace

// What stands once the runs are through, for each action pressed in each state.
TEST_F(LinkLifeTest, EveryActionInEveryState) {
  enum class After { live, over, window };
  struct Row {
    State in;
    Action press;
    bool refused;  // the state stays as it was at the press (the microphone's Fix never moves it)
    After after;
    bool left;  // Quit left the application, after the end
  };
  const std::vector<Row> rows = {
      {State::notLive, Action::goLive, false, After::live, false},
      {State::notLive, Action::fix, true, After::over, false},
      {State::notLive, Action::end, false, After::over, false},
      {State::notLive, Action::recapEnd, true, After::over, false},
      {State::notLive, Action::quit, false, After::over, true},
      {State::notLive, Action::signal, false, After::over, false},
      {State::notLive, Action::micFix, true, After::over, false},
      {State::goingLive, Action::goLive, true, After::live, false},
      {State::goingLive, Action::fix, true, After::live, false},
      {State::goingLive, Action::end, false, After::over, false},
      {State::goingLive, Action::recapEnd, true, After::live, false},
      {State::goingLive, Action::quit, false, After::over, true},
      {State::goingLive, Action::signal, false, After::over, false},
      {State::goingLive, Action::micFix, true, After::live, false},
      {State::live, Action::goLive, true, After::live, false},
      {State::live, Action::fix, false, After::live, false},
      {State::live, Action::end, false, After::over, false},
      {State::live, Action::recapEnd, true, After::live, false},
      {State::live, Action::quit, false, After::over, true},
      {State::live, Action::signal, false, After::over, false},
      {State::live, Action::micFix, true, After::live, false},
      {State::repairing, Action::goLive, true, After::live, false},
      {State::repairing, Action::fix, true, After::live, false},
      {State::repairing, Action::end, false, After::over, false},
      {State::repairing, Action::recapEnd, true, After::live, false},
      {State::repairing, Action::quit, false, After::over, true},
      {State::repairing, Action::signal, false, After::over, false},
      {State::repairing, Action::micFix, true, After::live, false},
      {State::ending, Action::goLive, true, After::over, false},
      {State::ending, Action::fix, true, After::over, false},
      {State::ending, Action::end, true, After::over, false},
      {State::ending, Action::recapEnd, true, After::over, false},
      {State::ending, Action::quit, false, After::over, true},
      {State::ending, Action::signal, false, After::over, false},
      {State::ending, Action::micFix, true, After::over, false},
      {State::recapWindow, Action::goLive, false, After::live, false},
      {State::recapWindow, Action::fix, true, After::window, false},
      {State::recapWindow, Action::end, false, After::over, false},
      {State::recapWindow, Action::recapEnd, false, After::over, false},
      {State::recapWindow, Action::quit, false, After::over, true},
      {State::recapWindow, Action::signal, false, After::over, false},
      {State::recapWindow, Action::micFix, true, After::window, false},
      {State::quitting, Action::goLive, true, After::over, true},
      {State::quitting, Action::fix, true, After::over, true},
      {State::quitting, Action::end, true, After::over, true},
      {State::quitting, Action::recapEnd, true, After::over, true},
      {State::quitting, Action::quit, true, After::over, true},
      {State::quitting, Action::signal, false, After::over, true},
      {State::quitting, Action::micFix, true, After::over, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(LinkLife::name(row.in)) + " / " + std::string(LinkLife::name(row.press)));
    leaves = 0;
    endedBeforeLeave = true;
    make();
    enter(row.in);
    if (HasFatalFailure()) return;
    const std::optional<std::uint16_t> port = model->hostedPort();
    press(row.press);
    if (row.refused) {
      EXPECT_EQ(model->life().state(), row.in);
    }
    settle();

    switch (row.after) {
      case After::live:
        EXPECT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }));
        EXPECT_TRUE(model->isLive());
        EXPECT_EQ(model->life().state(), State::live);
        EXPECT_TRUE(model->session());
        // A Fix, or a press refused during one, keeps the port in the phones' join link.
        if (port && row.in != State::recapWindow && row.in != State::notLive) {
          EXPECT_EQ(model->hostedPort(), port);
        }
        break;
      case After::window:
        EXPECT_FALSE(model->isLive());
        EXPECT_TRUE(model->hostedRelayRunning());
        EXPECT_EQ(model->life().state(), State::recapWindow);
        break;
      case After::over:
        // Nothing of the talk runs: no room, no connection, no relay, no tunnel, no open session.
        EXPECT_FALSE(model->isLive());
        EXPECT_EQ(model->relay(), nullptr);
        EXPECT_FALSE(model->hostedRelayRunning());
        if (port) {
          EXPECT_FALSE(portListens(*port));
        }
        EXPECT_EQ(model->tunnel().state().kind, QuickTunnel::State::Kind::idle);
        EXPECT_FALSE(model->isTranscribing());
        EXPECT_FALSE(model->isStarting());
        if (EventStore* store = model->store()) {
          for (const auto& session : store->allSessions()) EXPECT_TRUE(session->endedAt());
        }
        break;
    }
    EXPECT_EQ(leaves, row.left ? 1 : 0);
    EXPECT_TRUE(endedBeforeLeave);
    model.reset();
  }
}

namespace {

// A quick-link client first on PATH: it notes each start and prints a new address each time.
class QuickLinkTest : public LinkLifeTest {
 protected:
  void SetUp() override {
    const QString client = dir.file(QString::fromLatin1(QuickTunnel::clientName));
    QFile script(client);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\necho start >> '" + dir.pathStd() + "/starts'\n"
                  "echo \"INF |  https://life-$$.trycloudflare.com  |\"\nexec sleep 600\n")
                     .c_str());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    path.emplace("PATH", QByteArray::fromStdString(dir.pathStd() + ":") + qgetenv("PATH"));
  }
  int starts() {
    QFile f(dir.file("starts"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(f.readAll().count('\n'));
  }
  std::optional<ScopedEnv> path;
};

bool quickLifeJoin(const AppModel& model) {
  return model.joinURL() && model.joinURL()->find("trycloudflare.com/m/life-room") != std::string::npos;
}

}  // namespace

// "Relay disconnected" makes the presenter's connection again and leaves the public link the
// phones joined through alone; "Public link is down" makes the link again, and the join link
// follows it at once.
TEST_F(QuickLinkTest, ARelayFixKeepsThePublicLinkAndALinkFixMakesItAgain) {
  make();
  model->updateConfig([](Config& c) { c.linkMode = LinkMode::publicLink; });
  model->tunnel().setProbes([](QString) -> QCoro::Task<bool> { co_return true; },
                            [](QUrl) -> QCoro::Task<bool> { co_return true; });
  live();
  ASSERT_TRUE(runUntil([&] { return quickLifeJoin(*model) && model->linkKind() == AppModel::LinkKind::quick; }, 20s));
  const std::string join = *model->joinURL();
  const std::uint16_t port = *model->hostedPort();
  TestAttendee ann(port, "life-room", "ann-000091", "en");

  runTask(model->health().fix(alertOf(HealthMonitor::relayDisconnected)));
  ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }));
  EXPECT_EQ(starts(), 1);
  EXPECT_EQ(model->joinURL(), join);
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::quick);
  EXPECT_FALSE(model->linkPending());
  // The phone is still in the room and hears the presenter's new connection.
  model->updateConfig([](Config& c) { c.title = "After the fix"; });
  model->pushRoomConfig();
  EXPECT_TRUE(runUntil([&] {
    return ann.find("room.update", [](const QJsonObject& f) {
      return f["room"].toObject()["title"].toString() == "After the fix";
    }) != nullptr;
  }));
  EXPECT_TRUE(ann.connected());

  runTask(model->health().fix(alertOf(HealthMonitor::linkDown)));
  ASSERT_TRUE(runUntil([&] { return starts() == 2 && quickLifeJoin(*model) && *model->joinURL() != join; }, 20s));
  EXPECT_EQ(model->hostedPort(), port);
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::quick);
}

// The kept relay stops answering: the repair starts it again on the port in the phones' join
// link, makes the room there and says so; the next Fix keeps that port.
TEST_F(LinkLifeTest, ARepairWhoseRelayDoesNotAnswerStartsItAgainOnTheSamePort) {
  make();
  live();
  const std::uint16_t port = *model->hostedPort();
  model->life().hostedRelay->stop();
  runTask(model->health().fix(alertOf(HealthMonitor::relayDisconnected)));
  ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }))
      << model->lastError().value_or("");
  EXPECT_TRUE(model->isLive());
  EXPECT_EQ(model->hostedPort(), port);
  ASSERT_TRUE(model->lastError());
  EXPECT_NE(model->lastError()->find("started again"), std::string::npos);
  TestAttendee bob(port, "life-room", "bob-000091", "en");
  EXPECT_TRUE(bob.connected());

  runTask(model->health().fix(alertOf(HealthMonitor::relayDisconnected)));
  ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }));
  EXPECT_EQ(model->hostedPort(), port);
}

// A repair that fails for another reason than the relay's silence (no network here) leaves the
// relay and the phones in it as they are.
TEST_F(LinkLifeTest, ARepairThatFailsWithTheRelayAnsweringKeepsThePhones) {
  auto lanUp = std::make_shared<bool>(true);
  make(lanUp);
  live();
  const std::uint16_t port = *model->hostedPort();
  TestAttendee ann(port, "life-room", "ann-000093", "en");
  ASSERT_TRUE(ann.connected());
  *lanUp = false;
  runTask(model->health().fix(alertOf(HealthMonitor::relayDisconnected)));
  ASSERT_TRUE(model->lastError());
  EXPECT_EQ(model->lastError()->find("started again"), std::string::npos) << *model->lastError();
  EXPECT_EQ(model->hostedPort(), port);
  EXPECT_TRUE(model->isLive());
  runFor(500ms);
  EXPECT_TRUE(ann.connected());
  *lanUp = true;
}

// A relay whose thread is stuck: the repair stops it without the window waiting, starts it
// again on another port since the stuck one still holds the phones' port, and says that the
// join link changed.
TEST_F(LinkLifeTest, ARepairOfAStuckRelayNeverFreezesTheWindowAndSaysTheJoinLinkChanged) {
  make();
  live();
  const std::uint16_t port = *model->hostedPort();
  const std::optional<std::string> join = model->joinURL();
  auto longest = std::chrono::steady_clock::duration::zero();
  auto last = std::chrono::steady_clock::now();
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const auto now = std::chrono::steady_clock::now();
    longest = std::max(longest, now - last);
    last = now;
  });
  {
    RelayHold hold(*model->life().hostedRelay);
    beat.start(50);
    runTask(model->health().fix(alertOf(HealthMonitor::relayDisconnected)));
    ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }))
        << model->lastError().value_or("");
    beat.stop();
  }
  // Before, the window stood still for the rest of the relay's 30 s hold.
  EXPECT_LT(longest, 8s);
  EXPECT_TRUE(model->isLive());
  ASSERT_TRUE(model->hostedPort());
  EXPECT_NE(*model->hostedPort(), port);
  EXPECT_NE(model->joinURL(), join);
  ASSERT_TRUE(model->lastError());
  EXPECT_NE(model->lastError()->find("the join link changed"), std::string::npos) << *model->lastError();
  TestAttendee bob(*model->hostedPort(), "life-room", "bob-000093", "en");
  EXPECT_TRUE(bob.connected());
}

// What the presenter does while a Fix runs reaches the room made again: a question hidden from
// the Inspector, and the room's details.
TEST_F(LinkLifeTest, WhatThePresenterDoesDuringAFixReachesTheRoom) {
  make();
  live();
  const std::uint16_t port = *model->hostedPort();
  TestAttendee ann(port, "life-room", "ann-000092", "en");
  ann.send(R"({"type":"question.ask","text":"Hide me please"})");
  ASSERT_TRUE(runUntil([&] { return model->questions().size() == 1; }));
  const std::string id = model->questions()[0].id;

  // Under way when the call returns: the room is not made again before the test runs the loop.
  QCoro::Task<> fix = [&] {
    RelayHold hold(*model->life().hostedRelay);
    return model->health().fix(alertOf(HealthMonitor::relayDisconnected));
  }();
  ASSERT_EQ(model->relay(), nullptr);
  ASSERT_TRUE(model->canReachRoom());
  model->send(PresenterMessage{PresenterMessage::QuestionModerate{id, std::nullopt, std::nullopt, true}});
  model->updateConfig([](Config& c) { c.title = "Held title"; });
  model->pushRoomConfig();
  runTask(std::move(fix));
  ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }));

  EXPECT_TRUE(runUntil([&] { return ann.find("room.update", [](const QJsonObject& f) {
                                       return f["room"].toObject()["title"].toString() == "Held title";
                                     }) != nullptr; }));
  // A phone that joins now is not shown the hidden question.
  TestAttendee bob(port, "life-room", "bob-000092", "en");
  const QJsonObject* welcome = bob.find("welcome");
  ASSERT_NE(welcome, nullptr);
  for (const QJsonValue& q : (*welcome)["questions"].toArray()) EXPECT_NE(q.toObject()["text"].toString(), "Hide me please");
}
