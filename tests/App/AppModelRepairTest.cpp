// The health checks' repair of the relay and the public link, and how tearing the link down and
// going live interleave, against the real in-process relay on loopback.

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <algorithm>
#include <set>
#include <qcoro/qcorotimer.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include "AppModelFixture.h"
#include "App/HealthMonitor.h"
#include "App/LinkLife.h"
#include "Chat/ChatWiring.h"
#include "Link/QuickTunnel.h"
#include "Polls/PollWiring.h"
#include "Recap/RecapWiring.h"
#include "Shared/EventStore.h"
#include "Shared/PollDraft.h"
#include "Shared/PollModel.h"
#include "support/FreePort.h"
#include "support/LoopbackHttpServer.h"
#include "support/RelayHold.h"
#include "support/ScopedEnv.h"

using namespace qv;
using namespace qv::test;

namespace {

// An attendee page's socket: it records how each connection closed and joins again on demand.
class Phone {
 public:
  struct Close {
    int code;
    std::string reason;
  };

  Phone(std::uint16_t port, std::string slug, std::string uid) : port_(port), slug_(std::move(slug)), uid_(std::move(uid)) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
      frames.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QObject::connect(&socket_, &QWebSocket::disconnected, [this] {
      closes.push_back({static_cast<int>(socket_.closeCode()), socket_.closeReason().toStdString()});
    });
    EXPECT_TRUE(join());
  }

  // Opens the socket again, as the page does after a drop, and waits for the room's welcome.
  bool join() {
    const std::size_t before = welcomes();
    socket_.open(QUrl(QString::fromStdString("ws://127.0.0.1:" + std::to_string(port_) + "/ws?v=2&room=" + slug_ +
                                             "&uid=" + uid_ + "&secret=secret-of-" + uid_ + "-0123456789")));
    if (!runUntil([this] { return connected(); })) return false;
    socket_.sendTextMessage(QString::fromStdString(
        R"({"type":"profile.update","profile":{"name":"Ann","avatar":"fox","color":"#112233","lang":"en"}})"));
    return runUntil([&] { return welcomes() > before; });
  }

  void send(const char* text) { socket_.sendTextMessage(QString::fromUtf8(text)); }
  bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  std::size_t welcomes() const {
    return static_cast<std::size_t>(
        std::count_if(frames.begin(), frames.end(), [](const QJsonObject& f) { return f["type"].toString() == "welcome"; }));
  }

  std::vector<QJsonObject> frames;
  std::vector<Close> closes;

 private:
  std::uint16_t port_;
  std::string slug_;
  std::string uid_;
  QWebSocket socket_;
};

// Shuts this process's listening socket on the port down, as when the system destroys it: the
// relay's accepts fail from then on and a connection to the port is refused.
bool shutDownListener(std::uint16_t port) {
  // Found first, shut down after: the relay may listen anew on a descriptor the walk has yet to see.
  std::vector<int> found;
  QDir fds("/proc/self/fd");
  for (const QString& name : fds.entryList(QDir::Files | QDir::System)) {
    const int fd = name.toInt();
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    std::uint16_t bound = 0;
    if (address.ss_family == AF_INET) bound = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) bound = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    if (bound == port) found.push_back(fd);
  }
  return !found.empty() && std::all_of(found.begin(), found.end(), [](int fd) { return ::shutdown(fd, SHUT_RDWR) == 0; });
}

AlertCenter::Alert problem(const char* message) {
  return AlertCenter::Alert::make(AlertCenter::Kind::problem, message, Instant{});
}

class AppModelRepairTest : public AppModelTest {};

}  // namespace

