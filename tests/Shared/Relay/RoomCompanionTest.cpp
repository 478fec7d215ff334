// The companion pipe end to end over loopback: pairing refusals, channels, the notices to host
// and phones, forwarding of binary frames both ways, the frame size limit and the byte budget.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "RoomFeatureFixture.h"

namespace qv::relay::test {
namespace {

using Frames = std::vector<std::string>;

// 32 lower-case hexadecimal digits made from a number.
std::string pairId(int n) {
  std::string s = std::to_string(n);
  return std::string(32 - s.size(), 'a') + s;
}

// A binary frame as the peer reads it.
std::string bin(const std::string& bytes) { return FrameSocket::bin(bytes); }

std::string channel(std::uint32_t ch) {
  return {static_cast<char>(ch >> 24), static_cast<char>(ch >> 16), static_cast<char>(ch >> 8), static_cast<char>(ch)};
}

std::string phoneNotice(int ch, bool open) {
  return R"({"type":"companion.phone","ch":)" + std::to_string(ch) + ",\"open\":" + (open ? "true" : "false") + "}";
}

std::string hostNotice(bool online) {
  return std::string(R"({"type":"companion.host","online":)") + (online ? "true" : "false") + "}";
}

// The host's nonce hello, which it sends a phone only once the phone has proven the code.
const std::string hostHello = "\x02" + std::string(16, 'n');

// One companion socket, read at the transport level.
using Companion = FrameSocket;

class RoomCompanionTest : public RoomFeatureTest {
 protected:
  void SetUp() override {
    RoomFeatureTest::SetUp();
    token = createRoom(R"({"slug":"desk","title":"Desk"})");
  }

  std::string hostQuery(const std::string& pair) { return "room=desk&pair=" + pair + "&role=host&token=" + token; }
  static std::string phoneQuery(const std::string& pair) { return "room=desk&pair=" + pair + "&role=phone"; }

  std::unique_ptr<Companion> host(const std::string& pair) {
    return std::make_unique<Companion>(port, "/companion?" + hostQuery(pair));
  }
  std::unique_ptr<Companion> phone(const std::string& pair, const char* from = nullptr) {
    return std::make_unique<Companion>(port, "/companion?" + phoneQuery(pair), from);
  }
  // The host accepts the pairing of the phone on channel ch.
  static void acceptPairing(Companion& host, Companion& phone, std::uint32_t ch) {
    host.sendBinary(channel(ch) + hostHello);
    host.sync();
    EXPECT_EQ(phone.sync(), Frames{bin(hostHello)});
  }

  // The status line and body of an upgrade request to /companion.
  std::pair<std::string, std::string> upgrade(const std::string& query, const char* from = nullptr) {
    RawClient c(port, 30000, from);
    c.send("GET /companion?" + query +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    const std::string raw = c.readResponse();
    const auto split = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, split + 2);
    EXPECT_TRUE(head.rfind("HTTP/1.1 101 ", 0) == 0 ||
                head.find("\r\nContent-Type: text/plain;charset=utf-8\r\n") != std::string::npos)
        << head;
    return {raw.substr(0, raw.find("\r\n")), split == std::string::npos ? "" : raw.substr(split + 4)};
  }

  template <class F>
  auto onEngine(F fn) {
    std::promise<decltype(fn(std::declval<ERCore&>()))> done;
    auto server = relay->server();
    server->queue().post([&] { done.set_value(fn(dynamic_cast<ERCore&>(server->core()))); });
    return done.get_future().get();
  }

  std::size_t pipes() {
    return onEngine([](ERCore& core) {
      auto it = core.companionPipes.find("desk");
      return it == core.companionPipes.end() ? std::size_t(0) : it->second.size();
    });
  }

