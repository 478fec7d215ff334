#include <gtest/gtest.h>

#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include "Enterprise/Nodes/NodeClient.h"
#include "Enterprise/Nodes/NodeServer.h"
#include "Enterprise/Nodes/NodeTLS.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/CutProxy.h"
#include "support/EventLoop.h"
#include "support/PrivateAvahi.h"
#include "support/TempDir.h"
#include "support/ScopedEnv.h"

namespace qv {
namespace {

using test::runUntil;
using namespace std::chrono_literals;

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t count(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// A presenter's node server on a loopback port, recording what it reports in order.
struct Presenter {
  NodeServer server;
  std::vector<std::string> events;  // trace lines, "channel <id>", "change"
  std::vector<std::pair<std::string, TranscriptEvent>> segments;
  std::vector<double> segmentTimes;
  std::vector<std::string> failovers;
  double fakeNow = 0;  // used once useFakeClock() was called

  explicit Presenter(const std::string& code = "123456") {
    server.name = "Stage PC";
    server.targets = [] { return std::vector<std::string>{"es"}; };
    server.onTrace = [this](const std::string& line) { events.push_back(line); };
    server.onChannel = [this](const NodeChannel& c) { events.push_back("channel " + c.id); };
    server.onChange = [this] { events.push_back("change"); };
    server.onSegment = [this](const std::string& ch, const TranscriptEvent& e, double t,
                              const std::map<std::string, std::string>&) {
      segments.emplace_back(ch, e);
      segmentTimes.push_back(t);
    };
    server.onFailover = [this](const NodeRegistry::Change&, const std::string& message) { failovers.push_back(message); };
    server.start(0, code);
  }
  void useFakeClock(double start) {
    fakeNow = start;
    server.nowMs = [this] { return fakeNow; };
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(server.port()); }
};

struct Node {
  NodeClient client;
  std::vector<std::string> traces;
  std::vector<NodeClient::State> states;

  Node(const std::string& id, const std::string& address, std::vector<NodeChannel> channels,
       const std::string& code = "123456")
      : client(id, "Node " + id, std::move(channels), code, address) {
    client.onTrace = [this](const std::string& line) { traces.push_back(line); };
    client.onState = [this](const NodeClient::State& s) { states.push_back(s); };
  }
  bool connected() const { return client.state().which == NodeClient::State::Case::connected; }
};

NodeChannel floor(bool backup = false) { return {"floor", "Floor", "en", backup}; }

// The first node owns what both list: it is connected before the second starts.
bool connectInTurn(Node& first, Node& second) {
  first.client.start();
  if (!runUntil([&] { return first.connected(); })) return false;
  second.client.start();
  return runUntil([&] { return second.connected(); });
}

QSslSocket* socketFrom(const std::string& from) {
  auto* socket = new QSslSocket;
  if (!from.empty()) socket->bind(QHostAddress(QString::fromStdString(from)));
  return socket;
}

// 127.0.0.2, 127.0.0.3, … : one more source address per call.
std::string loopback(int i) { return "127.0." + std::to_string((i + 2) / 256) + "." + std::to_string((i + 2) % 256); }

// A connection that leaves before the exchange: a failure, but no guess at the code.
bool knockFrom(const std::string& from, std::uint16_t port) {
  QTcpSocket s;
  s.bind(QHostAddress(QString::fromStdString(from)));
  s.connectToHost("127.0.0.1", port);
  if (!s.waitForConnected(10'000)) return false;
  s.abort();
  return true;
}

// A node's end of the link used directly, to send what a well-behaved client never would.
struct RawNode {
  NodeLink link;
  std::vector<NodeMsg> received;
  std::optional<NodeLink::End> end;
  bool ready = false;
  // From a loopback address of its own when `from` is given.
  RawNode(const std::string& address, std::uint16_t port, const std::string& code = "123456", const std::string& from = {})
      : link(NodeLink::Side::node, socketFrom(from), code) {
    link.onReady = [this] { ready = true; };
    link.onMessage = [this](const NodeMsg& m) { received.push_back(m); };
    link.onEnd = [this](const NodeLink::End& e) { end = e; };
    link.connectTo(address, port);
  }
};

// First in the file: the D-Bus library keeps the first system bus address a process uses.
TEST(NodeDiscovery, APresenterOnAnyPortIsFoundThroughBonjour) {
  test::PrivateAvahi avahi;
  if (const std::string why = avahi.start(); !why.empty()) GTEST_SKIP() << "Avahi test skipped: " << why;
  Presenter p;
  ASSERT_TRUE(runUntil([&] { return count(p.events, "NODE Bonjour: advertising \"Stage PC\"") == 1; }, 60s))
      << ::testing::PrintToString(p.events);
  Node n("N", "", {floor()});
  n.client.start();
  EXPECT_EQ(n.states.front().which, NodeClient::State::Case::searching);
  ASSERT_TRUE(runUntil([&] { return n.connected(); }));
  EXPECT_EQ(n.client.state().text(), "Connected to Stage PC");
}

TEST(NodeDiscovery, WithoutADaemonOneLineAndHostPortStillWorks) {
  const test::ScopedEnv noDaemon("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/quorvella-test-bus"));
  {
    Presenter p;
    ASSERT_TRUE(runUntil([&] { return contains(p.events, "NODE SERVER READY port=" + std::to_string(p.server.port())); }));
    ASSERT_EQ(count(p.events, "NODE Bonjour: "), 1u);
    EXPECT_NE(p.events[0].find("nodes connect by \"host:port\" only"), std::string::npos) << p.events[0];
    Node n("N", p.address(), {floor()});
    n.client.start();
    ASSERT_TRUE(runUntil([&] { return n.connected(); }));
    Node searching("S", "", {floor()});
    searching.client.start();
    ASSERT_EQ(count(searching.traces, "NODE BONJOUR No Avahi daemon"), 1u);
    EXPECT_EQ(searching.client.state().which, NodeClient::State::Case::searching);
  }
}

TEST(NodeLink, SameCodePairsAndTheHelloRunsInOrder) {
  Presenter p;
  ASSERT_TRUE(runUntil([&] { return contains(p.events, "NODE SERVER READY port=" + std::to_string(p.server.port())); }));
  EXPECT_NE(p.server.port(), 0);
  p.events.clear();

  Node a("A", p.address(), {floor()});
  a.client.start();
  ASSERT_TRUE(runUntil([&] { return contains(a.traces, "NODE ROLES floor=active"); }));
  EXPECT_EQ(p.events, (std::vector<std::string>{"channel floor", "NODE HELLO Node A channels=floor",
                                                "ASSIGN floor -> Node A", "change"}));
  EXPECT_EQ(a.traces.front(), "NODE CONNECTED primary=Stage PC roles=floor=active");
  EXPECT_EQ(a.client.targets(), (std::vector<std::string>{"es"}));
  EXPECT_EQ(a.states.back(), (NodeClient::State{NodeClient::State::Case::connected, "Stage PC"}));
  EXPECT_EQ(a.states.back().text(), "Connected to Stage PC");
  EXPECT_EQ(p.server.registry().nodes.at("A").address.rfind("127.0.0.1:", 0), 0u);

  // Pongs keep the clock; heartbeats carry it to the registry.
  ASSERT_TRUE(runUntil([&] { return a.client.clock().samples.size() >= 3; }));
  ASSERT_TRUE(runUntil([&] { return p.server.registry().nodes.at("A").rttMs > 0; }));

  a.client.sendSegment("floor", TranscriptEvent::makeFinal("hello there"), {}, 1000);
  ASSERT_TRUE(runUntil([&] { return !p.segments.empty(); }));
  EXPECT_EQ(p.segments[0], (std::pair<std::string, TranscriptEvent>{"floor", TranscriptEvent::makeFinal("hello there")}));
  EXPECT_NEAR(p.segmentTimes[0], a.client.clock().primaryTime(1000), 1e-6);

  a.client.stop();
  ASSERT_TRUE(runUntil([&] { return contains(p.events, "NODE DISCONNECTED Node A"); }));
  EXPECT_EQ(a.client.state().which, NodeClient::State::Case::idle);
}

TEST(NodeLink, AnotherCodeNeverDeliversALineAndIsTriedOnce) {
  Presenter p("004711");
  Node n("N", p.address(), {floor()}, "4711");
  n.client.retryMs = 50;
  n.client.start();
  const auto pairing = NodeClient::State{NodeClient::State::Case::failed, std::string(nodeTexts::pairingFailed)};
  ASSERT_TRUE(runUntil([&] { return n.client.state() == pairing; }));
  // Trying it again could not make it right, and would spend a guess of the presenter's each time.
  test::runFor(1000ms);
  EXPECT_EQ(n.states, (std::vector<NodeClient::State>{{NodeClient::State::Case::connecting, {}}, pairing}));
  EXPECT_TRUE(p.server.registry().nodes.empty());
  EXPECT_EQ(count(p.events, "NODE PAIRING FAILED 127.0.0.1"), 1u);
  EXPECT_EQ(count(p.events, "NODE HELLO"), 0u);
}

TEST(NodeLink, RetriesBackOffAndAStoppedClientTriesNoMore) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const std::string address = "127.0.0.1:" + std::to_string(probe.serverPort());
  probe.close();
  Node n("N", address, {floor()});
  n.client.retryMs = 100;
  n.client.maxRetryMs = 400;
  std::vector<std::chrono::steady_clock::time_point> failures;
  n.client.onState = [&](const NodeClient::State& s) {
    n.states.push_back(s);
    if (s.which == NodeClient::State::Case::failed) failures.push_back(std::chrono::steady_clock::now());
  };
  n.client.start();
  ASSERT_TRUE(runUntil([&] { return failures.size() >= 5; }, 30s));
  // Timers may fire a little early; the waits only ever grow.
  const std::vector<std::chrono::milliseconds> least{90ms, 180ms, 360ms, 360ms};
  for (std::size_t i = 0; i < least.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(failures[i + 1] - failures[i], least[i]);
  }
  n.client.stop();
  const std::size_t states = n.states.size();
  test::runFor(600ms);
  EXPECT_EQ(n.states.size(), states);
}

TEST(NodeLink, FiveWrongCodesInAllDrawANewCodeAndPairingWaitsAMinute) {
  Presenter p("111111");
  p.useFakeClock(1'000'000);
  int spent = 0;
  p.server.onCodeSpent = [&] {
    ++spent;
    p.server.setCode("333333");
  };
  Node paired("A", p.address(), {floor()}, "111111");
  paired.client.start();
  ASSERT_TRUE(runUntil([&] { return paired.connected(); }));

  // Each guess from an address of its own: no address is blocked, yet the code is spent.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    RawNode guess("127.0.0.1", p.server.port(), "22222" + std::to_string(i), loopback(i));
    ASSERT_TRUE(runUntil([&] { return guess.end.has_value(); }));
    EXPECT_EQ(guess.end->kind, NodeLink::End::Kind::wrongCode);
    EXPECT_EQ(spent, i == 4 ? 1 : 0);
  }
  EXPECT_TRUE(contains(p.events, "NODE PAIRING CODE RENEWED after 5 failed pairings; new pairings wait a minute"));

  // For a minute nobody pairs, not even with the new code, and each is told why.
  RawNode early("127.0.0.1", p.server.port(), "333333", loopback(5));
  ASSERT_TRUE(runUntil([&] { return early.end.has_value(); }));
  EXPECT_EQ(early.end->kind, NodeLink::End::Kind::refused);
  EXPECT_EQ(early.end->text, "Too many pairing attempts: try again in a minute");
  EXPECT_EQ(count(p.events, "NODE PAIRING FAILED"), 5u) << "a refusal is no failure";

  // The node paired before keeps its link.
  test::runFor(300ms);
  EXPECT_TRUE(paired.connected());
  EXPECT_EQ(count(p.events, "NODE DISCONNECTED"), 0u);

  // After the minute the old code is wrong and the new one pairs.
  p.fakeNow += 60'001;
  RawNode old("127.0.0.1", p.server.port(), "111111", loopback(6));
  ASSERT_TRUE(runUntil([&] { return old.end.has_value(); }));
  EXPECT_EQ(old.end->kind, NodeLink::End::Kind::wrongCode);
  RawNode fresh("127.0.0.1", p.server.port(), "333333", loopback(7));
  ASSERT_TRUE(runUntil([&] { return fresh.ready; }));
  EXPECT_EQ(spent, 1);
}

TEST(NodeLink, ANodePairedBeforeLinksAgainByItsKeyWhilePairingByCodeWaits) {
  Presenter p("111111");
  p.useFakeClock(1'000'000);
  int spent = 0;
  p.server.onCodeSpent = [&] {
    ++spent;
    p.server.setCode("333333");
  };
  test::CutProxy proxy(p.server.port());
  Node a("A", proxy.address(), {floor()}, "111111");
  a.client.retryMs = 100;
  a.client.start();
  ASSERT_TRUE(runUntil([&] { return a.connected(); }));
  EXPECT_EQ(p.server.relinkCount(), 1u);

  // Its link is cut, and stays down while five wrong codes from other addresses spend the code.
  proxy.setDown(true);
  proxy.cut();
  ASSERT_TRUE(runUntil([&] { return contains(p.events, "NODE DISCONNECTED Node A") && !a.connected(); }));
  for (int i = 0; i < 5; ++i) {
    RawNode guess("127.0.0.1", p.server.port(), "22222" + std::to_string(i), loopback(i));
    ASSERT_TRUE(runUntil([&] { return guess.end.has_value(); }));
    EXPECT_EQ(guess.end->kind, NodeLink::End::Kind::wrongCode);
  }
  ASSERT_EQ(spent, 1);

  // Back on the network it links again at once by its key, with no code and nothing spent.
  proxy.setDown(false);
  ASSERT_TRUE(runUntil([&] { return a.connected(); }, 30s));
  EXPECT_EQ(count(p.events, "NODE HELLO Node A"), 2u);
  EXPECT_EQ(count(p.events, "NODE PAIRING FAILED 127.0.0.1"), 0u) << ::testing::PrintToString(p.events);
  EXPECT_EQ(spent, 1);
  EXPECT_EQ(p.server.relinkCount(), 1u);
  // Pairing by code still waits its minute, even with the new code.
  RawNode early("127.0.0.1", p.server.port(), "333333", loopback(5));
  ASSERT_TRUE(runUntil([&] { return early.end.has_value(); }));
  EXPECT_EQ(early.end->text, "Too many pairing attempts: try again in a minute");
}

// A presenter of an earlier version: it knows no re-link id, takes one for a broken share and
// hangs up without answering. Records the length of each connection's first message.
struct EarlierPresenter {
  QTcpServer server;
  std::vector<std::uint32_t> firstLengths;
  EarlierPresenter() {
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
      while (QTcpSocket* s = server.nextPendingConnection()) {
        s->setParent(&server);
        QObject::connect(s, &QIODevice::readyRead, s, [this, s] {
          if (s->bytesAvailable() < 4) return;
          const QByteArray head = s->read(4);
          std::uint32_t n = 0;
          for (char c : head) n = (n << 8) | static_cast<unsigned char>(c);
          firstLengths.push_back(n);
          s->disconnectFromHost();
        });
      }
    });
  }
};