// The repair makes the presenter's connection and the link again around the running relay: the
// phones stay in the room, never hear that it ended, and what they asked is still there.
TEST_F(AppModelRepairTest, RepairKeepsTheRoomAndThePhonesInIt) {
  for (const char* message : {HealthMonitor::relayDisconnected, HealthMonitor::linkDown}) {
    SCOPED_TRACE(message);
    auto model = makeModel();
    localTalk(*model, "repair-room");
    goLive(*model);
    const std::uint16_t port = *model->hostedPort();
    const std::optional<std::string> join = model->joinURL();
    const std::string token = model->config().tokens.at("repair-room");
    Phone ann(port, "repair-room", "ann-000001");
    ann.send(R"({"type":"question.ask","text":"Will the slides be shared?"})");
    ASSERT_TRUE(runUntil([&] { return model->questions().size() == 1; }));

    runTask(model->health().fix(problem(message)));

    ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }));
    EXPECT_TRUE(model->isLive());
    EXPECT_TRUE(ann.connected());
    EXPECT_TRUE(ann.closes.empty());
    // The same room at the same address with the same token, holding what was asked before.
    ASSERT_TRUE(model->hostedPort());
    EXPECT_EQ(*model->hostedPort(), port);
    EXPECT_EQ(model->joinURL(), join);
    EXPECT_EQ(model->config().tokens.at("repair-room"), token);
    ASSERT_EQ(model->questions().size(), 1u);
    EXPECT_EQ(model->questions()[0].original, "Will the slides be shared?");
    EXPECT_FALSE(model->lastError());
  }
}

// The relay's listening socket destroyed from outside: the relay listens again on its port by
// itself, a phone joins the room as it was, and a repair afterwards keeps the running poll.
TEST_F(AppModelRepairTest, ARelayWhoseListeningSocketWentListensAgain) {
  auto model = makeModel();
  localTalk(*model, "lost-listener");
  goLive(*model);
  const std::uint16_t port = *model->hostedPort();
  Phone ann(port, "lost-listener", "ann-000004");
  ASSERT_TRUE(runUntil([&] { return !model->translationLangs().empty(); }));
  model->pollWiring().openPoll(PollDraft::quick("Coffee or tea?", {}));
  ASSERT_TRUE(runUntil([&] { return model->polls().active().has_value(); }));
  const std::string pollId = model->polls().active()->id;
  auto hasPoll = [&](const Phone& phone) {
    return std::any_of(phone.frames.begin(), phone.frames.end(), [&](const QJsonObject& f) {
      const QString type = f["type"].toString();
      return (type == "welcome" || type == "poll.update") &&
             f["poll"].toObject()["id"].toString().toStdString() == pollId;
    });
  };
  ASSERT_TRUE(runUntil([&] { return hasPoll(ann); }));
  ASSERT_TRUE(shutDownListener(port));

  // A phone that finds the port shut tries again, as the page does.
  ASSERT_TRUE(runUntil([&] {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(200);
  }));
  Phone bob(port, "lost-listener", "bob-000004");
  EXPECT_TRUE(bob.connected());
  EXPECT_TRUE(runUntil([&] { return hasPoll(bob); }));

  runTask(model->health().fix(problem(HealthMonitor::relayDisconnected)));
  ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }));
  EXPECT_TRUE(ann.connected());
  EXPECT_TRUE(bob.connected());
  ASSERT_TRUE(model->polls().active());
  EXPECT_EQ(model->polls().active()->id, pollId);
  EXPECT_TRUE(model->polls().isOpen());
  EXPECT_FALSE(model->lastError());
}

TEST_F(AppModelRepairTest, WhatIsSentDuringARepairReachesTheRoomMadeAgain) {
  auto model = makeModel();
  localTalk(*model, "held-room");
  goLive(*model);
  Phone ann(*model->hostedPort(), "held-room", "ann-000002");
  // Polls open once the room's languages are known.
  ASSERT_TRUE(runUntil([&] { return !model->translationLangs().empty(); }));

  // Under way when the call returns: the relay answers nothing of the repair before the case
  // has looked (a busy machine's threads could otherwise answer all of it first).
  QCoro::Task<> fix = [&] {
    RelayHold hold(*model->life().hostedRelay);
    return model->health().fix(problem(HealthMonitor::relayDisconnected));
  }();
  // The connection is being made again: there is none to send on.
  ASSERT_EQ(model->life().state(), LinkLife::State::repairing);
  ASSERT_EQ(model->relay(), nullptr);
  model->pollWiring().openPoll(PollDraft::quick("Still with us?", {}));
  ASSERT_TRUE(model->polls().active());
  const std::string pollId = model->polls().active()->id;
  EXPECT_EQ(model->relay(), nullptr);
  runTask(std::move(fix));

  // The phone stayed in the room: the poll comes once the presenter's new connection has sent
  // what it held.
  EXPECT_TRUE(ann.connected());
  EXPECT_TRUE(runUntil([&] {
    return std::any_of(ann.frames.begin(), ann.frames.end(), [&](const QJsonObject& f) {
      const QString type = f["type"].toString();
      return (type == "welcome" || type == "poll.update") &&
             f["poll"].toObject()["id"].toString().toStdString() == pollId;
    });
  }));
  EXPECT_FALSE(model->polls().unsent());
}

