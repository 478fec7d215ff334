#pragma once

// The relay with the real room engine on loopback for the engine's own tests: a clock the test
// sets, plain HTTP requests, WebSocket clients reading exact frames, and work run on the relay
// queue to look at or arrange engine state.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "RelayTestPeers.h"
#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERJSONParser.h"
#include "Shared/Relay/ERQueue.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "RelayLog.h"

namespace qv::relay::test {

// One WebSocket of the room with the frames it reads.
class RoomClient {
 public:
  RoomClient(std::uint16_t port, const std::string& path) : ws_(port, path) {}
  void send(const std::string& text) { ws_.sendFrame(1, text); }
  // The next text frame's payload; "" when the socket ended or a close frame came (kept in closed).
  std::string next() {
    for (;;) {
      auto f = ws_.readFrame();
      if (!f) return {};
      if (f->opcode == 1) return f->payload;
      if (f->opcode == 8) {
        closeCode = f->payload.size() >= 2
                        ? (static_cast<unsigned char>(f->payload[0]) << 8) | static_cast<unsigned char>(f->payload[1])
                        : 0;
        closeReason = f->payload.size() > 2 ? f->payload.substr(2) : "";
        return {};
      }
    }
  }
  // The next text frame of that type, skipping others.
  std::string nextOf(const std::string& type) {
    for (;;) {
      std::string f = next();
      if (f.empty() || f.find("{\"type\":\"" + type + "\"") == 0) return f;
    }
  }
  int closeCode = -1;
  std::string closeReason;

 private:
  WsClient ws_;
};

class RoomCoreTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t t0 = 1'800'000'000'000;

  void SetUp() override { start({}); }
  void TearDown() override {
    if (relay) relay->stop();
  }

  void start(EmbeddedRelay::Options options) {
    if (relay) relay->stop();
    ERCoreClock clock;
    clock.nowMs = [now = now_] { return now->load(); };
    clock.stateGapMs = stateGapMs;
    relay = std::make_unique<EmbeddedRelay>(std::move(options), ERCore::factory(clock), oneSocketThread());
    log_.attach(*relay);
    port = relay->start().get();
  }

  void setNow(std::int64_t ms) { now_->store(ms); }
  // The room-state gap of relays started from now on (0: every change at once).
  std::int64_t stateGapMs = 0;

  // Runs fn on the relay queue with the engine and returns its result.
  template <class F>
  auto onEngine(F fn) {
    using R = std::invoke_result_t<F, ERCore&>;
    auto server = relay->server();
    std::promise<R> done;
    server->queue().post([&] {
      auto& core = dynamic_cast<ERCore&>(server->core());
      if constexpr (std::is_void_v<R>) {
        fn(core);
        done.set_value();
      } else {
        done.set_value(fn(core));
      }
    });
    return done.get_future().get();
  }

  HttpReply http(const std::string& method, const std::string& target, const std::string& body = "",
                 const std::string& headers = "") {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8787\r\n" + headers;
    // Room creation carries the relay's key, as the application's client sends it.
    if (method == "POST" && target == "/api/rooms")
      request += std::string(erCreationKeyHeader) + ": " + relay->creationKey() + "\r\n";
    if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return httpExchange(port, request + "\r\n" + body);
  }

  // Creates a room; returns the reply's presenter token.
  std::string createRoom(const std::string& body) {
    const HttpReply r = http("POST", "/api/rooms", body, "Content-Type: application/json\r\n");
    EXPECT_EQ(r.status, 200) << r.body;
    return member(r.body, "presenterToken");
  }

  std::unique_ptr<RoomClient> presenter(const std::string& slug, const std::string& token) {
    return std::make_unique<RoomClient>(port, "/ws?v=2&role=presenter&room=" + slug + "&token=" + token);
  }
  static std::string secretOf(const std::string& uid) { return "secret-of-" + uid + "-0123456789"; }
  std::unique_ptr<RoomClient> attendee(const std::string& slug, const std::string& uid) {
    return std::make_unique<RoomClient>(port, "/ws?v=2&room=" + slug + "&uid=" + uid + "&secret=" + secretOf(uid));
  }

  // Gives the attendee a profile in that language, as a profile update would.
  void setProfile(const std::string& slug, const std::string& uid, const std::string& lang) {
    onEngine([&](ERCore& core) {
      auto a = core.room(slug)->attendee(uid);
      ERProfile p;
      p.uid = uid;
      p.lang = lang;
      a->profile = p;
    });
  }

  static std::string member(const std::string& json, const std::string& key) {
    auto v = ERJSONParser::parse(json);
    const ERJ* m = v ? (*v)[key] : nullptr;
    return m && m->isStr() ? std::string(*m->str()) : std::string();
  }

  std::vector<std::string> logLines() { return log_.lines(); }

  std::unique_ptr<EmbeddedRelay> relay;
  std::uint16_t port = 0;

 private:
  RelayLog log_;
  std::shared_ptr<std::atomic<std::int64_t>> now_ = std::make_shared<std::atomic<std::int64_t>>(t0);
};

}  // namespace qv::relay::test