TEST(NodeLink, ANodeWhoseReLinkGoesUnansweredPairsByCodeOnce) {
  Presenter p("111111");
  EarlierPresenter earlier;
  test::CutProxy proxy(p.server.port());
  Node a("A", proxy.address(), {floor()}, "111111");
  a.client.retryMs = 50;
  a.client.start();
  ASSERT_TRUE(runUntil([&] { return a.connected(); }));

  // The presenter's computer now runs the earlier version: the re-link id goes unanswered once,
  // and from then on the node opens with its share, as pairing by code does.
  proxy.retarget(earlier.server.serverPort());
  proxy.cut();
  ASSERT_TRUE(runUntil([&] { return earlier.firstLengths.size() >= 3; }, 30s)) << ::testing::PrintToString(a.traces);
  EXPECT_EQ(earlier.firstLengths[0], 16u);
  for (std::size_t i = 1; i < earlier.firstLengths.size(); ++i) EXPECT_EQ(earlier.firstLengths[i], 65u) << i;
  EXPECT_EQ(count(a.traces, "NODE RELINK unanswered; pairing by code"), 1u);

  // A presenter that answers pairs it by code again.
  proxy.retarget(p.server.port());
  ASSERT_TRUE(runUntil([&] { return a.connected(); }, 30s)) << ::testing::PrintToString(a.traces);
  EXPECT_EQ(count(p.events, "NODE HELLO Node A"), 2u);
}