TEST_F(AppModelRepairTest, EndSessionDuringARepairStaysEnded) {
  auto model = makeModel();
  localTalk(*model, "end-in-repair");
  goLive(*model);
  Phone ann(*model->hostedPort(), "end-in-repair", "ann-000003");

  QCoro::Task<> fix = [&] {
    RelayHold hold(*model->life().hostedRelay);
    return model->health().fix(problem(HealthMonitor::relayDisconnected));
  }();
  ASSERT_EQ(model->life().state(), LinkLife::State::repairing);
  model->pollWiring().openPoll(PollDraft::quick("Held?", {}));
  runTask(model->endSession(true));
  runTask(std::move(fix));
  runFor(std::chrono::milliseconds(300));

  EXPECT_FALSE(model->isLive());
  EXPECT_FALSE(model->isStarting());
  EXPECT_EQ(model->relay(), nullptr);
  EXPECT_FALSE(model->hostedRelayRunning());
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::none);
  EXPECT_EQ(model->status(), "Idle");
}

namespace {

// The maker's link service on loopback, at one address for the whole test program (the model
// reads the address once), and a tunnel client that stays up until it is stopped.
class BrandedLinkTest : public AppModelRepairTest {
 protected:
  void SetUp() override {
    static const std::uint16_t port = freeLoopbackPort();
    service = std::make_unique<LoopbackHttpServer>(QHostAddress(QHostAddress::LocalHost), port,
                                                   [this](const LoopbackHttpServer::Request& r) { return answer(r); });
    ASSERT_TRUE(service->listening());
    api.emplace("QUORVELLA_LINKS_API", QByteArray::fromStdString(service->baseUrl()));
    const QString client = dir.file(QString::fromLatin1(QuickTunnel::clientName));
    QFile script(client);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 600\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    path.emplace("PATH", QByteArray::fromStdString(dir.pathStd() + ":") + qgetenv("PATH"));
    accountKey = [] { return std::optional<std::string>("test-account-key"); };
  }

