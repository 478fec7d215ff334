/*
 * Runs the local companion link end to end inside one process: a listener on loopback, real
 * sockets, and either the program's own phone channel or a hand-written one at the other end. The
 * fixture starts the listener and records what each accepted channel reports; a test then
 * connects, pairs with a code, and turns the event loop with runUntil until the recorded states or
 * messages show what it waits for. Pairing comes first, in plain length-prefixed messages, and its
 * result becomes the pre-shared key of the TLS session that carries the frames. Both ends depend
 * on the same event loop, so a test has to wait through runUntil for the host to make progress.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QSslConfiguration>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include "Platform/Crypto/Crypto.h"
#include "Shared/Companion/CompanionConstants.h"
#include "Shared/Companion/CompanionMessages.h"
#include "Shared/Companion/CompanionPairing.h"
#include "Shared/Companion/CompanionTransport.h"
#include "support/EventLoop.h"
#include "ChannelProbe.h"

namespace qv::companion {
namespace {

using namespace std::chrono_literals;
using qv::test::runUntil;

using namespace test;  // the channel probe

// The explicit size keeps zero bytes, which frame headers and keys may contain.
QByteArray q(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// A frame is one kind byte, a four-byte big-endian length and the payload. Dropping the kind byte
// leaves the form the pairing messages use, so "abc" becomes 00 00 00 03 followed by the three
// letters.
std::string lengthPrefixed(std::string_view m) { return CompanionChannel::frame(0, m).substr(1); }

// Starts the phone's end and gives the state it ended in; none when it never ended.
std::optional<CompanionLinkState> endOf(CompanionChannel& phone) {
  // Recording is set up before start, so that a state reported early is not missed.
  Seen seen;
  watch(phone, seen);
  phone.start();
  if (!runUntil([&] { return seen.ended(); })) return std::nullopt;
  return seen.states.back();
}

// A phone written by hand: runs the key exchange on its socket and leaves the rest to the test.
struct HandPhone {
  QSslSocket socket;
  // Bytes received but not yet taken by readMessage. TCP keeps no message boundaries, so one read
  // may bring half a message or more than one.
  std::string buffer;

  // Takes one length-prefixed message off the front of the buffer; nothing if the peer disconnects
  // or 10 s pass before it is whole.
  std::optional<std::string> readMessage() {
    // Looks at the lowest length byte alone, which limits this reader to messages under 256 bytes.
    // A header of 00 00 00 41 means 65 bytes, complete once 69 are buffered. The size test must
    // come first, since buffer[3] does not exist before that, and the unsigned cast keeps lengths
    // from 128 up from turning negative.
    const auto complete = [&] { return buffer.size() >= 4 && buffer.size() >= 4 + std::size_t(std::uint8_t(buffer[3])); };
    runUntil([&] {
      // Reading comes before the state check, so bytes that arrive together with the disconnect
      // still count.
      buffer += socket.readAll().toStdString();
      return complete() || socket.state() == QAbstractSocket::UnconnectedState;
    }, 10s);
    // Completeness decides here, not how the wait ended: a whole message followed by a disconnect
    // is still returned.
    if (!complete()) return std::nullopt;
    const std::size_t n = std::uint8_t(buffer[3]);
    std::string m = buffer.substr(4, n);
    // Removes this message alone; the start of the next one may already be behind it.
    buffer.erase(0, 4 + n);
    return m;
  }

  // Connects and pairs; returns the TLS pre-shared key, or nothing when the exchange failed.
  std::optional<std::string> pair(std::uint16_t port, std::string_view code) {
    socket.connectToHost("127.0.0.1", port);
    // Blocks without turning the event loop. That works although the listener lives in the same
    // thread, because the system completes the connection from the listen queue before the
    // listener accepts it.
    if (!socket.waitForConnected(10'000)) return std::nullopt;
    CompanionPake pake(CompanionPake::Side::phone, code);
    socket.write(q(lengthPrefixed(pake.share())));
    const auto share = readMessage();
    if (!share || !pake.receiveShare(*share)) return std::nullopt;
    // The confirmation can be made only after the host's share has been taken in. With a wrong
    // code the exchange breaks off from here on: the host's confirmation does not come or does not
    // match, and pair returns nothing.
    socket.write(q(lengthPrefixed(pake.confirmation())));
    const auto confirmation = readMessage();
    if (!confirmation || !pake.confirms(*confirmation)) return std::nullopt;
    return CompanionPairing::pskKey(pake.key());
  }

  // Turns the paired socket into a TLS client using the key from pair; true once encrypted, false
  // after 10 s without success. Call it after pair has succeeded, on the same socket, because the
  // host expects TLS to follow the exchange on that connection.
  bool startTls(const std::string& psk) {
    QSslConfiguration conf = socket.sslConfiguration();
    conf.setProtocol(QSsl::TlsV1_2);
    // A pre-shared key suite sends no certificate, so there is none to verify; the key itself
    // proves both ends.
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.setSslConfiguration(conf);
    // Qt asks for the key during the handshake, so the handler must be connected before encryption
    // starts. It holds its own copy of the key.
    QObject::connect(&socket, &QSslSocket::preSharedKeyAuthenticationRequired, &socket,
                     [psk](QSslPreSharedKeyAuthenticator* a) {
                       a->setIdentity(q(constants::pskLabel));
                       a->setPreSharedKey(q(psk));
                     });
    socket.startClientEncryption();
    return runUntil([&] { return socket.isEncrypted(); }, 10s);
  }
};

class LocalLink : public ::testing::Test {
 protected:
  // Sets the callbacks before the listener starts, so no connection can arrive unobserved. Port 0
  // lets the system pick a free port, and start returns the one it got.
  void SetUp() override {
    listener.onLog = [this](const std::string& l) { logs.push_back(l); };
    listener.onPairingFailed = [this] { ++pairingFailures; };
    // The fixture shares ownership of each accepted channel, and the order matters: the record
    // must exist before watch refers to it, and both the timeout and the watching must be in place
    // before start begins the handshake.
    listener.onChannel = [this](CompanionChannelPtr c) {
      hostChannels.push_back(c);
      hostSeen.emplace_back();
      c->onLog = [this](const std::string& l) { logs.push_back(l); };
      if (hostTimeout) static_cast<LocalCompanionChannel&>(*c).handshakeTimeout = *hostTimeout;
      watch(*c, hostSeen.back());
      c->start();
    };
    port = listener.start("123456", 0);
    ASSERT_NE(port, 0);
  }

  CompanionListener listener;
  std::uint16_t port = 0;
  std::vector<CompanionChannelPtr> hostChannels;
  // One record per accepted channel, at the same index as in hostChannels. A deque, because watch
  // keeps referring to a record while later ones are appended; a vector could move them.
  std::deque<Seen> hostSeen;
  std::vector<std::string> logs;
  int pairingFailures = 0;
  // Read when a channel is accepted, so a test must set it before connecting; left empty, the
  // channel keeps its own timeout.
  std::optional<std::chrono::milliseconds> hostTimeout;
};

// The phone's code is written with a space and a dash on purpose: "12 34-56" has to pair with
// "123456".
TEST_F(LocalLink, RightCodePairsAndCarriesFramesBothWays) {
  auto phone = LocalCompanionChannel::connectTo("127.0.0.1", port, "12 34-56");
  Seen phoneSeen;
  watch(*phone, phoneSeen);
  phone->start();
  ASSERT_TRUE(runUntil([&] { return phoneSeen.ready() && !hostSeen.empty() && hostSeen[0].ready(); }));
  EXPECT_EQ(phone->kind(), "local");
  EXPECT_EQ(hostChannels[0]->remoteDescription(), "127.0.0.1");
  EXPECT_NE(phone->pathDescription().find("via lo (satisfied)"), std::string::npos) << phone->pathDescription();
  // The host's end logs the path it was accepted on (the phone's own log goes nowhere here).
  EXPECT_TRUE(anyContains(logs, "link 127.0.0.1: path remote 127.0.0.1:"));

  const PhoneMessage hello{PhoneMessage::Hello{"dev-1", "Phone", "Pixel", {CompanionRole::remote}, 1}};
  EXPECT_TRUE(phone->send(hello));
  // Kind byte 2 and a zero sequence number; the length is given because the literal would
  // otherwise end at its first zero.
  EXPECT_TRUE(phone->sendBinary(std::string("\x02\x00\x00\x00\x00", 5)));
  EXPECT_TRUE(hostChannels[0]->send(HostMessage{HostMessage::Welcome{"this computer", 1}}));
  // A message that cannot be encoded is not sent at all.
  EXPECT_FALSE(hostChannels[0]->send(HostMessage{HostMessage::Music{MusicControl::setVolume(NAN)}}));
  ASSERT_TRUE(runUntil([&] { return hostSeen[0].texts.size() == 1 && hostSeen[0].binaries.size() == 1 && phoneSeen.texts.size() == 1; }));
  EXPECT_EQ(CompanionCodec::decode<PhoneMessage>(hostSeen[0].texts[0]), hello);
  EXPECT_EQ(phoneSeen.texts[0], R"({"welcome":{"hostName":"this computer","protocolVersion":1}})");
  // Leaves time for the message that could not be encoded to turn up, had it been sent after all.
  qv::test::runFor(100ms);
  EXPECT_EQ(phoneSeen.texts.size(), 1u);

  // Closing twice must report the closed state once, which the count below checks.
  phone->close();
  phone->close();
  EXPECT_FALSE(phone->sendText("x"));
  ASSERT_TRUE(runUntil([&] { return hostSeen[0].ended(); }));
  EXPECT_EQ(hostSeen[0].states.back(), CompanionLinkState::closed());
  EXPECT_EQ(std::count(phoneSeen.states.begin(), phoneSeen.states.end(), CompanionLinkState::closed()), 1);
  // The pairing code must not appear in any log line.
  for (const auto& line : logs) EXPECT_EQ(line.find("123456"), std::string::npos) << line;
}

// A goodbye sent just before the host's end closes and lets go of its channel still arrives: the
// channel is deleted at once, before the event loop has written anything.
TEST_F(LocalLink, LastWordsArriveWhenTheChannelGoesAtOnce) {
  auto phone = LocalCompanionChannel::connectTo("127.0.0.1", port, "123456");
  Seen phoneSeen;
  watch(*phone, phoneSeen);
  phone->start();
  ASSERT_TRUE(runUntil([&] { return phoneSeen.ready() && !hostSeen.empty() && hostSeen[0].ready(); }));
  const std::string goodbye = CompanionCodec::encode(HostMessage{HostMessage::Bye{"The presenter ended the session"}});
  EXPECT_TRUE(hostChannels[0]->sendText(goodbye));
  hostChannels[0]->close();
  hostChannels.clear();
  // Runs the pending deleteLater calls now instead of at the next return to the event loop, so the
  // channel is gone before its socket had a turn to write.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(runUntil([&] { return phoneSeen.ended(); }));
  EXPECT_EQ(phoneSeen.texts, std::vector<std::string>{goodbye});
  EXPECT_EQ(phoneSeen.states.back(), CompanionLinkState::closed());
}

// Both ends report the mismatch, yet the listener counts a single failure for the attempt.
TEST_F(LocalLink, WrongCodeFailsOnBothEndsAndIsCounted) {
  auto phone = LocalCompanionChannel::connectTo("127.0.0.1", port, "654321");
  Seen phoneSeen;
  watch(*phone, phoneSeen);
  phone->start();
  ASSERT_TRUE(runUntil([&] { return phoneSeen.ended() && !hostSeen.empty() && hostSeen[0].ended(); }));
  const auto mismatch = CompanionLinkState::failed(std::string(texts::codeMismatch));
  EXPECT_EQ(phoneSeen.states.back(), mismatch);
  EXPECT_EQ(hostSeen[0].states.back(), mismatch);
  EXPECT_EQ(pairingFailures, 1);
}

TEST_F(LocalLink, OneAddressGetsTenFailedPairings) {
  for (int i = 0; i < CompanionListener::maxFailuresPerAddress; ++i) {
    HandPhone wrong;
    // Each round is a new connection from the same address, since the failures are counted per
    // address.
    EXPECT_EQ(wrong.pair(port, "000000"), std::nullopt);
  }
  EXPECT_EQ(pairingFailures, CompanionListener::maxFailuresPerAddress);
  HandPhone right;
  EXPECT_EQ(right.pair(port, "123456"), std::nullopt);  // refused before any exchange
  EXPECT_TRUE(anyContains(logs, "refused after too many failed pairings"));
  // A restart of the listener (a new code) keeps the refusal.
  listener.stop();
  port = listener.start("654321", 0);
  // Without this the check below would find the refusal logged before the restart.
  logs.clear();
  HandPhone again;
  EXPECT_EQ(again.pair(port, "654321"), std::nullopt);
  EXPECT_TRUE(anyContains(logs, "refused after too many failed pairings"));
  // Refused connections are not counted as further failures.
  EXPECT_EQ(pairingFailures, CompanionListener::maxFailuresPerAddress);
}

TEST_F(LocalLink, NewLinksWaitWhilePairingIsPaused) {
  listener.pauseUntil(std::chrono::steady_clock::now() + 1h);
  HandPhone early;
  EXPECT_EQ(early.pair(port, "123456"), std::nullopt);
  EXPECT_TRUE(anyContains(logs, "refused, pairing paused after failed pairings"));
  // A pause ending now is over by the time the next phone connects, which lifts it.
  listener.pauseUntil(std::chrono::steady_clock::now());
  HandPhone later;
  EXPECT_NE(later.pair(port, "123456"), std::nullopt);
  EXPECT_EQ(pairingFailures, 0);
}

TEST_F(LocalLink, FramesAreReadByTheirHeaders) {
  HandPhone phone;
  const auto psk = phone.pair(port, "123456");
  ASSERT_TRUE(psk);
  ASSERT_TRUE(phone.startTls(*psk));
  ASSERT_TRUE(runUntil([&] { return !hostSeen.empty() && hostSeen[0].ready(); }));
  // Written in one piece, so the host has to split frames that arrive together. Kinds 1 and 2 are
  // text and binary, both allowed to be empty; kind 7 is unknown and must be skipped without
  // losing the frames behind it.
  std::string burst = CompanionChannel::frame(1, "") + CompanionChannel::frame(2, "") + CompanionChannel::frame(7, "") +
                      CompanionChannel::frame(1, "a") + CompanionChannel::frame(1, "b");
  phone.socket.write(q(burst));
  // Frames are handled in order, so once the third text is in, the empty binary and the unknown
  // frame before it have been dealt with.
  ASSERT_TRUE(runUntil([&] { return hostSeen[0].texts.size() == 3; }));
  EXPECT_EQ(hostSeen[0].texts, (std::vector<std::string>{"", "a", "b"}));
  EXPECT_EQ(hostSeen[0].binaries, (std::vector<std::string>{""}));

  const std::string largest(CompanionChannel::maxFramePayload, 'x');
  phone.socket.write(q(CompanionChannel::frame(2, largest)));
  ASSERT_TRUE(runUntil([&] { return hostSeen[0].binaries.size() == 2; }));
  EXPECT_EQ(hostSeen[0].binaries[1].size(), largest.size());

  // Just the header is sent: the host must fail on the announced length without waiting for the
  // payload.
  phone.socket.write(q(std::string("\x02\x00\x80\x00\x01", 5)));  // 8,388,609 bytes announced
  ASSERT_TRUE(runUntil([&] { return hostSeen[0].ended(); }));
  EXPECT_EQ(hostSeen[0].states.back(), CompanionLinkState::failed("Frame too large"));
}

TEST_F(LocalLink, StreamEndingInsideAPayloadCloses) {
  HandPhone phone;
  const auto psk = phone.pair(port, "123456");
  ASSERT_TRUE(psk && phone.startTls(*psk));
  ASSERT_TRUE(runUntil([&] { return !hostSeen.empty() && hostSeen[0].ready(); }));
  // The second header announces 16 bytes and four follow, which makes nine with the header. The
  // wait for the first text shows that the host has read the stream before it ends; the cut-off
  // frame is dropped and the link counts as closed, not failed.
  phone.socket.write(q(CompanionChannel::frame(1, "complete") + std::string("\x01\x00\x00\x00\x10half", 9)));
  phone.socket.flush();
  ASSERT_TRUE(runUntil([&] { return hostSeen[0].texts.size() == 1; }));
  phone.socket.disconnectFromHost();
  ASSERT_TRUE(runUntil([&] { return hostSeen[0].ended(); }));
  EXPECT_EQ(hostSeen[0].states.back(), CompanionLinkState::closed());
}

TEST_F(LocalLink, WatchdogsEndStuckHandshakes) {
  // This computer's end: a peer that connects and says nothing.
  hostTimeout = 300ms;
  // The shorter timeout is already set here, as the host's channel picks it up on being accepted.
  QTcpSocket silent;
  silent.connectToHost("127.0.0.1", port);
  ASSERT_TRUE(runUntil([&] { return !hostSeen.empty() && hostSeen[0].ended(); }));
  EXPECT_EQ(hostSeen[0].states.back(), CompanionLinkState::failed(std::string(texts::handshakeTimedOut)));
  EXPECT_TRUE(anyContains(logs, "no handshake after"));

  // The phone's end: a server that accepts and never answers.
  QTcpServer mute;
  // Listening is enough: the system completes the phone's connection, and nobody ever reads or
  // answers it.
  ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
  auto phone = LocalCompanionChannel::connectTo("127.0.0.1", mute.serverPort(), "123456");
  phone->handshakeTimeout = 300ms;
  EXPECT_EQ(endOf(*phone), CompanionLinkState::failed(std::string(texts::handshakeTimedOut)));
}

TEST(LocalLinkAlone, RefusedAndBusyPorts) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  // One port serves both checks: while the probe holds it the listener cannot bind and throws, and
  // once the probe closes, a phone connecting to it is refused.
  const std::uint16_t closedPort = probe.serverPort();
  CompanionListener busy;
  EXPECT_THROW(busy.start("123456", closedPort), Err);
  probe.close();
  auto phone = LocalCompanionChannel::connectTo("127.0.0.1", closedPort, "123456");
  EXPECT_EQ(endOf(*phone), CompanionLinkState::failed(std::string(texts::refused)));
}

// The TLS of the link is standard: OpenSSL's own client, handed the key the exchange gave, reads
// the one cipher suite. A small relay in the test runs the exchange for it.
TEST_F(LocalLink, OpenSslClientSpeaksTheLinksTls) {
  if (QStandardPaths::findExecutable("openssl").isEmpty()) GTEST_SKIP() << "openssl is not installed";
  QTcpServer front;
  ASSERT_TRUE(front.listen(QHostAddress::LocalHost, 0));
  HandPhone upstream;
  // The relay does the pairing itself but never starts TLS on this socket, so what follows passes
  // through as raw bytes between openssl and the host.
  const auto psk = upstream.pair(port, "123456");
  ASSERT_TRUE(psk);
  QTcpSocket* client = nullptr;
  QObject::connect(&front, &QTcpServer::newConnection, &front, [&] {
    client = front.nextPendingConnection();
    // Copies both ways unchanged. The host speaks second in TLS, so nothing is due from it before
    // openssl has connected and sent its first bytes.
    QObject::connect(client, &QTcpSocket::readyRead, client, [&] { upstream.socket.write(client->readAll()); });
    QObject::connect(&upstream.socket, &QTcpSocket::readyRead, client, [&] { client->write(upstream.socket.readAll()); });
  });
  QProcess s;
  // openssl connects to the relay's port, not the host's, and takes the key as hex digits.
  s.start("openssl", {"s_client", "-connect", QString("127.0.0.1:%1").arg(front.serverPort()), "-tls1_2", "-psk",
                      QString::fromStdString(crypto::toHex(*psk)), "-psk_identity",
                      QString::fromUtf8(q(constants::pskLabel)), "-cipher", "PSK-AES128-GCM-SHA256"});
  ASSERT_TRUE(s.waitForStarted(10'000));
  ASSERT_TRUE(runUntil([&] { return !hostSeen.empty() && hostSeen[0].ready(); }));
  // s_client quits at the end of its input, so closing it ends the process and completes the
  // output read below.
  s.closeWriteChannel();
  ASSERT_TRUE(runUntil([&] { return s.state() == QProcess::NotRunning; }, 30s));
  const QString out = QString::fromUtf8(s.readAllStandardOutput());
  EXPECT_TRUE(out.contains("Cipher is PSK-AES128-GCM-SHA256")) << out.toStdString();
}

}  // namespace
}  // namespace qv::companion
