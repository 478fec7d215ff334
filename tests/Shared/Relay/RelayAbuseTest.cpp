// The relay against clients that misbehave, over real loopback sockets: a ping flood from a
// socket that never reads, requests pipelined without reading the answers, heads dripped a byte
// at a time, descriptors running short, a burst of reset connections and queues over their
// budget. Memory stays bounded, the well-behaved client keeps being served, and the abuser gets
// the documented close.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "RelayServerFixture.h"
#include "RelayTestPeers.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "Shared/Relay/ERServer.h"

using namespace qv::relay;
using namespace qv::relay::test;
using namespace std::chrono_literals;

namespace {

// A client whose receive window is small, so that what it does not read stays on the relay.
void shrinkReceiveBuffer(RawClient& c) {
  int small = 4096;
  ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

std::uint16_t closeCodeOf(const WsFrame& f) {
  return f.payload.size() >= 2 ? static_cast<std::uint16_t>((static_cast<unsigned char>(f.payload[0]) << 8) |
                                                            static_cast<unsigned char>(f.payload[1]))
                               : 0;
}

// Reads frames until a close frame or the end; the close code, or 0.
std::uint16_t readUntilClose(WsClient& ws) {
  for (;;) {
    auto f = ws.readFrame();
    if (!f) return 0;
    if (f->opcode == 8) return closeCodeOf(*f);
  }
}

class RelayAbuseTest : public RelayServerFixture {
 protected:
  void start(ERTuning tuning = {}) {
    if (tuning.closeGrace == ERTuning{}.closeGrace) tuning.closeGrace = 150ms;
    startRelayWith({}, tuning);
  }

  void advance(double seconds) { *clock_ += static_cast<std::uint64_t>(seconds * kSecond); }

  // Runs fn on the relay queue and returns its result.
  template <class F>
  auto onRelay(F fn) {
    auto server = relay->server();
    std::promise<decltype(fn(*server))> done;
    server->queue().post([&] { done.set_value(fn(*server)); });
    return done.get_future().get();
  }
  std::int64_t queued() {
    return onRelay([](ERServer& s) { return s.queuedBytes(); });
  }
  // The newest connection's head wait, or 0.
  std::uint64_t newestHeadWaitingSince() {
    return onRelay([](ERServer& s) -> std::uint64_t {
      const ERConnection* newest = nullptr;
      for (const auto& [id, conn] : s.connections())
        if (!newest || id > newest->id()) newest = conn.get();
      return newest ? newest->headWaitingSince() : 0;
    });
  }
  // Sends a head's first bytes once the clock has moved on from the accept, and waits until the
  // relay has read them: the head's wait then starts at that moment of the test clock.
  void sendFirstBytes(RawClient& client, const std::string& bytes) {
    advance(0.05);
    const std::uint64_t at = clock_->load();
    client.send(bytes);
    ASSERT_TRUE(waitFor([&] { return newestHeadWaitingSince() == at; }));
  }

  std::size_t linesStartingWith(const std::string& prefix) {
    std::lock_guard g(logs_->lock);
    std::size_t n = 0;
    for (const auto& l : logs_->lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  // A well-behaved attendee gets a broadcast at once.
  static void expectServed(WsClient& good, WsClient& sender, const std::string& text) {
    sender.sendFrame(1, "all:" + text);
    for (;;) {
      auto f = good.readFrame();
      ASSERT_TRUE(f) << "the well-behaved socket was dropped";
      if (f->opcode == 1 && f->payload == "all:" + text) return;
    }
  }
};

}  // namespace

TEST_F(RelayAbuseTest, APingFloodFromASocketThatNeverReadsKeepsOnePongWaiting) {
  start();
  WsClient good(port);
  good.readFrame();
  WsClient flood(port);
  shrinkReceiveBuffer(flood.raw);
  flood.readFrame();
  // 200,000 empty pings, never reading a pong: without the latest-ping rule each would queue one.
  const std::string ping = encodeClientFrame(0x89, "");
  std::string burst;
  for (int i = 0; i < 10000; ++i) burst += ping;
  for (int round = 0; round < 20; ++round) {
    flood.sendRaw(burst);
    EXPECT_LT(queued(), 1 << 20) << "round " << round;
  }
  expectServed(good, good, "still here");
  // The flooder is still served too once it reads: pongs, the latest last.
  flood.sendFrame(9, "last");
  std::string lastPong;
  ASSERT_TRUE(waitFor([&] {
    auto f = flood.readFrame();
    if (f && f->opcode == 10) lastPong = f->payload;
    return lastPong == "last";
  }));
}

TEST_F(RelayAbuseTest, PipelinedRequestsThatAreNeverReadWaitForTheirAnswers) {
  start();
  RawClient pipeliner(port);
  // 64 KiB answers: far more than the kernel's buffers take while nobody reads.
  constexpr int kRequests = 600;
  std::string requests;
  for (int i = 0; i < kRequests; ++i)
    requests += "GET /r" + std::to_string(i) + "?size=65536 HTTP/1.1\r\nHost: h\r\n\r\n";
  std::thread sender([&] { pipeliner.send(requests); });
  // The relay stops reading them once a megabyte of answers waits, and serves everyone else.
  ASSERT_TRUE(waitFor([&] { return queued() > ERConnection::httpPipelineLimit; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_LT(queued(), ERConnection::httpPipelineLimit + (1 << 17));
  EXPECT_EQ(httpExchange(port, "GET /other HTTP/1.1\r\nHost: h\r\n\r\n").body, "path=/other query= body=");
  // Once the client reads, every answer comes, in order.
  for (int i = 0; i < kRequests; ++i) {
    const std::string r = pipeliner.readResponse();
    ASSERT_NE(r.find("path=/r" + std::to_string(i) + " "), std::string::npos) << i;
  }
  sender.join();
}

TEST_F(RelayAbuseTest, AHeadDrippedAByteAtATimeIsClosedAtItsDeadline) {
  start();
  RawClient slow(port);
  const std::string head = "GET /slow HTTP/1.1\r\nHost: h\r\nX-Drip: ";
  ASSERT_TRUE(waitFor([&] { return relay->server()->connectionCount() == 1; }));
  sendFirstBytes(slow, head.substr(0, 1));
  // Each second brings one byte, so the connection is never silent.
  for (int i = 1; i < 9; ++i) {
    advance(1.0);
    slow.send(std::string(1, head[static_cast<std::size_t>(i)]));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(relay->server()->connectionCount(), 1u);
  advance(2.5);  // past ten seconds from the first byte
  slow.send("x");
  EXPECT_TRUE(slow.closedByPeer());
  // A request that completes in time is answered, however its bytes come.
  RawClient ok(port);
  ok.send("GET /ok HTTP/1.1\r\n");
  advance(5);
  std::this_thread::sleep_for(30ms);
  ok.send("Host: h\r\n\r\n");
  EXPECT_NE(ok.readResponse().find("path=/ok"), std::string::npos);
}

TEST_F(RelayAbuseTest, AtTheConnectionCapTheLongestWaitingHeadsMakeRoom) {
  ERTuning tuning;
  tuning.connectionCap = 6;
  start(tuning);
  WsClient attendee(port);  // an open socket is never shed for a newcomer
  attendee.readFrame();
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 5; ++i) {
    slow.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(waitFor([&] { return relay->server()->connectionCount() == static_cast<std::size_t>(i + 2); }));
    sendFirstBytes(*slow.back(), "GET /slow" + std::to_string(i) + " HTTP/1.1\r\n");
  }
  // Every new phone gets in; each takes the place of the oldest head still incomplete.
  std::vector<std::unique_ptr<RawClient>> phones;  // they stay, with their connections kept alive
  for (int i = 0; i < 3; ++i) {
    phones.push_back(std::make_unique<RawClient>(port));
    phones.back()->send("GET /phone HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_NE(phones.back()->readResponse().find("path=/phone query= body="), std::string::npos) << i;
    EXPECT_TRUE(slow[static_cast<std::size_t>(i)]->closedByPeer()) << i;
  }
  slow[3]->send("Host: h\r\n\r\n");
  EXPECT_NE(slow[3]->readResponse().find("path=/slow3"), std::string::npos);
  expectServed(attendee, attendee, "kept");
}

TEST_F(RelayAbuseTest, RunningOutOfDescriptorsLogsOnceAndStillLetsAPhoneIn) {
  ERTuning tuning;
  tuning.connectionCap = 100;  // only the file limit counts here
  start(tuning);
  {
    // One answer first: the undefined-behaviour checker checks each dynamic type once, through a
    // pipe it could not open while descriptors are short.
    RawClient warm(port);
    warm.send("GET /warm HTTP/1.1\r\nHost: h\r\n\r\n");
    warm.readResponse();
  }
  ASSERT_TRUE(waitFor([&] { return relay->server()->connectionCount() == 0; }));
  // The process's limit is lowered below what it holds plus a few: accepting fails with EMFILE.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(std::make_unique<RawClient>(port, 300));
    slow.back()->send("GET /slow HTTP/1.1\r\n");
    advance(0.1);
  }
  ASSERT_TRUE(waitFor([&] { return relay->server()->connectionCount() == 6; }));
  std::this_thread::sleep_for(50ms);
  advance(1);  // the phone comes well after the slow heads began
  int highest = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
  // Free numbers below the highest are taken, so that only the limit decides.
  std::vector<int> fillers;
  for (int fd = 0; fd < highest; ++fd)
    if (::fcntl(fd, F_GETFD) < 0) fillers.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(highest + 2);  // room for the client's socket, none for the relay's
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string body;
  {
    RawClient phone(port);
    phone.send("GET /phone HTTP/1.1\r\nHost: h\r\n\r\n");
    body = phone.readResponse();
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  for (int fd : fillers) ::close(fd);
  EXPECT_NE(body.find("path=/phone"), std::string::npos);
  int closed = 0;
  for (auto& c : slow) closed += c->closedByPeer() ? 1 : 0;
  EXPECT_GE(closed, 1);
  EXPECT_EQ(linesStartingWith("relay listener error: "), 1u);
}

TEST_F(RelayAbuseTest, ABurstOfResetConnectionsLeavesTheRelayServing) {
  start();
  WsClient good(port);
  good.readFrame();
  {
    std::vector<std::unique_ptr<WsClient>> burst;
    for (int i = 0; i < 300; ++i) {
      burst.push_back(std::make_unique<WsClient>(port));
      burst.back()->readFrame();
    }
    for (auto& c : burst) {
      linger abort{1, 0};  // close with RST
      ::setsockopt(c->raw.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
  }
  ASSERT_TRUE(waitFor([&] { return recorder->count("close ") == 300; }));
  EXPECT_EQ(relay->server()->connectionCount(), 1u);
  EXPECT_EQ(queued(), 0);
  expectServed(good, good, "after the burst");
}

TEST_F(RelayAbuseTest, ASocketOverItsLimitIsClosedWith1008AndItsQueueFreed) {
  ERTuning tuning;
  tuning.closeGrace = 20s;  // time for the client to read up to the close frame
  start(tuning);
  WsClient ws(port);
  shrinkReceiveBuffer(ws.raw);
  ws.readFrame();
  ws.sendFrame(1, "flood:80");
  ASSERT_TRUE(waitFor([&] { return recorder->count("close ") == 1; }));
  EXPECT_LT(queued(), ERConnection::backlogLimit / 4);
  EXPECT_EQ(linesStartingWith("closing a socket that stopped reading ("), 1u);
  EXPECT_EQ(readUntilClose(ws), 1008);
}

TEST_F(RelayAbuseTest, OverTheTotalBudgetTheLargestQueueIsClosedFirst) {
  ERTuning tuning;
  tuning.totalBacklogBudget = 24 << 20;
  tuning.closeGrace = 20s;
  start(tuning);
  WsClient big(port), small(port);
  big.readFrame();
  small.readFrame();
  small.sendFrame(1, "flood:12");
  ASSERT_TRUE(waitFor([&] { return recorder->count("msg ") == 1; }));
  big.sendFrame(1, "flood:40");
  ASSERT_TRUE(waitFor([&] { return recorder->count("close ") == 1; }));
  EXPECT_LE(queued(), tuning.totalBacklogBudget);
  EXPECT_EQ(linesStartingWith("relay queues over their budget"), 1u);
  // The smaller queue is delivered whole; the larger one ends with 1008.
  for (int got = 0; got < 12;) {
    auto f = small.readFrame();
    ASSERT_TRUE(f) << got;
    ASSERT_EQ(f->opcode, 1);
    ++got;
  }
  EXPECT_EQ(readUntilClose(big), 1008);
}