TEST(NodeLink, ANodeWhoseCodeChangedSaysSoAndTriesItNoMore) {
  auto first = std::make_unique<Presenter>("111111");
  Presenter second("333333");
  test::CutProxy proxy(first->server.port());
  Node a("A", proxy.address(), {floor()}, "111111");
  a.client.retryMs = 50;
  a.client.start();
  ASSERT_TRUE(runUntil([&] { return a.connected(); }));

  // The presenter starts afresh with a new code: its key is unknown there and the code is tried once.
  proxy.retarget(second.server.port());
  first.reset();
  const auto changed = NodeClient::State{NodeClient::State::Case::failed, std::string(nodeTexts::codeChanged)};
  ASSERT_TRUE(runUntil([&] { return a.client.state() == changed; }, 30s)) << ::testing::PrintToString(a.traces);
  EXPECT_EQ(changed.text(), "The pairing code changed on the presenter's computer: enter the new code");
  EXPECT_TRUE(contains(a.traces, "NODE RELINK The presenter's computer no longer knows this node; pairing by code"));
  EXPECT_TRUE(contains(a.traces, "NODE LOST " + changed.text()));
  test::runFor(1000ms);
  EXPECT_EQ(count(second.events, "NODE PAIRING FAILED 127.0.0.1"), 1u);
  EXPECT_EQ(a.client.state(), changed);
}

