// The relay server over real loopback sockets: HTTP edge cases, limits, pipelining, the
// WebSocket layer, closing, idle handling, the backlog cut-off and the start/stop facade.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "RelayServerFixture.h"
#include "RelayTestPeers.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "Shared/Relay/ERUtf8.h"

using namespace qv::relay;
using namespace qv::relay::test;
using namespace std::chrono_literals;

namespace {

// Up to the first line break; a response without one comes back whole, so a failed comparison
// shows what was received.
std::string statusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }
// Needs a response that holds the blank line. The 4 steps over its four bytes, so a response with
// no body gives an empty string.
std::string bodyOf(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

// Every test begins with a running relay on a system-chosen port. A test that wants other options
// calls startRelay again, which replaces `relay`, `recorder` and `port`, so event counts start
// from zero. The log lines are kept across such restarts, which is why tests that restart look at
// the last line and not at the first.
class RelayServerTest : public RelayServerFixture {
 protected:
  void SetUp() override { startRelay({}); }

  // Sockets spread over several threads by default, however small the machine.
  void startRelay(EmbeddedRelay::Options options, std::size_t ioThreads = 4) {
    ERTuning tuning;
    // Short, so tests that wait for a silent peer to be cut off end quickly, yet long enough to be
    // measured: one test checks that at least 100 ms pass before the cut.
    tuning.closeGrace = 150ms;
    tuning.ioThreads = ioThreads;
    startRelayWith(options, tuning);
  }

  // Moves only the relay's idle clock. The idle check itself still runs every 10 real milliseconds
  // and reads this clock, so a test must wait for the effect after advancing.
  void advance(std::uint64_t seconds) { *clock_ += seconds * kSecond; }

  // n WebSocket clients, each welcomed and known to the engine.
  std::vector<std::unique_ptr<WsClient>> openSockets(int n) {
    std::vector<std::unique_ptr<WsClient>> sockets;
    for (int i = 0; i < n; ++i) {
      sockets.push_back(std::make_unique<WsClient>(port));
      EXPECT_EQ(sockets.back()->readFrame()->payload, "welcome");
    }
    // Compares with all opens recorded so far, so it holds only where this relay has had no
    // earlier sockets. The checks here don't end the test, as the function returns a value;
    // callers that depend on every socket look at HasFailure() afterwards.
    EXPECT_TRUE(waitFor([&] { return recorder->count("open ") == static_cast<std::size_t>(n); }));
    return sockets;
  }
};

}  // namespace

// --- the facade ---

TEST_F(RelayServerTest, StartsOnASystemPortAndLogsTheStartLine) {
  EXPECT_GT(port, 0);
  const auto lines = logLines();
  // Exactly one line: starting logs nothing besides the start line. Without a static directory
  // that line shows "-".
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "quorvella relay (asio) on http://127.0.0.1:" + std::to_string(port) + "  static=-");
  EXPECT_TRUE(relay->server()->listening());
  EXPECT_EQ(relay->server()->boundPort(), port);
  EXPECT_EQ(EmbeddedRelay::startLine({8787, true, "/srv/www", std::nullopt, std::nullopt}, 8787),
            "quorvella relay (asio) on http://0.0.0.0:8787  static=/srv/www");
}