  LoopbackHttpServer::Response answer(const LoopbackHttpServer::Request& r) {
    if (onRequest) onRequest(r);
    if (r.method == "POST")
      return {200, R"({"url":"https://brand-room.links.example/","token":"tunnel-token","expiresAt":1})"};
    return {200, "{}"};
  }

  std::unique_ptr<AppModel> brandedModel(Environment environment = {{"QUORVELLA_NO_MIC", "1"},
                                                                    {"QUORVELLA_TEST", "1"}}) {
    auto model = makeModel(std::move(environment));
    model->updateConfig([](Config& c) {
      c.linkMode = LinkMode::publicLink;
      c.slug = "brand-room";
    });
    // The tunnel's address is checked without leaving this computer.
    model->tunnel().setProbes([](QString) -> QCoro::Task<bool> { co_return true; },
                              [](QUrl) -> QCoro::Task<bool> { co_return true; });
    return model;
  }

  std::size_t requests(const std::string& method) const {
    return static_cast<std::size_t>(std::count_if(service->requests().begin(), service->requests().end(),
                                                  [&](const auto& r) { return r.method == method; }));
  }

  std::unique_ptr<LoopbackHttpServer> service;
  std::function<void(const LoopbackHttpServer::Request&)> onRequest;
  std::optional<ScopedEnv> api;
  std::optional<ScopedEnv> path;
};

}  // namespace

// Go live pressed while the link of the last talk is being taken down (its recap window ran out):
// the new talk keeps the relay and the link it went live on.
TEST_F(BrandedLinkTest, AGoLiveDuringTheTeardownKeepsItsRelayAndLink) {
  systemTime = true;
  auto model = brandedModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"},
                             {"QUORVELLA_RECAP_ENGINE", "extractive"}, {"QUORVELLA_RECAP_LINK_MS", "60000"}});
  goLive(*model);
  ASSERT_TRUE(runUntil([&] { return model->linkKind() == AppModel::LinkKind::branded; }));
  ASSERT_EQ(model->brandedMeetup(), "brand-room");
  // The talk ends into its recap window, which keeps the link.
  runTask(model->chatWiring().endTalk());
  runTask(model->endSession(true));
  ASSERT_EQ(model->life().state(), LinkLife::State::recapWindow);

  std::optional<QCoro::Task<>> again;
  onRequest = [&](const LoopbackHttpServer::Request& r) {
    if (r.method == "DELETE" && !again) again.emplace(model->goLive());
  };
  runTask(model->teardownLink());
  ASSERT_TRUE(again);
  runTask(std::move(*again));

  EXPECT_EQ(requests("DELETE"), 1u);
  EXPECT_TRUE(model->hostedRelayRunning());
  EXPECT_TRUE(model->hostedPort());
  EXPECT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }));
  // The new talk's own meetup, made once its go-live reaches the link: the teardown's removal of
  // the old one, answered meanwhile, leaves it.
  EXPECT_TRUE(runUntil([&] { return model->brandedMeetup() == std::optional<std::string>("brand-room"); }));
  EXPECT_EQ(requests("POST"), 2u);
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::branded);
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(model->brandedMeetup(), "brand-room");
  EXPECT_TRUE(model->isLive());
}

// End session pressed while the link service makes the meetup: its tunnel never starts, and the
// meetup goes from the service.
TEST_F(BrandedLinkTest, AMeetupMadeForAGoLiveEndedMeanwhileIsRemoved) {
  auto model = brandedModel();
  std::optional<QCoro::Task<>> end;
  onRequest = [&](const LoopbackHttpServer::Request& r) {
    if (r.method == "POST" && !end) end.emplace(model->endSession(false));
  };
  runTask(model->goLive());
  ASSERT_TRUE(runUntil([&] { return end.has_value(); }));
  runTask(std::move(*end));
  ASSERT_TRUE(runUntil([&] { return requests("DELETE") == 1u; }));
  const auto& requests = service->requests();
  EXPECT_EQ(requests.back().target, "/links/brand-room");
  EXPECT_FALSE(model->brandedMeetup());
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::none);
  EXPECT_EQ(model->tunnel().state().kind, QuickTunnel::State::Kind::idle);
  EXPECT_FALSE(model->isLive());
}

// End session pressed while a Fix of the public link reads the account key to remove the
// meetup, and while a Fix of the relay runs: whatever the order, no meetup stays on the service.
TEST_F(BrandedLinkTest, NoMeetupStaysOnTheServiceWhenAnEndInterruptsAFix) {
  for (const char* message : {HealthMonitor::linkDown, HealthMonitor::relayDisconnected}) {
    SCOPED_TRACE(message);
    service->clearRequests();
    bool armed = false;
    std::optional<QCoro::Task<>> end;
    AppModel* current = nullptr;
    accountKey = [&]() -> std::optional<std::string> {
      if (armed && !end && current) end.emplace(current->endSession(true));
      return std::optional<std::string>("test-account-key");
    };
    auto model = brandedModel();
    current = model.get();
    goLive(*model);
    ASSERT_TRUE(runUntil([&] { return model->brandedMeetup() == std::optional<std::string>("brand-room"); }));
    armed = true;
    auto fix = model->health().fix(problem(message));
    if (!end) end.emplace(model->endSession(true));
    runTask(std::move(*end));
    runTask(std::move(fix));
    ASSERT_TRUE(runUntil([&] { return requests("DELETE") == requests("POST"); }));
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(requests("DELETE"), requests("POST"));
    EXPECT_FALSE(model->brandedMeetup());
    EXPECT_FALSE(model->isLive());
    EXPECT_FALSE(model->hostedRelayRunning());
    EXPECT_EQ(model->tunnel().state().kind, QuickTunnel::State::Kind::idle);
    armed = false;
  }
}