  // Waits until the relay has dropped pipes so that n are left (a peer's hang-up reaches the
  // relay on its own time).
  void awaitPipes(std::size_t n) {
    for (int i = 0; i < 500 && pipes() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(pipes(), n);
  }

  // The frames the peer gets until there are at least n (for notices caused by a hang-up).
  static Frames awaitFrames(Companion& peer, std::size_t n) {
    Frames out;
    for (int i = 0; i < 500 && out.size() < n; ++i) {
      for (auto& f : peer.sync()) out.push_back(std::move(f));
      if (out.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return out;
  }

  std::string token;
};

TEST_F(RoomCompanionTest, PairingRequestsAreCheckedBeforeAnySocketOpens) {
  const std::string good = pairId(1);
  struct Case {
    std::string query;
    std::string status;
    std::string body;
  } cases[] = {
      {"room=desk&pair=" + std::string(32, 'A') + "&role=phone", "HTTP/1.1 400 Bad Request", "bad companion params"},
      {"room=desk&pair=" + std::string(31, 'a') + "&role=phone", "HTTP/1.1 400 Bad Request", "bad companion params"},
      {"room=desk&pair=" + std::string(33, 'a') + "&role=phone", "HTTP/1.1 400 Bad Request", "bad companion params"},
      {"room=desk&pair=" + std::string(31, 'a') + "g&role=phone", "HTTP/1.1 400 Bad Request", "bad companion params"},
      {"room=desk&pair=" + good, "HTTP/1.1 400 Bad Request", "bad companion params"},
      {"room=desk&pair=" + good + "&role=Host", "HTTP/1.1 400 Bad Request", "bad companion params"},
      {"room=nowhere&pair=" + good + "&role=phone", "HTTP/1.1 404 Not Found", "no such room"},
      {"room=desk&pair=" + good + "&role=host", "HTTP/1.1 403 Forbidden", "bad token"},
      {"room=desk&pair=" + good + "&role=host&token=" + std::string(32, 'x'), "HTTP/1.1 403 Forbidden", "bad token"},
      {"room=DESK&pair=" + good + "&role=phone", "HTTP/1.1 101 Switching Protocols", ""},
      {hostQuery(good), "HTTP/1.1 101 Switching Protocols", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto [status, body] = upgrade(c.query);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body, c.body);
  }
  // A plain GET of the path gets the same checks.
  RawClient c(port);
  c.send("GET /companion?room=desk HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string raw = c.readResponse();
  EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(raw.substr(raw.find("\r\n\r\n") + 4), "bad companion params");
}

TEST_F(RoomCompanionTest, OnlyPipesWithAHostCountTowardTheRoomsCap) {
  // Strangers' phones need no token: their pipes must not lock the presenter out.
  std::vector<std::unique_ptr<Companion>> strangers;
  for (int i = 100; i < 104; ++i) strangers.push_back(phone(pairId(i), i % 2 ? "127.0.1.1" : "127.0.1.2"));
  std::vector<std::unique_ptr<Companion>> hosts;
  for (int i = 0; i < 16; ++i) hosts.push_back(host(pairId(i)));
  for (auto& h : hosts) EXPECT_EQ(h->sync(), Frames{});
  EXPECT_EQ(pipes(), 20u);

  const std::string full = "too many companion pairs in this room";
  EXPECT_EQ(upgrade(hostQuery(pairId(16))).second, full);
  EXPECT_EQ(upgrade(phoneQuery(pairId(16))).second, full);
  EXPECT_EQ(upgrade(hostQuery(pairId(100))).second, full);  // would give a stranger's pipe a host
  // Further sockets of the existing pairings are still taken: the strangers hold every place
  // for phones still pairing, so the oldest of them gives one up.
  auto more = phone(pairId(3));
  EXPECT_EQ(more->sync(), Frames{hostNotice(true)});
  EXPECT_EQ(awaitFrames(*strangers[0], 2), (Frames{hostNotice(false), "close 4029 too many phones pairing"}));
  awaitPipes(19);
  auto again = host(pairId(5));
  EXPECT_EQ(hosts[5]->sync(), Frames{"close 4000 replaced"});

  // A host leaving frees its place.
  hosts[7].reset();
  awaitPipes(18);
  auto late = host(pairId(16));
  EXPECT_EQ(late->sync(), Frames{});
}

TEST_F(RoomCompanionTest, PhonesGetChannelsInOrderAndBothSidesLearnWhoIsThere) {
  const std::string pair = pairId(7);
  auto p1 = phone(pair);
  EXPECT_EQ(p1->sync(), Frames{hostNotice(false)});
  auto p2 = phone(pair);
  EXPECT_EQ(p2->sync(), Frames{hostNotice(false)});
  auto h = host(pair);
  EXPECT_EQ(h->sync(), (Frames{phoneNotice(1, true), phoneNotice(2, true)}));
  EXPECT_EQ(p1->sync(), Frames{hostNotice(true)});
  EXPECT_EQ(p2->sync(), Frames{hostNotice(true)});
  acceptPairing(*h, *p2, 2);

  p1.reset();
  EXPECT_EQ(awaitFrames(*h, 1), Frames{phoneNotice(1, false)});
  auto p3 = phone(pair);
  EXPECT_EQ(p3->sync(), Frames{hostNotice(true)});
  EXPECT_EQ(h->sync(), Frames{phoneNotice(3, true)});
  acceptPairing(*h, *p3, 3);

  // Eight phones at most; the ninth is refused at the door.
  std::vector<std::unique_ptr<Companion>> rest;
  for (std::uint32_t ch = 4; ch < 10; ++ch) {
    rest.push_back(phone(pair));
    rest.back()->sync();
    EXPECT_EQ(h->sync(), Frames{phoneNotice(int(ch), true)});
    acceptPairing(*h, *rest.back(), ch);
  }
  EXPECT_EQ(upgrade(phoneQuery(pair)).second, "too many phones for this pairing");

  // A second host replaces the first, whose close tells the phones nothing.
  auto h2 = host(pair);
  EXPECT_EQ(h->sync(), Frames{"close 4000 replaced"});
  const Frames phones = h2->sync();
  ASSERT_EQ(phones.size(), 8u);
  EXPECT_EQ(phones[0], phoneNotice(2, true));
  EXPECT_EQ(phones[1], phoneNotice(3, true));
  EXPECT_EQ(phones[7], phoneNotice(9, true));
  EXPECT_EQ(p2->sync(), Frames{hostNotice(true)});

  // The host leaving tells every phone; when the last socket is gone the pipe starts over.
  h2.reset();
  EXPECT_EQ(awaitFrames(*p2, 1), Frames{hostNotice(false)});
  p2.reset();
  p3.reset();
  rest.clear();
  awaitPipes(0);
  auto fresh = host(pair);
  auto first = phone(pair);
  first->sync();
  EXPECT_EQ(fresh->sync(), Frames{phoneNotice(1, true)});
}

TEST_F(RoomCompanionTest, PhonesStillPairingAreCappedAndLetGoAfterTenSeconds) {
  const std::string pair = pairId(10);
  auto h = host(pair);
  // Strangers from two addresses take every place for phones still pairing.
  std::vector<std::unique_ptr<Companion>> strangers;
  for (const char* from : {"127.0.2.1", "127.0.2.1", "127.0.2.2", "127.0.2.2"}) {
    strangers.push_back(phone(pair, from));
    EXPECT_EQ(strangers.back()->sync(), Frames{hostNotice(true)});
  }
  EXPECT_EQ(h->sync().size(), 4u);
  EXPECT_EQ(upgrade(phoneQuery(pair), "127.0.2.1").second, "too many phones pairing from this address");

  // The presenter's phone from another address still gets in: the oldest stranger gives way.
  auto mine = phone(pair);
  EXPECT_EQ(mine->sync(), Frames{hostNotice(true)});
  EXPECT_EQ(awaitFrames(*strangers[0], 1), Frames{"close 4029 too many phones pairing"});
  EXPECT_EQ(h->sync(), (Frames{phoneNotice(1, false), phoneNotice(5, true)}));
  // A stranger coming back from the address that gave way finds no room while the others hold
  // no more than it does plus one.
  EXPECT_EQ(upgrade(phoneQuery(pair), "127.0.2.1").second, "too many phones pairing in this room");
  acceptPairing(*h, *mine, 5);

  // Ten seconds after opening, the phones still pairing are let go; the paired one stays.
  clock->advance(9'999);
  EXPECT_EQ(strangers[1]->sync(), Frames{});
  clock->advance(1);
  for (std::size_t i = 1; i < strangers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(awaitFrames(*strangers[i], 1), Frames{"close 4008 pairing timed out"});
  }
  EXPECT_EQ(awaitFrames(*h, 3), (Frames{phoneNotice(2, false), phoneNotice(3, false), phoneNotice(4, false)}));
  clock->advance(60'000);
  EXPECT_EQ(mine->sync(), Frames{});
  h->sendBinary(channel(5) + "still here");
  h->sync();
  EXPECT_EQ(mine->sync(), Frames{bin("still here")});

  // Four addresses holding one place each: a fifth finds the room full.
  strangers.clear();
  for (const char* from : {"127.0.3.1", "127.0.3.2", "127.0.3.3", "127.0.3.4"}) strangers.push_back(phone(pair, from));
  for (auto& s : strangers) EXPECT_EQ(s->sync(), Frames{hostNotice(true)});
  EXPECT_EQ(upgrade(phoneQuery(pair), "127.0.3.5").second, "too many phones pairing in this room");
}

TEST_F(RoomCompanionTest, FramesCarryTheChannelBetweenHostAndPhones) {
  const std::string pair = pairId(8);
  auto h = host(pair);
  auto p1 = phone(pair);
  auto p2 = phone(pair);
  p1->sync();
  p2->sync();
  h->sync();

  h->sendBinary(channel(2) + "to two");
  h->sendBinary(channel(1));           // exactly the channel: an empty frame
  h->sendBinary(std::string("\0\0\0", 3));  // too short: dropped
  h->sendBinary(channel(9) + "nobody");     // no such phone: dropped
  h->send(R"({"type":"ping"})");         // text on a companion socket is dropped
  h->sync();
  EXPECT_EQ(p1->sync(), Frames{bin("")});
  EXPECT_EQ(p2->sync(), Frames{bin("to two")});

  const std::string opaque("\x00\xff\x10 sealed", 10);
  p2->sendBinary(opaque);
  p1->sendBinary("one");
  p2->sync();
  p1->sync();
  EXPECT_EQ(h->sync(), (Frames{bin(channel(2) + opaque), bin(channel(1) + "one")}));

  // Without a host, phone frames go nowhere.
  h.reset();
  EXPECT_EQ(awaitFrames(*p1, 1), Frames{hostNotice(false)});
  p1->sendBinary("lost");
  p1->sync();
  auto back = host(pair);
  EXPECT_EQ(back->sync(), (Frames{phoneNotice(1, true), phoneNotice(2, true)}));
}

TEST_F(RoomCompanionTest, OversizedFramesCloseTheSocketAndTheByteBudgetThrottles) {
  const std::string pair = pairId(9);
  auto h = host(pair);
  auto p = phone(pair);
  p->sync();
  h->sync();
  acceptPairing(*h, *p, 1);  // a phone still pairing would be let go long before the clock moves 13 hours

  // The bucket starts full: 4,194,304 bytes pass at once, in frames of the largest size.
  const std::string largest(524'288, 'z');
  for (int i = 0; i < 8; ++i) p->sendBinary(largest);
  p->sendBinary("x");
  p->sendBinary("y");
  EXPECT_EQ(p->sync(), Frames{R"({"type":"companion.throttled","dropped":1})"});
  const Frames got = h->sync();
  ASSERT_EQ(got.size(), 8u);
  for (const auto& f : got) EXPECT_EQ(f, bin(channel(1) + largest));

  // A second later 2,097,152 bytes are back, and the next drop is reported again.
  clock->advance(1'000);
  for (int i = 0; i < 4; ++i) p->sendBinary(largest);
  p->sendBinary("x");
  EXPECT_EQ(p->sync(), Frames{R"({"type":"companion.throttled","dropped":3})"});
  EXPECT_EQ(h->sync().size(), 4u);

  // Companion traffic is room activity.
  clock->advance(13 * 3'600'000);
  p->sendBinary(std::string(300, 'a'));
  p->sync();
  EXPECT_EQ(onEngine([](ERCore& core) { return core.room("desk")->lastActive; }), clock->now());
  EXPECT_EQ(h->sync(), Frames{bin(channel(1) + std::string(300, 'a'))});

  // One byte over the largest frame closes the sender.
  h->sendBinary(channel(1) + std::string(524'285, 'h'));
  EXPECT_EQ(h->sync(), Frames{"close 1009 frame too large"});
  EXPECT_EQ(p->sync(), Frames{hostNotice(false)});
}

}  // namespace
}  // namespace qv::relay::test