TEST(NodeLink, AnAddressIsBlockedAfterFiveFailuresAndToldSo) {
  Presenter p;
  p.useFakeClock(1'000'000);
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(knockFrom("127.0.0.1", p.server.port()));
    ASSERT_TRUE(runUntil([&] { return count(p.events, "NODE PAIRING FAILED 127.0.0.1") == std::size_t(i); }));
  }
  EXPECT_EQ(count(p.events, "NODE PAIRING CODE RENEWED"), 0u) << "nobody guessed a code";

  // The right code from the blocked address is refused with the reason, not as a wrong code.
  Node blocked("B", p.address(), {floor()});
  blocked.client.start();
  ASSERT_TRUE(runUntil([&] { return blocked.client.state().which == NodeClient::State::Case::failed; }));
  EXPECT_EQ(blocked.client.state().text(), "Too many pairing attempts: try again in a minute");
  EXPECT_TRUE(contains(blocked.traces, "NODE LOST Too many pairing attempts: try again in a minute"));

  // Another address pairs at once; the blocked one once its minute is over.
  RawNode other("127.0.0.1", p.server.port(), "123456", loopback(0));
  ASSERT_TRUE(runUntil([&] { return other.ready; }));
  p.fakeNow += 60'001;
  ASSERT_TRUE(runUntil([&] { return blocked.connected(); }, 30s));
  EXPECT_EQ(count(p.events, "NODE PAIRING FAILED"), 5u);
}