// End, then Go live again, while the link service is slow to make the first talk's meetup: the
// ended run's removal of that meetup comes before the new run makes its own, never after it, so
// the new link is not left without its meetup.
TEST_F(BrandedLinkTest, AnEndedRunsLateRemovalNeverTakesTheNewRunsMeetup) {
  auto model = brandedModel();
  // The new run's tunnel takes a moment to be up, as a real one does.
  model->tunnel().setProbes(
      [](QString) -> QCoro::Task<bool> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
        co_return true;
      },
      [](QUrl) -> QCoro::Task<bool> { co_return true; });
  std::set<std::string> held;
  std::vector<std::string> said;
  bool slow = true;
  std::optional<QCoro::Task<>> again;
  onRequest = [&](const LoopbackHttpServer::Request& r) {
    said.push_back(r.method);
    if (r.method == "POST") held.insert("brand-room");
    else held.erase(r.target.substr(r.target.rfind('/') + 1));
    if (r.method != "POST" || !slow) return;
    slow = false;
    // Before this answer leaves the service, the talk ends and the presenter goes live again.
    runTask(model->endSession(false));
    again.emplace(model->goLive());
    runFor(std::chrono::milliseconds(300));
  };
  runTask(model->goLive());
  ASSERT_TRUE(runUntil([&] { return again.has_value(); }));
  runTask(std::move(*again));
  ASSERT_TRUE(runUntil([&] { return model->brandedMeetup() == std::optional<std::string>("brand-room"); }));
  runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(said, (std::vector<std::string>{"POST", "DELETE", "POST"}));
  EXPECT_EQ(held, std::set<std::string>{"brand-room"});
  EXPECT_EQ(model->linkKind(), AppModel::LinkKind::branded);
  EXPECT_TRUE(model->isLive());
}

// Quit pressed right after End while the relay is too busy to answer (a poll's final tally, the
// room's answer, the rooms' end all wait on it): the end's waits give way in time, so the link is
// closed before the application leaves: the meetup removed, the phone told, the relay stopped.
TEST_F(BrandedLinkTest, AQuitRightAfterEndWithASlowRelayStillClosesTheLink) {
  int leaves = 0;
  bool closedBeforeLeave = true;
  AppModel* current = nullptr;
  leave = [&] {
    ++leaves;
    if (current->hostedRelayRunning() || current->brandedMeetup() || requests("DELETE") != requests("POST"))
      closedBeforeLeave = false;
  };
  auto model = brandedModel();
  current = model.get();
  goLive(*model);
  ASSERT_TRUE(runUntil([&] { return model->brandedMeetup() == std::optional<std::string>("brand-room"); }));
  Phone ann(*model->hostedPort(), "brand-room", "ann-000003");
  ASSERT_TRUE(runUntil([&] { return !model->translationLangs().empty(); }));
  model->pollWiring().openPoll(PollDraft::quick("Coffee or tea?", {}));
  runFor(std::chrono::milliseconds(200));

  // Busy until the meetup's removal reaches the link service.
  std::optional<RelayHold> busy(std::in_place, *model->life().hostedRelay);
  onRequest = [&](const LoopbackHttpServer::Request& r) {
    if (r.method == "DELETE") busy.reset();
  };
  auto end = model->endSession(false);
  auto quit = model->quit();
  runTask(std::move(end));
  runTask(std::move(quit));
  EXPECT_EQ(leaves, 1);
  EXPECT_TRUE(closedBeforeLeave);
  EXPECT_EQ(requests("DELETE"), 1u);
  EXPECT_FALSE(model->hostedRelayRunning());
  // The phone heard the talk is over (the room's end, not only the relay going).
  ASSERT_TRUE(runUntil([&] { return !ann.closes.empty(); }));
  EXPECT_EQ(ann.closes.front().code, relay::EmbeddedRelay::endedCloseCode) << ann.closes.front().reason;
}

