/*
 * Runs the relay link end to end in one process: a real relay with one room, the host under test
 * and phones talking to it over loopback sockets. The fixture starts the relay and creates the
 * room; each test then starts a host and phones, and what either end sees is collected in Seen
 * records and the fixture's log. Everything is asynchronous on one event loop, so a test waits by
 * running that loop until a condition holds. Joining needs the same room, token and pairing code
 * on all sides, and the tests vary one of these or cut the link.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebSocket>

#include "Shared/Companion/CompanionMessages.h"
#include "Shared/Companion/CompanionPairing.h"
#include "Shared/Companion/CompanionRelay.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "support/EventLoop.h"
#include "ChannelProbe.h"

namespace qv::companion {
namespace {

using namespace std::chrono_literals;
using qv::test::runUntil;

using namespace test;  // the channel probe

const std::string token = "presenter-token-0123456789";

// The real relay, in this process, with one room.
class RelayLink : public ::testing::Test {
 protected:
  void SetUp() override { startRelay(0); }
  // The host goes first: its callbacks write to logs, hostSeen and hostChannels, which are
  // declared after it and would otherwise be destroyed before it. It also must not see the relay
  // stop and begin reconnecting.
  void TearDown() override {
    host.reset();
    relay->stop();
  }

  // Also serves for a restart: the assignment replaces the former relay, and the room is created
  // anew each time. With 0 the relay picks a port, and port takes the number it reports.
  void startRelay(std::uint16_t wanted) {
    relay::EmbeddedRelay::Options options;
    options.port = wanted;
    options.creationKey = "";
    relay = std::make_unique<relay::EmbeddedRelay>(options);
    port = relay->start().get();
    createRoom();
  }

  void createRoom() {
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/api/rooms").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = net.post(request, QByteArray(R"({"slug":"talk-1","title":"Talk","presenterToken":")") +
                                                 token.c_str() + R"("})");
    // The reply only makes progress while the event loop runs, so this wait pumps it instead of
    // blocking.
    ASSERT_TRUE(runUntil([&] { return reply->isFinished(); }));
    ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << reply->readAll().toStdString();
    reply->deleteLater();
  }

  // The capital in Talk-1 is deliberate: the room was created as talk-1, so every test that
  // connects also relies on the join link being lower-cased. Needs port, so the relay must have
  // started.
  CompanionRelayTarget target() const {
    return *CompanionRelayTarget::fromJoinURL("http://127.0.0.1:" + std::to_string(port) + "/m/Talk-1");
  }

  // A token other than the room's makes the relay refuse the host. All callbacks are set before
  // start(), so no early event is missed.
  void startHost(std::string code, std::string withToken = token) {
    host = std::make_unique<RelayCompanionHost>(target(), std::move(withToken), std::move(code));
    host->onLog = [this](const std::string& l) { logs.push_back(l); };
    host->onPairingFailed = [this] { ++pairingFailures; };
    // Entry i of hostChannels and entry i of hostSeen belong to the same phone, in order of
    // arrival. The channel is watched before it is started, so its first state is recorded too.
    host->onChannel = [this](CompanionChannelPtr c) {
      hostChannels.push_back(c);
      hostSeen.emplace_back();
      watch(*c, hostSeen.back());
      c->start();
    };
    host->start();
  }

  // A phone end, watched into seen, started.
  std::shared_ptr<RelayCompanionChannel> startPhone(const std::string& code, Seen& seen,
                                                    std::chrono::milliseconds deadline = 12s) {
    auto phone = RelayCompanionChannel::make(target(), code);
    // Set before start(), so that it holds for the whole attempt.
    phone->deadline = deadline;
    watch(*phone, seen);
    phone->start();
    return phone;
  }

  bool hasLog(std::string_view part) const {
    return anyContains(logs, part);
  }

  QNetworkAccessManager net;
  std::unique_ptr<relay::EmbeddedRelay> relay;
  std::uint16_t port = 0;
  std::unique_ptr<RelayCompanionHost> host;
  std::vector<CompanionChannelPtr> hostChannels;
  // A deque because the probes keep writing to their entry: emplace_back leaves references to
  // earlier entries valid, where a vector could move them.
  std::deque<Seen> hostSeen;
  std::vector<std::string> logs;
  int pairingFailures = 0;
};

TEST(CompanionRelayTarget, FromJoinLinks) {
  EXPECT_EQ(CompanionRelayTarget::fromJoinURL("https://relay.example/m/MyTalk"),
            (CompanionRelayTarget{"https://relay.example", "mytalk"}));
  // The port stays in the base; whatever follows the room, here /recap, the query and the
  // fragment, is dropped.
  EXPECT_EQ(CompanionRelayTarget::fromJoinURL("http://10.0.0.2:8787/m/abc/recap?x=1#f"),
            (CompanionRelayTarget{"http://10.0.0.2:8787", "abc"}));
  for (const char* bad : {"ftp://relay.example/m/abc", "https:///m/abc", "https://relay.example/x/abc",
                          "https://relay.example/m", "https://relay.example/m/", "not a url"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(CompanionRelayTarget::fromJoinURL(bad), std::nullopt);
  }
  const auto url = CompanionRelayTarget{"https://relay.example", "abc"}.pipeURL(true, "tok");
  ASSERT_TRUE(url);
  // rfind from position 0 tests for a prefix: https has become wss, and the pair value that
  // follows is left unchecked.
  EXPECT_EQ(url->rfind("wss://relay.example/companion?room=abc&pair=", 0), 0u) << *url;
  EXPECT_NE(url->find("&role=host&token=tok"), std::string::npos);
  const CompanionRelayTarget t{"https://relay.example", "abc"};
  json::Json j;
  to_json(j, t);
  EXPECT_EQ(json::dump(j), R"({"base":"https://relay.example","room":"abc"})");
  EXPECT_EQ(json::decodeAs<CompanionRelayTarget>(j), t);
  EXPECT_THROW(json::decodeAs<CompanionRelayTarget>(json::Json{{"base", "x"}}), json::DecodingError);
}

TEST_F(RelayLink, PairsAndCarriesSealedFramesBothWays) {
  startHost("123456");
  Seen phoneSeen;
  // The space is typed on purpose: "123 456" must pair with a host that has "123456".
  auto phone = startPhone("123 456", phoneSeen);
  // Each end becomes ready on its own, so both are awaited before anything is sent.
  ASSERT_TRUE(runUntil([&] { return phoneSeen.ready() && !hostSeen.empty() && hostSeen[0].ready(); }));
  EXPECT_EQ(hostChannels[0]->kind(), "relay");
  EXPECT_EQ(phone->remoteDescription(), "relay http://127.0.0.1:" + std::to_string(port));

  const PhoneMessage hello{PhoneMessage::Hello{"d", "Phone", "m", {CompanionRole::mic}, 1}};
  EXPECT_TRUE(phone->send(hello));
  EXPECT_TRUE(phone->sendBinary(std::string("\x01\xff\xd8", 3)));
  EXPECT_TRUE(hostChannels[0]->send(HostMessage{HostMessage::MicAudio{true}}));
  ASSERT_TRUE(runUntil([&] { return hostSeen[0].texts.size() == 1 && hostSeen[0].binaries.size() == 1 && phoneSeen.texts.size() == 1; }));
  EXPECT_EQ(CompanionCodec::decode<PhoneMessage>(hostSeen[0].texts[0]), hello);
  EXPECT_EQ(hostSeen[0].binaries[0], std::string("\x01\xff\xd8", 3));
  EXPECT_EQ(phoneSeen.texts[0], R"({"micAudio":{"_0":true}})");

  // Too large for the relay: not sent (and the link survives).
  EXPECT_FALSE(hostChannels[0]->sendText(std::string(relayMaxMessage, 'x')));
  EXPECT_TRUE(hasLog("too large for the relay"));
  // The second text the phone gets, after MicAudio; the refused one must not be counted.
  EXPECT_TRUE(hostChannels[0]->sendText("after"));
  ASSERT_TRUE(runUntil([&] { return phoneSeen.texts.size() == 2; }));

  // The phone leaves: its channel on this computer ends once.
  phone->close();
  ASSERT_TRUE(runUntil([&] { return hostSeen[0].ended(); }));
  EXPECT_EQ(hostSeen[0].states.back(), CompanionLinkState::closed());
  // Neither the presenter token nor the pair id derived from the room may reach the log.
  for (const auto& line : logs) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(CompanionSeal::pairId("talk-1")), std::string::npos) << line;
  }
}

TEST_F(RelayLink, WrongCodeFailsThePhoneAndGivesNoChannel) {
  startHost("123456");
  Seen phoneSeen;
  auto phone = startPhone("111111", phoneSeen);
  ASSERT_TRUE(runUntil([&] { return phoneSeen.ended(); }));
  EXPECT_EQ(phoneSeen.states.back(), CompanionLinkState::failed(std::string(texts::codeMismatch)));
  ASSERT_TRUE(runUntil([&] { return pairingFailures == 1; }));
  EXPECT_TRUE(hostChannels.empty());
}

// A phone's end written by hand: the relay's pipe, then key-exchange messages as the test says.
struct HandRelayPhone {
  explicit HandRelayPhone(const CompanionRelayTarget& target) {
    // Text messages are the relay's own notices, binary ones come from the host. The constructor
    // returns once the relay has reported the host online, so a share sent next has someone to
    // answer it.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) {
      online = online || t.contains(R"("online":true)");
    });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                     [this](const QByteArray& b) { got.push_back(b.toStdString()); });
    socket.open(QUrl(QString::fromStdString(*target.pipeURL(false))));
    EXPECT_TRUE(runUntil([&] { return online; }));
  }
  void send(const std::string& bytes) { socket.sendBinaryMessage(QByteArray::fromStdString(bytes)); }
  // Counts everything since the connection opened, not just what is new.
  bool receives(std::size_t n) { return runUntil([&] { return got.size() >= n; }, 15s); }
  QWebSocket socket;
  bool online = false;
  std::vector<std::string> got;
};

TEST_F(RelayLink, AChannelGetsOneKeyExchangeAndASilentOneIsGivenUp) {
  startHost("123456");
  host->handshakeTimeout = 300ms;
  // A wrong code is counted once; the channel then gets no second exchange, not even the right code.
  HandRelayPhone guesser(target());
  CompanionPake wrong(CompanionPake::Side::phone, "000000");
  guesser.send(wrong.share());
  ASSERT_TRUE(guesser.receives(1));
  // The confirmation depends on the host's share, so that share has to be taken in first. Share
  // and confirmation each draw one answer, which makes two messages.
  ASSERT_TRUE(wrong.receiveShare(guesser.got[0]));
  guesser.send(wrong.confirmation());
  ASSERT_TRUE(guesser.receives(2));
  ASSERT_TRUE(runUntil([&] { return pairingFailures == 1; }));
  CompanionPake right(CompanionPake::Side::phone, "123456");
  guesser.send(right.share());
  // Silence cannot be awaited, so the loop runs for a second, well beyond the 300 ms time-out, and
  // the count must still be 2.
  qv::test::runFor(1s);
  EXPECT_EQ(guesser.got.size(), 2u);
  EXPECT_EQ(host->pairingCount(), 0u);

  // An exchange begun and left silent is given up after the time-out, and the channel is spent.
  HandRelayPhone silent(target());
  // The code is right here, so only the silence can end this exchange.
  CompanionPake quiet(CompanionPake::Side::phone, "123456");
  silent.send(quiet.share());
  ASSERT_TRUE(silent.receives(1));
  EXPECT_EQ(host->pairingCount(), 1u);
  ASSERT_TRUE(runUntil([&] { return host->pairingCount() == 0; }, 15s));
  EXPECT_TRUE(hasLog("no pairing on channel 2 in time; giving up"));
  CompanionPake late(CompanionPake::Side::phone, "123456");
  silent.send(late.share());
  qv::test::runFor(1s);
  EXPECT_EQ(silent.got.size(), 1u);
  // Still the one from the wrong code: a time-out does not count as a pairing failure.
  EXPECT_EQ(pairingFailures, 1);
  EXPECT_TRUE(hostChannels.empty());
}

TEST_F(RelayLink, BadTokenIsRetriedAndThePhoneTimesOut) {
  startHost("123456", "not-the-presenter-token");
  ASSERT_TRUE(runUntil([&] { return hasLog("relay fallback: link lost ("); }));
  Seen phoneSeen;
  // A short deadline, since no host will ever answer in this room.
  auto phone = startPhone("123456", phoneSeen, 500ms);
  ASSERT_TRUE(runUntil([&] { return phoneSeen.ended(); }));
  EXPECT_EQ(phoneSeen.states.back(),
            CompanionLinkState::failed("This computer didn't answer through the relay. Is it live?"));
  for (const auto& line : logs) EXPECT_EQ(line.find("not-the-presenter-token"), std::string::npos) << line;
}

TEST_F(RelayLink, ThisComputerLeavingEndsAConfirmedPhone) {
  startHost("123456");
  Seen phoneSeen;
  auto phone = startPhone("123456", phoneSeen);
  ASSERT_TRUE(runUntil([&] { return phoneSeen.ready() && !hostSeen.empty() && hostSeen[0].ready(); }));
  EXPECT_TRUE(phone->sendText("{}"));
  host->stop();
  // Checked without running the loop: stop() ends the host's own channels before it returns. The
  // phone learns of it through the relay and has to be awaited.
  EXPECT_EQ(hostSeen[0].states.back(), CompanionLinkState::closed());
  ASSERT_TRUE(runUntil([&] { return phoneSeen.ended(); }));
  EXPECT_EQ(phoneSeen.states.back(), CompanionLinkState::failed("This computer went offline"));
}

TEST_F(RelayLink, RelayRestartEndsChannelsAndThisComputerComesBack) {
  startHost("123456");
  Seen phoneSeen;
  auto phone = startPhone("123456", phoneSeen);
  ASSERT_TRUE(runUntil([&] { return phoneSeen.ready() && !hostSeen.empty() && hostSeen[0].ready(); }));

  relay->stop();
  ASSERT_TRUE(runUntil([&] { return phoneSeen.ended() && hostSeen[0].ended(); }));
  EXPECT_EQ(phoneSeen.states.back().kind, CompanionLinkState::Kind::failed);
  // Only the start is compared, as the reason in the parentheses may differ.
  EXPECT_EQ(phoneSeen.states.back().message.rfind("Relay link lost (", 0), 0u);
  EXPECT_EQ(hostSeen[0].states.back(), CompanionLinkState::closed());
  EXPECT_EQ(host->channelCount(), 0u);

  // The host keeps the address it was given, so the relay must come back on the same port for it
  // to reconnect.
  const std::uint16_t oldPort = port;
  startRelay(oldPort);
  Seen againSeen;
  auto again = startPhone("123456", againSeen);
  // The host returns by its own retries, hence the long wait. The new phone gets a second entry;
  // the ended channel is not revived.
  ASSERT_TRUE(runUntil([&] { return againSeen.ready() && hostSeen.size() == 2 && hostSeen[1].ready(); }, 60s));
}

}  // namespace
}  // namespace qv::companion
