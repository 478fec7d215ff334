#pragma once

// A running relay with the real room engine on loopback, a clock the test moves by hand, and
// helpers to open rooms, presenters and attendees and to read what each socket was sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "RelayTestPeers.h"
#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERJSONParser.h"
#include "Shared/Relay/ERJSONWriter.h"
#include "Shared/Relay/ERQueue.h"
#include "Shared/Relay/ERServer.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "RelayLog.h"

namespace qv::relay::test {

// Wall-clock milliseconds and delayed work under the test's control. Timers are kept on the relay
// queue and run there only when the test advances the clock (by 0 for those due now), so what a
// socket reads never depends on thread timing.
class RelayTestClock : public std::enable_shared_from_this<RelayTestClock> {
 public:
  static constexpr std::int64_t start = 1'800'000'000'000;

  struct Timer : ERWorkItem {
    std::int64_t due = 0;
    std::uint64_t order = 0;
    std::function<void()> fn;
    bool cancelled = false;
    void cancel() override { cancelled = true; }
    bool isCancelled() const override { return cancelled; }
  };

  ERCoreClock clock() {
    auto self = shared_from_this();
    return ERCoreClock{
        [self] { return self->now_.load(); },
        [self](std::chrono::milliseconds delay, std::function<void()> fn) -> std::shared_ptr<ERWorkItem> {
          auto t = std::make_shared<Timer>();
          t->due = self->now_.load() + delay.count();
          t->order = self->nextOrder_++;
          t->fn = std::move(fn);
          self->timers_.push_back(t);
          return t;
        },
        self->stateGapMs};
  }

  // The room-state gap of engines made from now on: 0 sends every change at once, as most tests
  // want; the coalescing tests set the relay's own.
  std::int64_t stateGapMs = 0;

  // The room engine's factory, which also learns the relay queue.
  ERHandlerFactory factory() {
    auto self = shared_from_this();
    return [self](ERQueue& queue, std::optional<std::string> staticDir,
                  std::optional<std::string> publicURL) -> std::unique_ptr<ERHandler> {
      self->queue_ = &queue;
      return std::make_unique<ERCore>(queue, std::move(staticDir), std::move(publicURL), self->clock());
    };
  }

  std::int64_t now() const { return now_.load(); }

  // Moves the clock on and runs, on the relay queue, every timer that has come due.
  void advance(std::int64_t ms) {
    std::promise<void> done;
    auto self = shared_from_this();
    queue_->post([&done, self, ms] {
      self->now_ += ms;
      self->runDue();
      done.set_value();
    });
    done.get_future().wait();
  }

  // Timers still waiting (not run, not cancelled). Read on the relay queue.
  std::size_t pending() {
    std::promise<std::size_t> n;
    auto self = shared_from_this();
    queue_->post([&n, self] {
      n.set_value(std::count_if(self->timers_.begin(), self->timers_.end(),
                                [](const auto& t) { return !t->cancelled; }));
    });
    return n.get_future().get();
  }

 private:
  void runDue() {
    for (;;) {
      std::erase_if(timers_, [](const auto& t) { return t->cancelled; });
      auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
        return a->due != b->due ? a->due < b->due : a->order < b->order;
      });
      if (next == timers_.end() || (*next)->due > now_.load()) return;
      auto t = *next;
      timers_.erase(next);
      t->fn();
    }
  }

  std::atomic<std::int64_t> now_{start};
  ERQueue* queue_ = nullptr;
  std::uint64_t nextOrder_ = 0;
  std::vector<std::shared_ptr<Timer>> timers_;  // relay queue only
};

// One socket of the room, with its own reading position.
class RoomSocket {
 public:
  RoomSocket(std::uint16_t port, const std::string& path) : ws_(port, path) {}

  void send(const std::string& json) { ws_.sendFrame(1, json); }

  // Every frame since the last sync, up to the answer of a "ping" sent now, leaving out those of
  // the noisy types (room state, statistics, welcomes, question copies).
  std::vector<std::string> sync() {
    send(R"({"type":"ping"})");
    std::vector<std::string> out;
    for (;;) {
      auto f = ws_.readFrame();
      if (!f) {
        ADD_FAILURE() << "socket ended while waiting for pong";
        return out;
      }
      auto msg = ERJSONParser::parse(f->payload);
      const ERJ* type = msg ? (*msg)["type"] : nullptr;
      const std::string t = type && type->isStr() ? std::string(*type->str()) : std::string();
      if (t == "pong") return out;
      if (noise.count(t) == 0) out.push_back(f->payload);
      last[t] = f->payload;
    }
  }

  // The frames of a sync that have the type.
  std::vector<std::string> syncOf(const std::string& type) {
    std::vector<std::string> out;
    for (auto& f : sync())
      if (f.find("\"type\":\"" + type + "\"") != std::string::npos) out.push_back(f);
    return out;
  }

  std::set<std::string> noise = {"room.update", "stats",          "welcome",        "presenter.welcome",
                                 "question.upsert", "question.new", "question.state", "question.pending"};
  // The last frame of each type read so far.
  std::map<std::string, std::string> last;