TEST_F(RelayServerTest, ListensOnEveryInterfaceWhenAsked) {
  relay->stop();
  startRelay({0, true, "/srv/www/", std::nullopt, std::nullopt});
  EXPECT_EQ(logLines().back(), "quorvella relay (asio) on http://0.0.0.0:" + std::to_string(port) + "  static=/srv/www/");
  RawClient v4(port);
  v4.send("GET /v4 HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(bodyOf(v4.readResponse()), "path=/v4 query= body=");
  // Over ::1 as well, where the machine has IPv6 loopback.
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in6 probe{};
  probe.sin6_family = AF_INET6;
  probe.sin6_addr = in6addr_loopback;
  // Binding to ::1 with port 0 succeeds only where the machine has that address, so a machine
  // without IPv6 skips the check instead of failing it. The copy then takes the relay's port as
  // its target.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&probe), sizeof probe) == 0) {
    sockaddr_in6 addr = probe;
    addr.sin6_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ::close(fd);
}

TEST_F(RelayServerTest, KeepsTheRoomCountAndForwardsEngineLogLines) {
  WsClient ws(port);
  ws.readFrame();
  ws.sendFrame(1, "rooms:3");
  // Reading the answer first puts the checks below after the engine's handling of the message;
  // without it they could run before the count and the log line are there.
  EXPECT_EQ(ws.readFrame()->payload, "ok");
  EXPECT_EQ(relay->roomCount(), 3);
  EXPECT_EQ(logLines().back(), "rooms now 3");
  relay->stop();
  EXPECT_EQ(relay->roomCount(), 0);
}

TEST_F(RelayServerTest, ATakenPortFailsWithItsTextAndPortZeroSucceeds) {
  // A recorder of its own keeps the second relay's events out of the fixture's.
  auto recorder2 = std::make_shared<Recorder>();
  EmbeddedRelay second({port, false, std::nullopt, std::nullopt, std::nullopt}, ScriptedEngine::factory(recorder2));
  try {
    // The failure arrives through the future, so get() is what throws it here. The fixture's relay
    // still holds the port.
    second.start().get();
    FAIL() << "second listener on a taken port";
  } catch (const EmbeddedRelay::StartError& e) {
    EXPECT_EQ(e.kind(), EmbeddedRelay::StartError::Kind::listener);
    EXPECT_STREQ(e.what(), "Relay could not listen: the port is already in use");
  }
  EXPECT_EQ(second.server(), nullptr);  // a failed start leaves no server, so it may start again
  EmbeddedRelay retry({0, false, std::nullopt, std::nullopt, std::nullopt}, ScriptedEngine::factory(recorder2));
  EXPECT_GT(retry.start().get(), 0);
}

TEST_F(RelayServerTest, AChildProcessInheritsNeitherThePortNorItsClients) {
  RawClient client(port);
  client.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  // A full answer proves the relay has accepted this client, so its descriptor exists when the
  // fork copies the descriptor table.
  ASSERT_FALSE(client.readResponse().empty());
  // A long-lived child started while the relay serves, as a translation pipeline is.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // After a fork in a process with several threads the child may only make async-signal-safe
  // calls, so it goes straight to exec, and leaves by _exit if that fails.
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Descriptors marked close-on-exec leave the child when it runs its program.
  EXPECT_TRUE(waitFor([&] {
    // Until exec the child still carries this process's name and holds copies of its sockets.
    // Stopping the relay before the name turns to "sleep" would test those copies and not the
    // close-on-exec flag.
    std::string comm;
    std::getline(std::ifstream("/proc/" + std::to_string(child) + "/comm"), comm);
    return comm == "sleep";
  }));
  // Copied because the restart below overwrites `port`.
  const std::uint16_t taken = port;
  relay->stop();
  // The port refuses at once instead of hanging in the child's backlog...
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(taken);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ::close(fd);
  // The accepted client was closed too, not kept open by the child.
  EXPECT_TRUE(client.closedByPeer());
  // ...and the next start gets the same port.
  startRelay({taken, false, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(port, taken);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(RelayServerTest, ASecondStartIsRefusedAndTheFirstKeepsServing) {
  try {
    // The try block covers both start() and get(), so the test doesn't depend on which of them
    // throws.
    relay->start().get();
    FAIL() << "second start";
  } catch (const EmbeddedRelay::StartError& e) {
    EXPECT_STREQ(e.what(), "Relay is already running");
  }
  RawClient c(port);
  c.send("GET /still HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(statusLine(c.readResponse()), "HTTP/1.1 200 OK");
}

TEST_F(RelayServerTest, StopIsHarmlessTwiceAndOnANeverStartedRelay) {
  // Shares the fixture's recorder on purpose: the single reset counted below shows that neither
  // stopping this relay nor the second stop of the running one resets an engine again.
  EmbeddedRelay never({0, false, std::nullopt, std::nullopt, std::nullopt}, ScriptedEngine::factory(recorder));
  never.stop();
  relay->stop();
  relay->stop();
  EXPECT_EQ(relay->roomCount(), 0);
  EXPECT_EQ(recorder->snapshot().resets, 1);
  EXPECT_THROW(RawClient c(port), std::runtime_error);  // nothing listens any more
}

TEST_F(RelayServerTest, StopReportsEveryOpenSocketClosedOnceAndIdsIncrease) {
  WsClient a(port), b(port);
  // A plain HTTP connection is closed by the stop as well but gives the engine no event, so the
  // list below holds only the two WebSockets.
  RawClient http(port);
  ASSERT_TRUE(waitFor([&] { return recorder->count("open ") == 2; }));
  relay->stop();
  auto events = recorder->snapshot().events;
  // The first two entries are the opens, whose order does matter, so only what follows them is
  // sorted.
  std::sort(events.begin() + 2, events.end());  // the table is closed in no particular order
  EXPECT_EQ(events, (std::vector<std::string>{"open 1", "open 2", "close 1", "close 2"}));
  EXPECT_TRUE(a.raw.closedByPeer());
  EXPECT_TRUE(http.closedByPeer());
}

TEST_F(RelayServerTest, EndingTheRoomsClosesEverySocketWithTheEndedCodeAndWaitsForTheAnswers) {
  auto sockets = openSockets(2);
  std::promise<void> ended;
  std::future<void> told = ended.get_future();
  relay->endRooms(5s, [&ended] { ended.set_value(); });
  for (auto& ws : sockets) {
    auto close = ws->readFrame();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->opcode, 8);
    // The two bytes are the close code, high byte first: 0x0FAA is 15 * 256 + 170 = 4010. The
    // reason follows them.
    EXPECT_EQ(close->payload, std::string("\x0F\xAA") + "ended");
  }
  // One phone answers; the other never does and is cut off after the close grace.
  sockets[0]->sendFrame(8, "\x0F\xAA");
  // 4 s is less than the 5 s given to endRooms, so a ready future means the answer and the 150 ms
  // grace ended the wait, not that limit.
  EXPECT_EQ(told.wait_for(4s), std::future_status::ready);
  EXPECT_EQ(relay->server()->connectionCount(), 0u);
  EXPECT_EQ(recorder->count("close "), 2u);

  // Without a running relay the answer comes at once.
  relay->stop();
  bool called = false;
  // Checked straight after the call with no waiting, so the callback has to run inside endRooms
  // itself.
  relay->endRooms(5s, [&called] { called = true; });
  EXPECT_TRUE(called);
}

TEST_F(RelayServerTest, SweepsRoomsOnItsTimer) {
  relay->stop();
  ERTuning tuning;
  // Built directly because the default tuning has no such short interval. Waiting for two sweeps
  // shows that the timer arms itself again after the first. Assigning to `relay` leaves the
  // stopping to TearDown.
  tuning.sweepEvery = 20ms;
  relay = std::make_unique<EmbeddedRelay>(EmbeddedRelay::Options{}, ScriptedEngine::factory(recorder), tuning);
  relay->start().get();
  EXPECT_TRUE(waitFor([&] { return recorder->snapshot().sweeps >= 2; }));
}

// --- HTTP ---

TEST_F(RelayServerTest, AnswersPipelinedRequestsInOrder) {
  RawClient c(port);
  // Both requests go out in one write. The first ends at its blank line, and the extra line break
  // after it has to be skipped before the second request line is parsed.
  c.send("GET /one HTTP/1.1\r\nHost: h\r\n\r\n\r\nGET /two?x=1 HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(bodyOf(c.readResponse()), "path=/one query= body=");
  EXPECT_EQ(bodyOf(c.readResponse()), "path=/two query=x=1 body=");
}

TEST_F(RelayServerTest, RefusesBadRequestsAndCloses) {
  struct Row {
    std::string request;
    std::string status;
  };
  // The last three rows are refused before any body is read. 1048577 is one more than 1 MiB and is
  // judged by the header alone, as no such body follows; the last row's path by itself passes 32
  // KiB, with no line break up to that point.
  const std::vector<Row> rows = {
      {"GET /a\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /a HTTP/2\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /a HTTP/1.1\r\nHost : evil\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /a HTTP/1.1\r\nHost: h\r\nbroken\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
      {"POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 1048577\r\n\r\n", "HTTP/1.1 413 Payload Too Large"},
      {"GET /" + std::string(32769, 'a'), "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    RawClient c(port);
    // A valid request follows each bad one. Were the parser to pick up again after the failure,
    // its answer would name "/after".
    c.send(row.request + "GET /after HTTP/1.1\r\nHost: h\r\n\r\n");
    const std::string all = c.readAll();
    EXPECT_EQ(statusLine(all), row.status);
    EXPECT_NE(all.find("Content-Type: text/plain;charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(all.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(all.find("/after"), std::string::npos);  // input after a failure is discarded
    // "HTTP/1.1 400 " is 13 characters, so the rest, "Bad Request", is the expected body.
    EXPECT_EQ(bodyOf(all), row.status.substr(13));
  }
}

TEST_F(RelayServerTest, KeepsAliveByVersionAndConnectionHeader) {
  {
    RawClient c(port);
    c.send("GET /a HTTP/1.0\r\n\r\n");
    const std::string all = c.readAll();  // ends: the connection closes after the answer
    EXPECT_NE(all.find("Connection: close\r\n"), std::string::npos);
  }
  {
    RawClient c(port);
    c.send("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    // Version 1.0 closes by default and the request's header overrides that. The second request on
    // the same connection then shows that it really stayed open.
    EXPECT_EQ(c.readResponse().find("Connection:"), std::string::npos);
    c.send("GET /b HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(bodyOf(c.readResponse()), "path=/b query= body=");
  }
}

TEST_F(RelayServerTest, AnswersHeadWithoutTheBody) {
  RawClient c(port, 300);
  c.send("HEAD /h HTTP/1.1\r\nHost: h\r\n\r\nGET /g HTTP/1.1\r\nHost: h\r\n\r\n");
  const std::string all = c.readAll();  // stays open: read what arrives within the time-out
  // Starting at 5 skips the status line at position 0 and finds the second answer's.
  const std::size_t second = all.find("HTTP/1.1 200", 5);
  ASSERT_NE(second, std::string::npos);
  const std::string head = all.substr(0, second);
  // 20 is the length of "path=/h query= body=", the body a GET would have got. The length is
  // announced, yet the answer must end at its blank line with the next answer directly behind it.
  EXPECT_NE(head.find("Content-Length: 20\r\n"), std::string::npos);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  EXPECT_EQ(bodyOf(all.substr(second)), "path=/g query= body=");
}

TEST_F(RelayServerTest, HandsOverABodyThatArrivesInPiecesOnce) {
  RawClient c(port);
  c.send("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 6\r\n\r\nab");
  // The pauses make it likely that each piece is read separately: the head with 2 of the 6 bytes,
  // then 2 and 2. The expected answer is the same if they happen to merge.
  std::this_thread::sleep_for(20ms);
  c.send("cd");
  std::this_thread::sleep_for(20ms);
  c.send("ef");
  EXPECT_EQ(bodyOf(c.readResponse()), "path=/p query= body=abcdef");
}

TEST_F(RelayServerTest, AnswersARequestThatArrivesWithTheEndOfStream) {
  RawClient c(port);
  c.send("GET /last HTTP/1.1\r\nHost: h\r\n\r\n");
  // Closes only the sending half. The relay sees the end of the stream but must still write its
  // answer to the half that is open.
  c.shutdownWrite();
  const std::string all = c.readAll();
  EXPECT_EQ(bodyOf(all), "path=/last query= body=");
}

TEST_F(RelayServerTest, RefusesBadUpgradesWith400) {
  const std::vector<std::string> heads = {
      "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\nSec-WebSocket-Version: 8\r\n",
      "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nSec-WebSocket-Key:\r\nSec-WebSocket-Version: 13\r\n",
      "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n",
      "POST /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\nSec-WebSocket-Version: 13\r\n",
      "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: h2c\r\nSec-WebSocket-Key: k\r\nSec-WebSocket-Version: 13\r\n",
  };
  for (const auto& head : heads) {
    SCOPED_TRACE(head);
    RawClient c(port);
    c.send(head + "\r\n");
    // Reads a single response, not to the end of the stream, because the connection stays open
    // after a failed upgrade.
    const std::string r = c.readResponse();
    EXPECT_EQ(statusLine(r), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(bodyOf(r), "upgrade failed");
    EXPECT_EQ(r.find("Connection: close"), std::string::npos);  // keep-alive decides, as for any answer
    // Only a client of another version is told which one the relay speaks.
    EXPECT_EQ(r.find("\r\nSec-WebSocket-Version: 13\r\n") != std::string::npos,
              head.find("Version: 8") != std::string::npos);
  }
  EXPECT_EQ(recorder->count("open "), 0u);
}

TEST_F(RelayServerTest, AcceptsAnUpgradeWithTheRfcAcceptKeyAndReadsFramesThatFollowAtOnce) {
  RawClient c(port);
  // The Upgrade header is a list and its tokens compare without regard to case, so "WebSocket"
  // after "Foo" counts. The frame travels in the same write as the request, so bytes left over
  // after the head must go to the frame reader and not be dropped.
  c.send("GET /ws?room=r HTTP/1.1\r\nHost: h\r\nUpgrade: Foo, WebSocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n" +
         encodeClientFrame(0x81, "right behind"));
  const std::string head = c.readResponse();
  EXPECT_EQ(head,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
  // A short frame from the server has a two-byte header and no mask: 2 + 7 bytes for "welcome", 2
  // + 12 for the echo.
  const std::string welcome = c.readExactly(9), echo = c.readExactly(14);
  EXPECT_EQ(welcome.substr(2), "welcome");
  EXPECT_EQ(echo.substr(2), "right behind");
}

// --- WebSocket frames ---

TEST_F(RelayServerTest, AssemblesFragmentsAndAnswersPingsBetweenThem) {
  WsClient ws(port);
  EXPECT_EQ(ws.readFrame()->payload, "welcome");
  ws.sendFrame(1, "one ", false);
  ws.sendFrame(9, "mid");
  ws.sendFrame(0, "two ", false);
  ws.sendFrame(0, "three", true);
  // The pong comes first although two more fragments were sent after the ping: a control frame is
  // answered on its own, while the text waits for the fragment with the final bit.
  auto pong = ws.readFrame();
  EXPECT_EQ(pong->opcode, 10);
  EXPECT_EQ(pong->payload, "mid");
  auto echo = ws.readFrame();
  EXPECT_EQ(echo->opcode, 1);
  EXPECT_EQ(echo->payload, "one two three");
  EXPECT_EQ(recorder->count("msg "), 1u);
}

// What the relay writes on its own (a pong, the answer to a close, a protocol error's close) comes
// after the engine's answers to the messages before it, though they take another thread.
TEST_F(RelayServerTest, PongsAndClosesFollowTheAnswersToTheMessagesBeforeThem) {
  // Joins the frames into one block so the relay can read them together, which is when its own
  // replies could overtake the engine's. The first byte of each holds the final bit and the
  // opcode: 0x81 is a whole text, 0x89 a ping, 0x88 a close.
  const auto frames = [](const std::vector<std::pair<std::uint8_t, std::string>>& list) {
    std::string bytes;
    for (const auto& [first, payload] : list) bytes += encodeClientFrame(first, payload);
    return bytes;
  };
  const std::string close1000("\x03\xe8", 2);
  struct Row {
    std::string name;
    std::string bytes;
    std::vector<std::string> expected;  // opcode:payload
  };
  const std::vector<Row> rows = {
      {"ping between messages", frames({{0x81, "a"}, {0x81, "b"}, {0x89, "p"}, {0x81, "c"}, {0x88, close1000}}),
       {"1:a", "1:b", "10:p", "1:c", "8:" + close1000}},
      {"ping before any message", frames({{0x89, "first"}, {0x81, "x"}}), {"10:first", "1:x"}},
      {"protocol error", frames({{0x81, "before"}, {0x83, ""}}), {"1:before", "8:" + std::string("\x03\xea", 2)}},
  };
  for (const auto& row : rows) {
    WsClient ws(port);
    EXPECT_EQ(ws.readFrame()->payload, "welcome");
    ws.sendRaw(row.bytes);
    std::vector<std::string> got;
    // Stops at the first missing frame, so a lost answer shows up as a shorter list in the
    // comparison.
    while (got.size() < row.expected.size()) {
      auto f = ws.readFrame();
      if (!f) break;
      got.push_back(std::to_string(f->opcode) + ":" + f->payload);
    }
    EXPECT_EQ(got, row.expected) << row.name;
  }
}

// Every socket, whichever thread it lives on, gets every broadcast once, each sender's in order.
TEST_F(RelayServerTest, BroadcastsReachEverySocketOnEveryThreadOnceAndInOrder) {
  constexpr int kSockets = 12, kEach = 60;
  auto sockets = openSockets(kSockets);
  ASSERT_FALSE(HasFailure());
  // Two senders broadcast at the same time. Their messages may interleave in any way, and a
  // different way for each receiver, so only the order within each sender is checked.
  std::string burstA, burstB;
  for (int i = 0; i < kEach; ++i) {
    burstA += encodeClientFrame(0x81, "all:a" + std::to_string(i));
    burstB += encodeClientFrame(0x81, "all:b" + std::to_string(i));
  }
  sockets[0]->sendRaw(burstA);
  sockets[5]->sendRaw(burstB);
  for (int s = 0; s < kSockets; ++s) {
    int nextA = 0, nextB = 0;
    while (nextA + nextB < 2 * kEach) {
      auto f = sockets[static_cast<std::size_t>(s)]->readFrame();
      ASSERT_TRUE(f) << "socket " << s;
      ASSERT_EQ(f->opcode, 1);
      const std::string expectA = "all:a" + std::to_string(nextA), expectB = "all:b" + std::to_string(nextB);
      // Each sender has just one acceptable next message. With 3 of a's and 7 of b's seen, only
      // "all:a3" or "all:b7" passes, so a repeated, skipped or swapped broadcast fails at once.
      // Senders receive their own broadcasts too.
      if (nextA < kEach && f->payload == expectA) ++nextA;
      else if (nextB < kEach && f->payload == expectB) ++nextB;
      else FAIL() << "socket " << s << " got " << f->payload << " expecting " << expectA << " or " << expectB;
    }
  }
}

TEST_F(RelayServerTest, BroadcastsToASocketThatStopsReadingForAWhileArriveWholeAndInOrder) {
  // More than the kernel's buffers hold for the sleeping socket: its writes, made in one batch
  // with the others', end part-way through a frame and go on later.
  constexpr int kSockets = 6, kEach = 150;
  auto sockets = openSockets(kSockets);
  ASSERT_FALSE(HasFailure());
  // About 60 kB each, so 150 of them come to some 9 MB per socket. The letter changes with i, so a
  // piece of one frame inside another would be noticed.
  const auto payload = [](int i) { return "all:" + std::to_string(i) + ":" + std::string(60000, char('a' + i % 26)); };
  // Sends from a thread of its own while this one reads. If one thread did both, the sending could
  // block on full buffers that nobody empties.
  std::thread sender([&] {
    for (int i = 0; i < kEach; ++i) sockets[1]->sendFrame(1, payload(i));
  });
  // Starts at 1: socket 0 is left unread until all the others have everything, which also shows
  // that a slow receiver doesn't hold up the rest.
  for (int s = 1; s < kSockets; ++s)
    for (int i = 0; i < kEach; ++i) {
      auto f = sockets[static_cast<std::size_t>(s)]->readFrame();
      ASSERT_TRUE(f) << "socket " << s;
      ASSERT_EQ(f->payload, payload(i)) << "socket " << s;
    }
  sender.join();
  for (int i = 0; i < kEach; ++i) {
    auto f = sockets[0]->readFrame();
    ASSERT_TRUE(f) << "frame " << i;
    ASSERT_EQ(f->payload, payload(i));
  }
}

TEST_F(RelayServerTest, ClosesOnProtocolErrorsWithTheirCodes) {
  struct Row {
    std::string name;
    std::vector<std::string> frames;
    std::uint16_t code;
  };
  // In the first byte 0x80 is the final bit, 0x70 the reserved bits and the low four the opcode.
  // So 0xA1 is a text with a reserved bit set, 0x09 a ping without the final bit, and 0x80 a
  // continuation of nothing. In the last row the first fragment is exactly at the limit and one
  // further byte passes it.
  const std::vector<Row> rows = {
      {"unmasked", {encodeClientFrame(0x81, "x", false)}, 1002},
      {"reserved bit", {encodeClientFrame(0xA1, "x")}, 1002},
      {"reserved opcode", {encodeClientFrame(0x83, "x")}, 1002},
      {"control opcode 11", {encodeClientFrame(0x8B, "x")}, 1002},
      {"long ping", {encodeClientFrame(0x89, std::string(126, 'p'))}, 1002},
      {"fragmented ping", {encodeClientFrame(0x09, "p")}, 1002},
      {"continuation alone", {encodeClientFrame(0x80, "x")}, 1002},
      {"text inside fragments", {encodeClientFrame(0x01, "a"), encodeClientFrame(0x81, "b")}, 1002},
      {"bad utf-8", {encodeClientFrame(0x81, "a\xC0\xAF")}, 1007},
      {"too large", {encodeClientFrame(0x81, std::string(1048577, 'x'))}, 1009},
      {"too large in fragments",
       {encodeClientFrame(0x01, std::string(1048576, 'x')), encodeClientFrame(0x80, "y")},
       1009},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WsClient ws(port);
    ASSERT_EQ(ws.readFrame()->payload, "welcome");
    for (const auto& f : row.frames) ws.sendRaw(f);
    auto close = ws.readFrame();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->opcode, 8);
    // Just the code, with no reason text. It is sent high byte first: 0x03 0xEA gives 3 * 256 +
    // 234 = 1002.
    ASSERT_EQ(close->payload.size(), 2u);
    EXPECT_EQ((static_cast<unsigned char>(close->payload[0]) << 8) | static_cast<unsigned char>(close->payload[1]),
              row.code);
    EXPECT_TRUE(ws.raw.closedByPeer());
  }
  EXPECT_TRUE(waitFor([&] { return recorder->count("close ") == rows.size(); }));
  // None of the bad messages reached the engine, not even the valid first fragments, while each
  // socket was reported closed exactly once.
  EXPECT_EQ(recorder->count("msg "), 0u);
}

TEST_F(RelayServerTest, DeliversAMessageOfExactlyTheLimit) {
  WsClient ws(port);
  ws.readFrame();
  // Two halves of 524288 bytes make 1048576, the largest size accepted; the limit applies to the
  // whole message and not to a fragment.
  ws.sendFrame(2, std::string(524288, 'a'), false);
  ws.sendFrame(0, std::string(524288, 'b'), true);
  auto echo = ws.readFrame();
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->payload.size(), 1048576u);
}

TEST_F(RelayServerTest, AnswersPingsOfUpTo125Bytes) {
  WsClient ws(port);
  ws.readFrame();
  // 125 bytes is the most a control frame may carry; the table of protocol errors has the ping of
  // 126.
  ws.sendFrame(9, std::string(125, 'p'));
  auto pong = ws.readFrame();
  EXPECT_EQ(pong->opcode, 10);
  EXPECT_EQ(pong->payload, std::string(125, 'p'));
}

TEST_F(RelayServerTest, EchoesThePeersCloseCodeWithoutItsReason) {
  struct Row {
    std::string payload, echoed;
  };
  // A code of 1000 with a reason comes back as the code alone, and a close without a code is
  // answered without one.
  const std::vector<Row> rows = {{std::string("\x03\xE8", 2) + "bye now", std::string("\x03\xE8", 2)},
                                 {"", ""},
                                 // A lone byte is no code: a protocol error.
                                 {"x", std::string("\x03\xEA", 2)}};
  for (const auto& row : rows) {
    WsClient ws(port);
    ws.readFrame();
    ws.sendFrame(8, row.payload);
    auto close = ws.readFrame();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->opcode, 8);
    EXPECT_EQ(close->payload, row.echoed);
    EXPECT_TRUE(ws.raw.closedByPeer());
  }
}

TEST_F(RelayServerTest, RepairsBinaryMessagesIntoText) {
  WsClient ws(port);
  ws.readFrame();
  ws.sendFrame(2, "a\xFFz");
  auto echo = ws.readFrame();
  EXPECT_EQ(echo->opcode, 1);
  // The stray byte becomes U+FFFD, three bytes in UTF-8. A text message with bad UTF-8 is closed
  // with 1007 instead; only binary input is repaired.
  EXPECT_EQ(echo->payload, "a\xEF\xBF\xBDz");
}

TEST_F(RelayServerTest, CompanionSocketsTakeBinaryAndIgnoreText) {
  WsClient ws(port, "/companion");
  ws.readFrame();
  ws.sendFrame(1, "ignored");
  // The length is given because the data begins with a zero byte, which would end a plain literal.
  ws.sendFrame(2, std::string("\x00\x01\x02", 3));
  // The first frame after the welcome answers the binary message, so the text before it got no
  // reply.
  auto echo = ws.readFrame();
  EXPECT_EQ(echo->opcode, 2);
  EXPECT_EQ(echo->payload, std::string("\x00\x01\x02", 3));
  EXPECT_EQ(recorder->count("msg "), 0u);
  EXPECT_EQ(recorder->count("bin "), 1u);
}

TEST_F(RelayServerTest, ServerCloseCutsTheReasonOnACharacterBoundary) {
  WsClient ws(port);
  ws.readFrame();
  std::string reason;
  for (int i = 0; i < 100; ++i) reason += "\xC3\xA9";  // 200 characters of two bytes
  ws.sendFrame(1, "close:4003:" + reason);
  auto close = ws.readFrame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->opcode, 8);
  EXPECT_LE(close->payload.size(), 125u);
  EXPECT_EQ(close->payload.substr(0, 2), "\x0F\xA3");
  EXPECT_TRUE(utf8::isValid(close->payload.substr(2)));
  // A close frame holds 125 bytes, 2 of them the code, which leaves 123. 61 characters take 122
  // and a 62nd would need 124, so the cut falls one byte short of the room there is.
  EXPECT_EQ(close->payload.size(), 2u + 122u);  // 61 whole characters
  // The engine is told at once, before the peer answers.
  EXPECT_TRUE(waitFor([&] { return recorder->count("close ") == 1; }));
  ws.sendFrame(8, "\x0F\xA3");
  EXPECT_TRUE(ws.raw.closedByPeer());
  // The close was reported when the relay began it; the end of the connection must not report it a
  // second time.
  EXPECT_EQ(recorder->count("close "), 1u);
}

TEST_F(RelayServerTest, APeerThatNeverAnswersACloseIsCutOffAfterTheGrace) {
  WsClient ws(port);
  ws.readFrame();
  ws.sendFrame(1, "bye");
  auto close = ws.readFrame();
  EXPECT_EQ(close->opcode, 8);
  EXPECT_EQ(close->payload, "\x03\xE8");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ws.readFrame());  // no second close frame and no text after it; then the cut
  // The grace is 150 ms of real time, not of the test's clock. Timing starts only after the close
  // frame has been read, when part of it has passed, hence the lower bound of 100 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_TRUE(waitFor([&] { return relay->server()->connectionCount() == 0; }));
  EXPECT_EQ(recorder->count("close "), 1u);
}

TEST_F(RelayServerTest, KeepsRunningWhenTheEngineThrows) {
  WsClient ws(port);
  ws.readFrame();
  ws.sendFrame(1, "throw");
  ws.sendFrame(1, "still here");
  // The failed message gets no answer, and the same socket goes on being served.
  EXPECT_EQ(ws.readFrame()->payload, "still here");
  EXPECT_EQ(logLines().back(), "relay engine error: engine failure");
}

TEST_F(RelayServerTest, TakesVotesFromABucketOfFourRefilledAtTwoPerSecond) {
  WsClient ws(port);
  ws.readFrame();
  ws.sendFrame(1, "votes");
  // The first four votes empty the bucket and the fifth is refused. At two per second a token
  // comes back every half second: the sixth vote spends one, and the seventh finds the bucket
  // empty again.
  EXPECT_EQ(ws.readFrame()->payload, "1111010");
}

// --- idle handling and the backlog ---

TEST_F(RelayServerTest, DropsASilentHttpConnectionAfterTenSeconds) {
  RawClient c(port, 200);
  // The connection must be known to the relay before the clock moves; one accepted afterwards
  // would start its silence at the later time and outlast the checks.
  ASSERT_TRUE(waitFor([&] { return relay->server()->connectionCount() == 1; }));
  advance(9);
  EXPECT_FALSE(c.closedByPeer());  // still open after 9 silent seconds
  advance(1);
  EXPECT_TRUE(c.closedByPeer());
}

TEST_F(RelayServerTest, ARequestWaitingForTheEngineIsNotSilenceWhichStartsAgainAtTheAnswer) {
  // One socket thread: a silent peer dropped by the idle check shows that a pass over every
  // socket has run.
  startRelay({}, 1);
  RawClient held(port);
  RawClient silent(port);
  ASSERT_TRUE(waitFor([&] { return relay->server()->connectionCount() == 2; }));
  // An answer far larger than the sockets' buffers is still being written while later passes run.
  held.send("GET /hold?size=16000000 HTTP/1.1\r\nHost: h\r\n\r\n");
  // The engine must hold the request before the clock moves, or the connection could be dropped as
  // a silent one.
  ASSERT_TRUE(waitFor([&] { return recorder->count("hold") == 1; }));
  advance(11);  // the request is 11 s old, the engine still on it
  ASSERT_TRUE(silent.closedByPeer());
  // By now the request is past the 10 s limit. If the silence still counted from its arrival, the
  // next pass would cut the connection part-way through the 16 MB, so the full body shows that it
  // started again at the answer.
  recorder->release();
  const std::string answer = held.readResponse();
  ASSERT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(bodyOf(answer).size(), 16000000u);
}

TEST_F(RelayServerTest, PingsASilentWebSocketOnceAndDropsItAfter120Seconds) {
  WsClient ws(port);
  ws.readFrame();
  // Past the 60 s at which a silent socket is pinged.
  advance(61);
  auto ping = ws.readFrame();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->opcode, 9);
  EXPECT_TRUE(ping->payload.empty());
  ws.sendFrame(10, "");  // any bytes reset the silence; the text after it shows both were read
  ws.sendFrame(1, "sync");
  // Waits until the relay has read both frames; advancing earlier would let them reset the silence
  // at the later time.
  ASSERT_EQ(ws.readFrame()->payload, "sync");
  advance(61);
  ping = ws.readFrame();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->opcode, 9);
  // 61 + 60 = 121 s since the last bytes, past the limit of 120. The next read must find the end
  // of the connection and not a second ping.
  advance(60);
  EXPECT_FALSE(ws.readFrame());
  EXPECT_TRUE(waitFor([&] { return recorder->count("close ") == 1; }));
}

TEST_F(RelayServerTest, CutsOffASocketThatStopsReading) {
  WsClient ws(port);
  ws.readFrame();
  // Has the engine send a large amount that the test never reads, so the data piles up in the
  // relay once the kernel's buffers are full.
  ws.sendFrame(1, "flood:80");
  EXPECT_TRUE(waitFor([&] { return recorder->count("close ") == 1; }));
  const auto lines = logLines();
  // The start line and one line for the cut-off: however much was still to be sent, the closing is
  // logged once.
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 can only match at the start, so this checks the beginning of the line.
  // The byte count after it varies from run to run and is left out; the last 14 characters are its
  // fixed ending.
  EXPECT_EQ(lines[1].rfind("closing a socket that stopped reading (", 0), 0u);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 14), " bytes queued)");
}