TEST(NodeLink, CapsAreToldTheirReasonAndTheFailureTableIsBounded) {
  Presenter p;
  p.useFakeClock(1'000'000);
  // Eight handshakes nobody finishes fill the pairing slots.
  std::vector<std::unique_ptr<QTcpSocket>> silent;
  for (int i = 0; i < int(NodeServer::maxPairing); ++i) {
    silent.push_back(std::make_unique<QTcpSocket>());
    silent.back()->bind(QHostAddress(QString::fromStdString(loopback(i))));
    silent.back()->connectToHost("127.0.0.1", p.server.port());
  }
  ASSERT_TRUE(runUntil([&] { return p.server.sessionCount() == NodeServer::maxPairing; }));
  RawNode busy("127.0.0.1", p.server.port());
  ASSERT_TRUE(runUntil([&] { return busy.end.has_value(); }));
  EXPECT_EQ(busy.end->kind, NodeLink::End::Kind::refused);
  EXPECT_EQ(busy.end->text, "The presenter's computer is pairing other nodes: try again in a few seconds");
  silent.clear();
  ASSERT_TRUE(runUntil([&] { return p.server.sessionCount() == 0; }));

  // Paired links up to the session cap, then the cap's reason.
  std::vector<std::unique_ptr<RawNode>> linked;
  while (linked.size() < NodeServer::maxSessions) {
    linked.push_back(std::make_unique<RawNode>("127.0.0.1", p.server.port()));
    ASSERT_TRUE(runUntil([&] { return linked.back()->ready; }));
  }
  RawNode full("127.0.0.1", p.server.port());
  ASSERT_TRUE(runUntil([&] { return full.end.has_value(); }));
  EXPECT_EQ(full.end->text, "Too many nodes are linked to the presenter's computer: try again later");
  linked.clear();
  ASSERT_TRUE(runUntil([&] { return p.server.sessionCount() == 0; }));

  // Failures from more addresses than the table holds: it keeps its bound.
  const int addresses = int(NodeServer::maxFailureEntries) + 40;
  for (int i = 0; i < addresses; ++i) {
    ASSERT_TRUE(knockFrom(loopback(i), p.server.port()));
    ASSERT_TRUE(runUntil([&] { return count(p.events, "NODE PAIRING FAILED") == std::size_t(i) + 9; }));
  }
  EXPECT_EQ(p.server.failureEntries(), NodeServer::maxFailureEntries);
  // A minute later they are all forgotten with the next failure.
  p.fakeNow += 60'001;
  ASSERT_TRUE(knockFrom("127.0.0.1", p.server.port()));
  ASSERT_TRUE(runUntil([&] { return count(p.events, "NODE PAIRING FAILED") == std::size_t(addresses) + 9; }));
  EXPECT_EQ(p.server.failureEntries(), 1u);
}

