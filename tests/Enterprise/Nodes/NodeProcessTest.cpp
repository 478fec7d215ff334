/*
 * Starts the application as real processes on the loopback network and judges them by the lines
 * they write to standard error. A presenter comes up first on a port the system picks, and its
 * ready line gives the port that node processes and bare link guesses are then pointed at. The
 * tests follow a channel from its main node to a backup and back, and pairing under wrong codes
 * from one address or many. Order matters throughout: a node has to be seen linked before it is
 * killed, cut off or surrounded by guesses, or the later counts prove nothing.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <QHostAddress>
#include <QRegularExpression>
#include <QSslSocket>

#include "Enterprise/Nodes/NodeTLS.h"
#include "support/AppEnvironment.h"
#include "support/CutProxy.h"
#include "support/Files.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::AppProcess;
using test::runUntil;

// The default code is the one Presenter accepts, so a caller passes another only to be turned
// away. In channels, "0:Floor" offers a main channel that the presenter logs as floor, and a
// fourth field "backup" makes it log floor(backup).
QProcessEnvironment nodeEnvironment(const test::TempDir& home, const QString& id, const QString& name,
                                    const QString& channels, std::uint16_t port, const QString& code = "246810") {
  QProcessEnvironment env = test::appEnvironment(home);
  env.insert("QUORVELLA_NODE_CODE", code);
  env.insert("QUORVELLA_NODE_ID", id);
  env.insert("QUORVELLA_NODE_NAME", name);
  env.insert("QUORVELLA_NODE_CHANNELS", channels);
  env.insert("QUORVELLA_NODE_PRIMARY", "127.0.0.1:" + QString::number(port));
  env.insert("QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV);
  return env;
}

// A node whose captions no check reads listens to silence: on the sample talk its recognizer
// would decode speech for the whole case (most of a case's CPU under the sanitizers).
QProcessEnvironment silent(QProcessEnvironment env, const test::TempDir& home) {
  const QString wav = home.file("silence.wav");
  test::writeSilentWav(wav.toStdString(), 16000, 2);
  // insert replaces the sample talk path that nodeEnvironment stored under the same key, so this
  // has to wrap the finished environment.
  env.insert("QUORVELLA_AUDIO_FILE", wav);
  return env;
}

// A presenter accepting nodes with the code 246810, and the port it listens on.
struct Presenter {
  // Declared before app, so the directory is removed only after the process object using it is
  // destroyed.
  test::TempDir home;
  std::unique_ptr<AppProcess> app;
  std::uint16_t port = 0;
  Presenter() {
    QProcessEnvironment env = test::appEnvironment(home);
    // Port 0 lets the system pick a free one, so runs side by side do not collide. The real number
    // is known only from the ready line.
    env.insert("QUORVELLA_NODE_LISTEN", "0");
    env.insert("QUORVELLA_NODE_CODE", "246810");
    env.insert("QUORVELLA_LINK", "local");
    env.insert("QUORVELLA_NO_MIC", "1");
    app = std::make_unique<AppProcess>(env, QStringList{"--autolive"});
    // The line feed belongs to the pattern: output arrives in pieces, and without it a half-read
    // "port=401" of "port=40123" would already match as port 401.
    const QRegularExpression ready("NODE SERVER READY port=([0-9]+)\n");
    QRegularExpressionMatch m;
    // The match is kept in m, so the captured port can be read after the wait. On a timeout port
    // stays 0, which each test checks for before going on.
    if (runUntil([&] { return (m = ready.match(QString::fromUtf8(app->err))).hasMatch(); }, 120s))
      port = static_cast<std::uint16_t>(m.captured(1).toUInt());
  }
  // Counts over the whole output so far, not just what is new. With a line feed at the end the
  // text must close the line; without one, any line that starts so counts.
  int lines(const QByteArray& prefix) const { return int(app->err.count("quorvella-ent: " + prefix)); }
};

// One guess at the code from a loopback address of its own, as an intruder's script would make it.
struct Guess {
  NodeLink link;
  // Empty while the link is still trying. Once set, it holds why the link ended.
  std::optional<NodeLink::End> end;
  Guess(const std::string& from, std::uint16_t port, const std::string& code)
      : link(NodeLink::Side::node, bound(from), code) {
    // The handler is set before connecting, so an early end is not missed. It captures this, so a
    // Guess must stay at one address: the tests keep it as a local or behind a unique_ptr.
    link.onEnd = [this](const NodeLink::End& e) { end = e; };
    link.connectTo("127.0.0.1", port);
  }
  static QSslSocket* bound(const std::string& from) {
    auto* socket = new QSslSocket;
    // Binding before the connection opens fixes the source address, which is what lets one
    // computer pose as many to the presenter.
    socket->bind(QHostAddress(QString::fromStdString(from)));
    return socket;
  }
};

// Follows one channel through its whole cycle: assigned to Main, taken over by Backup when Main is
// killed, and returned when Main starts again with the same id and home directory.
TEST(NodeProcesses, TwoHeadlessNodesFailOverAndHandBack) {
  test::TempDir mainHome, backupHome;
  Presenter p;
  AppProcess& presenter = *p.app;
  ASSERT_NE(p.port, 0) << presenter.err.toStdString();
  const auto port = p.port;

  // Main keeps the sample talk, since its captions are checked below. It is held by pointer so
  // that a second process can take its place later.
  auto main = std::make_unique<AppProcess>(nodeEnvironment(mainHome, "node-main", "Main", "0:Floor", port),
                                           QStringList{"--node"});
  ASSERT_TRUE(presenter.says("quorvella-ent: NODE HELLO Main channels=floor\n", 120)) << presenter.err.toStdString();
  ASSERT_TRUE(presenter.says("quorvella-ent: ASSIGN floor -> Main\n")) << presenter.err.toStdString();
  ASSERT_TRUE(main->says("quorvella-ent: NODE CONNECTED primary=")) << main->err.toStdString();
  // Backup starts only after Main owns floor, so its first role has to be standby.
  AppProcess backup(silent(nodeEnvironment(backupHome, "node-backup", "Backup", "0:Floor:en_US:backup", port), backupHome),
                    {"--node"});
  ASSERT_TRUE(presenter.says("quorvella-ent: NODE HELLO Backup channels=floor(backup)\n", 120))
      << presenter.err.toStdString();
  // The value is itself a list of channel=role pairs, hence the two equals signs.
  ASSERT_TRUE(backup.says("roles=floor=standby")) << backup.err.toStdString();

  // The main node's captions reach the presenter, translated on the node.
  ASSERT_TRUE(main->says("quorvella-ent: NODE FINAL [Floor] ", 180)) << main->err.toStdString();
  ASSERT_TRUE(presenter.says("quorvella-ent: FINAL [Floor] ", 60)) << presenter.err.toStdString();

  ::kill(static_cast<pid_t>(main->process.processId()), SIGKILL);
  // SIGKILL leaves the node no chance to sign off, so the presenter has to find out by itself. The
  // clock starts here.
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(presenter.says("quorvella-ent: NODE DISCONNECTED Main\n")) << presenter.err.toStdString();
  ASSERT_TRUE(presenter.says("quorvella-ent: FAILOVER floor Main -> Backup\n")) << presenter.err.toStdString();
  // The lower bound below is 4.5 and not 5 because silence is counted from the last message: one
  // sent 0.3 s before the kill gives a failover 4.7 s after it.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  // Five seconds of silence after the last message, which came at most a heartbeat before the kill.
  EXPECT_GE(seconds, 4.5);
  std::printf("failover %.2f s after the kill\n", seconds);
  EXPECT_TRUE(presenter.says("quorvella-ent: PROBLEM Main dropped. floor is now captioned by Backup.\n"));
  ASSERT_TRUE(backup.says("quorvella-ent: NODE ROLES floor=active\n")) << backup.err.toStdString();
  // Lets the killed process be collected before its object is replaced.
  main->process.waitForFinished(5000);

  // Backup is still alive and captioning, so the handover shows that a returning main node takes
  // its channel back from a working backup.
  main = std::make_unique<AppProcess>(nodeEnvironment(mainHome, "node-main", "Main", "0:Floor", port),
                                      QStringList{"--node"});
  ASSERT_TRUE(presenter.says("quorvella-ent: HANDOVER floor Backup -> Main\n", 120)) << presenter.err.toStdString();
  ASSERT_TRUE(backup.says("quorvella-ent: NODE ROLES floor=standby\n")) << backup.err.toStdString();
}

// Counts five failures in all, one from a full node process and four from bare links, and checks
// what they change for a node that is already paired and for one that comes later.
TEST(NodeProcesses, WrongCodesSpendTheCodeAndABlockedNodeIsToldSo) {
  test::TempDir boothHome, intruderHome, lateHome;
  Presenter p;
  ASSERT_NE(p.port, 0) << p.app->err.toStdString();
  // Booth pairs before the first wrong code, so the checks at the end can show that spending the
  // code leaves an existing link alone.
  AppProcess booth(silent(nodeEnvironment(boothHome, "node-booth", "Booth", "0:Floor", p.port), boothHome), {"--node"});
  ASSERT_TRUE(p.app->says("quorvella-ent: NODE HELLO Booth channels=floor\n", 120)) << p.app->err.toStdString();

  // A node with another code is told so once and tries it no more.
  auto intruder = std::make_unique<AppProcess>(
      silent(nodeEnvironment(intruderHome, "node-x", "Intruder", "0:Stage", p.port, "135790"), intruderHome),
      QStringList{"--node"});
  ASSERT_TRUE(intruder->says("quorvella-ent: NODE LOST Pairing failed: check the code on the presenter's computer\n", 120))
      << intruder->err.toStdString();
  ASSERT_TRUE(p.app->says("quorvella-ent: NODE PAIRING FAILED 127.0.0.1\n")) << p.app->err.toStdString();
  // Time for a second attempt, if there were one. Both counts must still be 1 afterwards, one
  // taken from each side.
  test::runFor(3s);
  EXPECT_EQ(p.lines("NODE PAIRING FAILED 127.0.0.1\n"), 1);
  EXPECT_EQ(intruder->err.count("NODE LOST"), 1) << intruder->err.toStdString();
  EXPECT_FALSE(intruder->err.contains("NODE CONNECTED"));
  intruder.reset();

  // Four more wrong codes spend the code.
  for (int i = 0; i < 4; ++i) {
    Guess guess("127.0.0." + std::to_string(2 + i), p.port, "97531" + std::to_string(i));
    ASSERT_TRUE(runUntil([&] { return guess.end.has_value(); }));
    EXPECT_EQ(guess.end->kind, NodeLink::End::Kind::wrongCode);
  }
  // The intruder's failure and these four make the five in the message.
  ASSERT_TRUE(p.app->says("quorvella-ent: NODE PAIRING CODE RENEWED after 5 failed pairings; new pairings wait a minute\n"))
      << p.app->err.toStdString();

  // A node with the code the presenter started with: first told to wait, then the code is wrong.
  AppProcess late(silent(nodeEnvironment(lateHome, "node-late", "Late", "0:Aisle", p.port), lateHome), {"--node"});
  // The node has to try again by itself after being told to wait. The second message can come only
  // when the minute is over, which the 120 s limit below leaves room for.
  ASSERT_TRUE(late.says("quorvella-ent: NODE LOST Too many pairing attempts: try again in a minute\n", 120))
      << late.err.toStdString();
  ASSERT_TRUE(late.says("quorvella-ent: NODE LOST Pairing failed: check the code on the presenter's computer\n", 120))
      << late.err.toStdString();
  EXPECT_FALSE(late.err.contains("NODE CONNECTED"));

  // The node paired before the guesses kept its link all along.
  EXPECT_FALSE(p.app->err.contains("NODE DISCONNECTED Booth"));
  EXPECT_FALSE(booth.err.contains("NODE LOST")) << booth.err.toStdString();
}

// Puts a proxy between Booth and the presenter, so that Booth alone can lose its network while the
// guesses reach the presenter directly. The point is that a node paired once does not need the
// code again.
TEST(NodeProcesses, ANodeCutOffWhileItsCodeIsSpentLinksAgainByItsKey) {
  test::TempDir boothHome;
  Presenter p;
  ASSERT_NE(p.port, 0) << p.app->err.toStdString();
  test::CutProxy wifi(p.port);
  QProcessEnvironment env = silent(nodeEnvironment(boothHome, "node-booth", "Booth", "0:Floor", p.port), boothHome);
  // Replaces the presenter's own address from nodeEnvironment; left as it was, cutting the proxy
  // would not touch Booth.
  env.insert("QUORVELLA_NODE_PRIMARY", QString::fromStdString(wifi.address()));
  AppProcess booth(env, {"--node"});
  ASSERT_TRUE(p.app->says("quorvella-ent: NODE HELLO Booth channels=floor\n", 120)) << p.app->err.toStdString();
  ASSERT_TRUE(booth.says("quorvella-ent: NODE CONNECTED primary=")) << booth.err.toStdString();

  // Its network drops, and while it is away five wrong codes from other addresses spend the code.
  wifi.setDown(true);
  // The proxy is already down when the link is cut, so a quick retry cannot get through before the
  // guesses are made.
  wifi.cut();
  ASSERT_TRUE(p.app->says("quorvella-ent: NODE DISCONNECTED Booth\n")) << p.app->err.toStdString();
  ASSERT_TRUE(booth.says("quorvella-ent: NODE LOST ")) << booth.err.toStdString();
  for (int i = 0; i < 5; ++i) {
    Guess guess("127.0.0." + std::to_string(2 + i), p.port, "13579" + std::to_string(i));
    ASSERT_TRUE(runUntil([&] { return guess.end.has_value(); }));
    EXPECT_EQ(guess.end->kind, NodeLink::End::Kind::wrongCode);
  }
  ASSERT_TRUE(p.app->says("quorvella-ent: NODE PAIRING CODE RENEWED after 5 failed pairings; new pairings wait a minute\n"))
      << p.app->err.toStdString();

  // Back on the network it links again, inside the minute nobody pairs by code, and spends nothing.
  const auto back = std::chrono::steady_clock::now();
  wifi.setDown(false);
  // The first hello came before the cut, so a count of 2 means exactly one new link.
  ASSERT_TRUE(runUntil([&] { return p.lines("NODE HELLO Booth channels=floor\n") == 2; }, 60s)) << p.app->err.toStdString();
  EXPECT_LT(std::chrono::steady_clock::now() - back, 60s);
  ASSERT_TRUE(runUntil([&] { return booth.err.count("NODE CONNECTED primary=") == 2; })) << booth.err.toStdString();
  // The line feed and the address limit this to Booth's own attempts. Falling back to the code
  // would have shown up here as a failure.
  EXPECT_EQ(p.lines("NODE PAIRING FAILED 127.0.0.1\n"), 0) << p.app->err.toStdString();
  EXPECT_EQ(p.lines("NODE PAIRING CODE RENEWED"), 1);
  std::printf("linked again %.1f s after the network came back\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());
}

// Keeps guesses coming from changing addresses to show that the limit of five holds for the code
// as a whole and not for each address.
TEST(NodeProcesses, GuessesFromManyAddressesMeetFiveAMinute) {
  test::TempDir boothHome;
  Presenter p;
  ASSERT_NE(p.port, 0) << p.app->err.toStdString();
  AppProcess booth(silent(nodeEnvironment(boothHome, "node-booth", "Booth", "0:Floor", p.port), boothHome), {"--node"});
  ASSERT_TRUE(p.app->says("quorvella-ent: NODE HELLO Booth channels=floor\n", 120)) << p.app->err.toStdString();

  // Eight guesses at a time, each from the next of 200 addresses, for twenty seconds.
  std::vector<std::unique_ptr<Guess>> open;
  std::map<NodeLink::End::Kind, int> ends;
  std::map<std::string, int> reasons;
  int made = 0;
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until) {
    while (open.size() < 8) {
      const int i = made++;
      char code[8];
      // 7919 shares no factor with 1,000,000, so codes do not repeat within a million guesses: i =
      // 1 gives 007919 and i = 127 gives 005713. Six digits and the end mark fit the buffer.
      std::snprintf(code, sizeof code, "%06d", (i * 7919) % 1'000'000);
      open.push_back(std::make_unique<Guess>("127.0.0." + std::to_string(2 + i % 200), p.port, code));
    }
    // Returns at the first guess to end, or after 10 s, so slots are refilled as they come free
    // and not in batches of eight.
    runUntil([&] { return std::any_of(open.begin(), open.end(), [](const auto& g) { return g->end.has_value(); }); }, 10s);
    for (auto it = open.begin(); it != open.end();) {
      if (!(*it)->end) {
        ++it;
        continue;
      }
      // Read before the erase, which destroys the guess along with its end.
      ++ends[(*it)->end->kind];
      if ((*it)->end->kind == NodeLink::End::Kind::refused) ++reasons[(*it)->end->text];
      it = open.erase(it);
    }
  }
  // One hello is Booth's own, hence the minus one. Guesses still open at the deadline are in made
  // but in none of the other counts.
  std::printf("%d guesses in 20 s: %d met a code, %d were refused, %d paired\n", made, ends[NodeLink::End::Kind::wrongCode],
              ends[NodeLink::End::Kind::refused], int(p.app->err.count("NODE HELLO")) - 1);
  EXPECT_GE(made, 100);
  EXPECT_EQ(ends[NodeLink::End::Kind::wrongCode], 5) << "one code, five guesses, then a minute's wait";
  EXPECT_EQ(p.lines("NODE PAIRING CODE RENEWED"), 1);
  // A text that was not met reads as 0 here, so a changed message fails the check as well.
  EXPECT_GT(reasons["Too many pairing attempts: try again in a minute"], 50);
  EXPECT_EQ(p.app->err.count("NODE HELLO"), 1);
  EXPECT_FALSE(p.app->err.contains("NODE DISCONNECTED Booth"));
}

}  // namespace
}  // namespace qv