 private:
  WsClient ws_;
};

// A socket read at the transport level: every frame up to the transport's answer to a ping sent
// now, text frames as their text, binary ones as "bin:" and their bytes, a close frame as
// "close <code> <reason>", the end of the connection as "ended".
class FrameSocket {
 public:
  FrameSocket(std::uint16_t port, const std::string& path, const char* from = nullptr) : ws_(port, path, from) {}
  void send(const std::string& text) { ws_.sendFrame(1, text); }
  void sendBinary(const std::string& bytes) { ws_.sendFrame(2, bytes); }
  static std::string bin(const std::string& bytes) { return "bin:" + bytes; }

  std::vector<std::string> sync() {
    ws_.sendFrame(9, "sync");
    std::vector<std::string> out;
    for (;;) {
      auto f = ws_.readFrame();
      if (!f) {
        out.push_back("ended");
        return out;
      }
      if (f->opcode == 10) return out;
      if (f->opcode == 8) {
        const int code = f->payload.size() >= 2 ? (static_cast<unsigned char>(f->payload[0]) << 8) |
                                                      static_cast<unsigned char>(f->payload[1])
                                                : 0;
        out.push_back("close " + std::to_string(code) + " " + f->payload.substr(std::min<std::size_t>(2, f->payload.size())));
        return out;
      }
      out.push_back(f->opcode == 2 ? bin(f->payload) : f->payload);
    }
  }

 private:
  WsClient ws_;
};

class RoomFeatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<RelayTestClock>();
    clock->stateGapMs = stateGapMs;
    relay = std::make_unique<EmbeddedRelay>(EmbeddedRelay::Options{}, clock->factory(), oneSocketThread());
    log_.attach(*relay);
    port = relay->start().get();
  }
  void TearDown() override { relay->stop(); }

  // The engine's room-state gap; 0 (every change at once) unless a fixture sets it before SetUp.
  std::int64_t stateGapMs = 0;

  // Creates the room and returns its presenter token.
  std::string createRoom(const std::string& body) {
    RawClient c(port);
    c.send("POST /api/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           std::string(erCreationKeyHeader) + ": " + relay->creationKey() + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string response = c.readResponse();
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
    auto reply = ERJSONParser::parse(response.substr(response.find("\r\n\r\n") + 4));
    const ERJ* token = reply ? (*reply)["presenterToken"] : nullptr;
    return token && token->isStr() ? std::string(*token->str()) : std::string();
  }

  // A room that Pat presents in English to English and German phones; returns its presenter token.
  std::string createTalk(const std::string& slug, const std::string& title) {
    return createRoom(R"({"slug":")" + slug + R"(","title":")" + title +
                      R"(","presenterName":"Pat","presenterLang":"en","languages":["en","de"]})");
  }

  std::unique_ptr<RoomSocket> presenter(const std::string& slug, const std::string& token) {
    auto s = std::make_unique<RoomSocket>(port, "/ws?v=2&role=presenter&room=" + slug + "&token=" + token);
    s->sync();
    return s;
  }

  // An attendee socket with a profile (profile JSON without the braces), or none when empty.
  std::unique_ptr<RoomSocket> attendee(const std::string& slug, const std::string& uid,
                                       const std::string& profile = "") {
    auto s = std::make_unique<RoomSocket>(port, "/ws?v=2&room=" + slug + "&uid=" + uid +
                                                    "&secret=secret-of-" + uid + "-0123456789");
    if (!profile.empty()) s->send(R"({"type":"profile.update","profile":{)" + profile + "}}");
    s->sync();
    return s;
  }

  std::vector<std::string> logLines() { return log_.lines(); }

  // The value of a string member in a JSON text ("" when there is none).
  static std::string field(const std::string& json, const std::vector<std::string>& path) {
    auto v = ERJSONParser::parse(json);
    if (!v) return {};
    const ERJ* at = &*v;
    for (const auto& key : path) {
      if (at->isArr()) {
        const auto i = std::stoul(key);
        at = i < at->arr()->size() ? &(*at->arr())[i] : nullptr;
      } else {
        at = (*at)[key];
      }
      if (!at) return {};
    }
    return at->isStr() ? std::string(*at->str()) : ERJSONWriter::write(*at);
  }

  std::shared_ptr<RelayTestClock> clock;
  // Runs fn on the relay queue with the engine, to arrange engine state no client can reach.
  template <class F>
  void onEngine(F fn) {
    auto server = relay->server();
    std::promise<void> done;
    server->queue().post([&] {
      fn(dynamic_cast<ERCore&>(server->core()));
      done.set_value();
    });
    done.get_future().get();
  }

  std::unique_ptr<EmbeddedRelay> relay;
  std::uint16_t port = 0;

 private:
  RelayLog log_;
};

// Replaces every occurrence of a placeholder.
inline std::string fill(std::string text, const std::string& placeholder, const std::string& value) {
  for (std::size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos; at += value.size())
    text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace qv::relay::test