TEST(NodeLink, UnfinishedHandshakesTimeOut) {
  Presenter p;
  p.server.handshakeTimeoutMs = 300;
  QTcpSocket silent;
  silent.connectToHost("127.0.0.1", p.server.port());
  ASSERT_TRUE(runUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, 30s));
  EXPECT_EQ(count(p.events, "NODE PAIRING FAILED 127.0.0.1"), 1u);
  EXPECT_EQ(p.server.sessionCount(), 0u);
}

TEST(NodeLink, PlainTlsClientsAreRefused) {
  Presenter p;
  for (QStringList args : {QStringList{"-tls1_3"}, QStringList{"-tls1_2", "-cipher", "AES128-GCM-SHA256"},
                           QStringList{"-tls1_2", "-psk", "00112233", "-cipher", "PSK-AES128-GCM-SHA256"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QProcess client;
    client.start("openssl", QStringList{"s_client", "-connect", QString::fromStdString(p.address())} + args);
    client.closeWriteChannel();
    // The server answers on this thread's event loop, so the wait runs it.
    ASSERT_TRUE(runUntil([&] { return client.state() == QProcess::NotRunning; }));
    const QString out = client.readAllStandardOutput();
    EXPECT_FALSE(out.contains("Cipher is PSK")) << out.toStdString();
    EXPECT_FALSE(out.contains("Cipher is TLS_")) << out.toStdString();
  }
  EXPECT_TRUE(p.server.registry().nodes.empty());
}

TEST(NodeLink, ServerRules) {
  Presenter p;
  // A ping on a link that never said hello gets a pong.
  RawNode raw("127.0.0.1", p.server.port());
  ASSERT_TRUE(runUntil([&] { return raw.ready; }));
  NodeMsg ping;
  ping.type = "ping";
  ping.t0 = 42;
  raw.link.send(ping);
  ASSERT_TRUE(runUntil([&] { return !raw.received.empty(); }));
  EXPECT_EQ(raw.received[0].type, "pong");
  EXPECT_EQ(raw.received[0].t0, 42);
  EXPECT_TRUE(raw.received[0].t1 && raw.received[0].t2);

  // A hello without channels, or with more than 32, is ignored: no welcome, no record.
  NodeMsg hello;
  hello.type = "hello";
  hello.nodeId = "R";
  raw.link.send(hello);
  hello.channels = std::vector<NodeChannel>(33, floor());
  for (int i = 0; i < 33; ++i) (*hello.channels)[std::size_t(i)].id = "c" + std::to_string(i);
  raw.link.send(hello);
  raw.link.send(ping);
  ASSERT_TRUE(runUntil([&] { return raw.received.size() >= 2; }));
  EXPECT_EQ(raw.received[1].type, "pong");
  EXPECT_TRUE(p.server.registry().nodes.empty());

  // Main and backup: only the active node's segments count.
  Node a("A", p.address(), {floor()});
  Node b("B", p.address(), {floor(true)});
  ASSERT_TRUE(connectInTurn(a, b));
  EXPECT_EQ(b.client.roles().at("floor"), "standby");
  b.client.sendSegment("floor", TranscriptEvent::makeFinal("from standby"), {}, 0);
  a.client.sendSegment("floor", TranscriptEvent::makeVolatile("from active"), {}, 0);
  ASSERT_TRUE(runUntil([&] { return !p.segments.empty(); }));
  test::runFor(200ms);
  ASSERT_EQ(p.segments.size(), 1u);
  EXPECT_EQ(p.segments[0].second, TranscriptEvent::makeVolatile("from active"));

  // A line that never ends closes that connection only.
  raw.link.sendRaw(std::string(300'000, 'x'));
  ASSERT_TRUE(runUntil([&] { return raw.end.has_value(); }));
  EXPECT_EQ(raw.end->kind, NodeLink::End::Kind::closed);
  test::runFor(300ms);
  EXPECT_TRUE(a.connected());
  EXPECT_TRUE(b.connected());
}

TEST(NodeLink, ASilentOwnerFailsOverAfterFiveSecondsAndHandsBack) {
  Presenter p;
  p.useFakeClock(1'000'000);
  Node a("A", p.address(), {floor()});
  Node b("B", p.address(), {floor(true)});
  ASSERT_TRUE(connectInTurn(a, b));

  a.client.stop();
  ASSERT_TRUE(runUntil([&] { return contains(p.events, "NODE DISCONNECTED Node A"); }));
  EXPECT_EQ(p.server.registry().owner.at("floor"), "A") << "a closed connection keeps its channels";
  p.fakeNow += 5000;
  // The backup's heartbeat keeps it alive at the new time.
  const auto lastSeenB = p.server.registry().nodes.at("B").lastSeen;
  ASSERT_TRUE(runUntil([&] { return p.server.registry().nodes.at("B").lastSeen > lastSeenB; }));
  p.server.tick();
  EXPECT_EQ(p.server.registry().owner.at("floor"), "A") << "exactly 5 s";
  p.fakeNow += 1;
  p.server.tick();
  EXPECT_TRUE(contains(p.events, "FAILOVER floor Node A -> Node B"));
  EXPECT_EQ(p.failovers, (std::vector<std::string>{"Node A dropped. floor is now captioned by Node B."}));
  ASSERT_TRUE(runUntil([&] { return b.client.roles().at("floor") == "active"; }));

  Node again("A", p.address(), {floor()});
  again.client.start();
  ASSERT_TRUE(runUntil([&] { return again.connected() && b.client.roles().at("floor") == "standby"; }));
  EXPECT_TRUE(contains(p.events, "HANDOVER floor Node B -> Node A"));
  EXPECT_EQ(again.client.roles().at("floor"), "active");
}

TEST(NodeClient, ReadsAddresses) {
  using E = NodeClient::Endpoint;
  const std::vector<std::pair<std::string, std::optional<E>>> cases = {
      {"10.0.0.5:7000", E{"10.0.0.5", 7000}},
      {"  booth.local:80\t", E{"booth.local", 80}},
      {"fe80::1:9000", E{"fe80::1", 9000}},
      {"host", std::nullopt},
      {"host:", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:12a", std::nullopt},
      {"host:80\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(NodeClient::endpoint(text), expected);
  }
}

TEST(NodeClient, UnreadableAddressSearchesAndIdentityIsKept) {
  NodeClient client("id", "Node", {floor()}, "123456", "no-port");
  client.start();
  EXPECT_EQ(client.state().which, NodeClient::State::Case::searching);
  EXPECT_EQ(client.state().text(), "Looking for the presenter's computer…");
  client.stop();
  EXPECT_EQ(client.state().text(), "Idle");

  test::TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  EXPECT_EQ(NodeClient::localNodeId({{"QUORVELLA_NODE_ID", ""}}, defaults), "");
  EXPECT_FALSE(defaults.contains("quorvella.node.id"));
  const std::string made = NodeClient::localNodeId({}, defaults);
  EXPECT_EQ(made.size(), 36u);
  EXPECT_EQ(made, QString::fromStdString(made).toLower().toStdString());
  EXPECT_EQ(NodeClient::localNodeId({}, defaults), made);
}

TEST(NodeClient, ConnectionErrorsAreWaiting) {
  // A port nobody listens on.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const std::string address = "127.0.0.1:" + std::to_string(probe.serverPort());
  probe.close();
  Node n("N", address, {floor()});
  n.client.start();
  ASSERT_TRUE(runUntil([&] { return n.client.state().which == NodeClient::State::Case::failed; }));
  EXPECT_EQ(n.client.state().text().rfind("Waiting: ", 0), 0u) << n.client.state().text();
  EXPECT_EQ(n.traces.back(), "NODE LOST " + n.client.state().text());
  n.client.stop();
}

}  // namespace
}  // namespace qv