// Quit (File › Quit, the menu-bar extra's Quit) pressed while the End of a talk with a recap
// window runs: the end finishes without keeping the link, and the meetup, the relay and the
// recap window's connection are gone before the application leaves.
TEST_F(BrandedLinkTest, AQuitDuringAnEndThatKeepsALinkClosesItAndRemovesTheMeetup) {
  systemTime = true;
  int leaves = 0;
  bool endedBeforeLeave = true;
  AppModel* current = nullptr;
  leave = [&] {
    ++leaves;
    if (current->hostedRelayRunning() || current->brandedMeetup() || requests("DELETE") != requests("POST"))
      endedBeforeLeave = false;
  };
  auto model = brandedModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"},
                             {"QUORVELLA_RECAP_ENGINE", "extractive"}, {"QUORVELLA_RECAP_LINK_MS", "60000"}});
  current = model.get();
  goLive(*model);
  ASSERT_TRUE(runUntil([&] { return model->brandedMeetup() == std::optional<std::string>("brand-room"); }));
  // A poll still open: the end waits for its final tally, and the quit comes meanwhile.
  model->pollWiring().openPoll(PollDraft::quick("Coffee or tea?", {}));
  runFor(std::chrono::milliseconds(200));
  runTask(model->chatWiring().endTalk());
  auto end = model->endSession(true);
  ASSERT_EQ(model->life().state(), LinkLife::State::ending);
  auto quit = model->quit();
  runTask(std::move(end));
  runTask(std::move(quit));
  EXPECT_EQ(leaves, 1);
  EXPECT_TRUE(endedBeforeLeave);
  EXPECT_EQ(requests("DELETE"), 1u);
  EXPECT_FALSE(model->recapWiring().linkWindowOpen());
  EXPECT_FALSE(model->hostedRelayRunning());
  EXPECT_EQ(model->tunnel().state().kind, QuickTunnel::State::Kind::idle);
  if (EventStore* store = model->store()) {
    for (const auto& session : store->allSessions()) EXPECT_TRUE(session->endedAt());
  }
}

// Quit pressed right after End while the link service takes the meetup's removal and never
// answers, and the keyring now gives no account key (locked, its prompt standing): the end keeps
// to its bound, the relay stops, and the removal is sent with the key the meetup was made with.
TEST_F(BrandedLinkTest, AQuitAfterEndWithASilentLinkServiceAndNoKeyStopsTheRelayAndSendsTheRemoval) {
  bool keyring = true;
  accountKey = [&keyring] { return keyring ? std::optional<std::string>("test-account-key") : std::nullopt; };
  bool stoppedAndSent = false;
  AppModel* current = nullptr;
  std::string deleteSeen;
  leave = [&] { stoppedAndSent = !current->hostedRelayRunning() && !deleteSeen.empty(); };
  auto model = brandedModel();
  current = model.get();
  goLive(*model);
  ASSERT_TRUE(runUntil([&] { return model->brandedMeetup() == std::optional<std::string>("brand-room"); }));

  // The same address, now a service that reads each request and answers nothing.
  const quint16 port = service->port();
  service.reset();
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress(QHostAddress::LocalHost), port));
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = silent.nextPendingConnection()) {
      held.emplace_back(socket);
      QObject::connect(socket, &QTcpSocket::readyRead, [&deleteSeen, socket] {
        const QByteArray request = socket->readAll();
        if (request.startsWith("DELETE ")) deleteSeen = request.toStdString();
      });
    }
  });
  keyring = false;

  QElapsedTimer ending;
  ending.start();
  auto end = model->endSession(false);
  auto quit = model->quit();
  runTask(std::move(end));
  runTask(std::move(quit));
  // The end's bound and the quit's wait for the removal, with room for a busy machine.
  EXPECT_LT(ending.elapsed(), 20000);
  EXPECT_TRUE(stoppedAndSent) << deleteSeen;
  EXPECT_NE(deleteSeen.find("DELETE /links/brand-room"), std::string::npos) << deleteSeen;
  EXPECT_NE(deleteSeen.find("Bearer test-account-key"), std::string::npos);
  EXPECT_FALSE(model->hostedRelayRunning());
}
