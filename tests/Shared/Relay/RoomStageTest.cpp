// Stage displays end to end over loopback: the presenter's layout and state documents, the stage
// key that guards the stage routes and sockets, and the pushes to every open display.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoomFeatureFixture.h"
#include "Shared/Relay/ERStagePage.h"

namespace qv::relay::test {
namespace {

using Frames = std::vector<std::string>;

constexpr const char* key1 = "stage-key_0123456789";
constexpr const char* key2 = "another-key_ABCDEFGH";

using Reply = HttpReply;

// A display or host socket read at the transport level.
using Peer = FrameSocket;

std::string layoutMessage(const std::string& key, const std::string& layout) {
  return R"({"type":"stage.layout","key":")" + key + R"(","layout":)" + layout + "}";
}

std::string stageError(const std::string& message) { return R"({"type":"error","message":")" + message + "\"}"; }

const std::vector<std::string> plainText{"Content-Type: text/plain;charset=utf-8"};

// A stage request the relay turns down, and how.
struct StageRefusal {
  std::string target;
  int status;
  std::string body;
};

class RoomStageTest : public RoomFeatureTest {
 protected:
  void SetUp() override {
    RoomFeatureTest::SetUp();
    host = presenter("show", createRoom(R"({"slug":"show","title":"Show"})"));
  }

  Reply get(const std::string& target, const std::string& headers = "") {
    return httpExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
  }

  // The answer to a stage upgrade request that the relay refuses.
  Reply refusedUpgrade(const std::string& query) {
    return get("/ws?" + query,
               "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\n");
  }

  std::unique_ptr<Peer> display(const std::string& key, const std::string& mode = "full") {
    return std::make_unique<Peer>(port, "/ws?v=2&room=show&role=stage&key=" + key + "&mode=" + mode);
  }

  // Sends a presenter message and returns what the presenter was sent for it.
  Frames fromHost(const std::string& message) {
    host->send(message);
    return host->sync();
  }

  // Each request is answered with its status and a plain-text body.
  void expectRefusals(const std::vector<StageRefusal>& refusals) {
    for (const auto& c : refusals) {
      SCOPED_TRACE(c.target);
      const Reply r = get(c.target);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(headers(r), plainText);
    }
  }

  static std::string hello() { return ERJSONWriter::write(ERCore::hello()); }

  // The headers of the response in order, without the status line and the transport's own.
  static std::vector<std::string> headers(const Reply& r) {
    std::vector<std::string> out;
    for (std::size_t at = r.head.find("\r\n"); at != std::string::npos && at + 2 < r.head.size();) {
      const std::size_t end = r.head.find("\r\n", at + 2);
      const std::string line = r.head.substr(at + 2, end - at - 2);
      if (line.rfind("Content-Length", 0) != 0 && line.rfind("Date", 0) != 0 && line.rfind("Connection", 0) != 0 &&
          line.rfind("Keep-Alive", 0) != 0)
        out.push_back(line);
      at = end;
    }
    return out;
  }

  std::unique_ptr<RoomSocket> host;
};

TEST_F(RoomStageTest, EveryStageRequestIsRefusedUntilTheFirstLayoutSetsTheKey) {
  expectRefusals({
      {"/stage/show/state?key=" + std::string(key1), 403, "forbidden"},
      {"/stage/show/state", 403, "forbidden"},
      {"/stage/show/stream?key=" + std::string(key1), 403, "forbidden"},
      {"/stage/nowhere/state?key=" + std::string(key1), 404, "no such room"},
  });
  const Reply ws = refusedUpgrade("v=2&room=show&role=stage&key=" + std::string(key1));
  EXPECT_EQ(ws.status, 403);
  EXPECT_EQ(ws.body, "forbidden");

  // A state may come first; it needs no key and is kept for the displays to come.
  EXPECT_EQ(fromHost(R"({"type":"stage.state","state":{"scene":"join"}})"), Frames{});
  EXPECT_EQ(fromHost(layoutMessage(key1, R"({"v":1})")), Frames{});
  const Reply state = get("/stage/show/state?key=" + std::string(key1));
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(state.body, R"({"layout":{"v":1},"state":{"scene":"join"}})");
  EXPECT_EQ(headers(state), (std::vector<std::string>{"Content-Type: application/json", "Cache-Control: no-store",
                                                      "Referrer-Policy: no-referrer", "X-Robots-Tag: noindex"}));
  EXPECT_EQ(get("/stage/show/state?key=" + std::string(key2)).status, 403);
  EXPECT_EQ(get("/stage/show/state?key=" + std::string(key1).substr(0, 19)).status, 403);
}

TEST_F(RoomStageTest, BadDocumentsAreReportedToThePresenterAndChangeNothing) {
  ASSERT_EQ(fromHost(layoutMessage(key1, R"({"v":1})")), Frames{});
  ASSERT_EQ(fromHost(R"({"type":"stage.state","state":{"n":1}})"), Frames{});
  auto screen = display(key1);
  screen->sync();

  const std::string padLayout(262'144 - 10, 'x');  // {"pad":"…"} is exactly 262,144 bytes
  struct Case {
    std::string message;
    std::string error;
  } cases[] = {
      {layoutMessage(std::string(15, 'k'), "{}"), "bad stage key"},
      {layoutMessage(std::string(129, 'k'), "{}"), "bad stage key"},
      {layoutMessage("stage.key.0123456789", "{}"), "bad stage key"},
      {R"({"type":"stage.layout","key":12345678901234567,"layout":{}})", "bad stage key"},
      {R"({"type":"stage.layout","layout":{}})", "bad stage key"},
      {layoutMessage(key2, "[1,2]"), "bad stage layout"},
      {layoutMessage(key2, R"("text")"), "bad stage layout"},
      {R"({"type":"stage.layout","key":")" + std::string(key2) + "\"}", "bad stage layout"},
      {layoutMessage(key2, R"({"pad":")" + padLayout + "x\"}"), "stage layout too large"},
      {R"({"type":"stage.state"})", "bad stage state"},
      {R"({"type":"stage.state","state":[]})", "bad stage state"},
      {R"({"type":"stage.state","state":{"pad":")" + padLayout + "x\"}}", "stage state too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 80));
    EXPECT_EQ(fromHost(c.message), Frames{stageError(c.error)});
  }
  // Neither the key, nor the documents, nor the display changed.
  EXPECT_EQ(screen->sync(), Frames{});
  EXPECT_EQ(get("/stage/show/state?key=" + std::string(key1)).body, R"({"layout":{"v":1},"state":{"n":1}})");

  // At the limit exactly, both documents are taken and pushed.
  const std::string layout = R"({"pad":")" + padLayout + "\"}";
  EXPECT_EQ(fromHost(layoutMessage(key1, layout)), Frames{});
  EXPECT_EQ(fromHost(R"({"type":"stage.state","state":)" + layout + "}"), Frames{});
  EXPECT_EQ(screen->sync(), (Frames{R"({"type":"stage.layout","layout":)" + layout + "}",
                                    R"({"type":"stage.state","state":)" + layout + "}"}));
  // A key of 16 letters, digits, "-" and "_" is a key.
  EXPECT_EQ(fromHost(layoutMessage("Ab-_567890123456", "{}")), Frames{});
  EXPECT_EQ(screen->sync(), Frames{"close 4003 stage key changed"});
}

TEST_F(RoomStageTest, DisplaysAreWelcomedAndGetEveryAcceptedDocument) {
  ASSERT_EQ(fromHost(layoutMessage(key1, R"({"layouts":{"full":{"zones":[]}}})")), Frames{});
  auto full = display(key1, "bogus");  // an unknown mode is full mode
  auto overlay = display(key1, "overlay");
  const std::string layout = R"({"layouts":{"full":{"zones":[]}}})";
  EXPECT_EQ(full->sync(),
            Frames{R"({"type":"stage.welcome","mode":"full","layout":)" + layout + R"(,"state":null,"relay":)" +
                   hello() + "}"});
  EXPECT_EQ(overlay->sync(),
            Frames{R"({"type":"stage.welcome","mode":"overlay","layout":)" + layout + R"(,"state":null,"relay":)" +
                   hello() + "}"});

  fromHost(R"({"type":"stage.state","state":{"timer":{"remaining":75,"running":true}}})");
  fromHost(layoutMessage(key1, R"({"v":2})"));
  const Frames pushed{R"({"type":"stage.state","state":{"timer":{"remaining":75,"running":true}}})",
                      R"({"type":"stage.layout","layout":{"v":2}})"};
  EXPECT_EQ(full->sync(), pushed);
  EXPECT_EQ(overlay->sync(), pushed);

  // Pings are answered; anything else from a display is ignored.
  full->send(R"({"type":"ping"})");
  full->send(R"({"type":"stage.layout","key":"stage-key_0123456789","layout":{}})");
  full->send("not json");
  EXPECT_EQ(full->sync(), Frames{R"({"type":"pong"})"});

  // The presenter going away leaves the picture in place for displays that come back.
  host.reset();
  auto later = display(key1);
  EXPECT_EQ(later->sync(), Frames{R"({"type":"stage.welcome","mode":"full","layout":{"v":2},"state":{"timer":{)"
                                  R"("remaining":75,"running":true}},"relay":)" +
                                  hello() + "}"});
}

TEST_F(RoomStageTest, ANewKeyRevokesEveryDisplayAndTheOldUrl) {
  ASSERT_EQ(fromHost(layoutMessage(key1, R"({"v":1})")), Frames{});
  auto a = display(key1);
  auto b = display(key1, "overlay");
  a->sync();
  b->sync();
  // The same key again is only a new layout.
  fromHost(layoutMessage(key1, R"({"v":2})"));
  EXPECT_EQ(a->sync(), Frames{R"({"type":"stage.layout","layout":{"v":2}})"});
  EXPECT_EQ(b->sync(), Frames{R"({"type":"stage.layout","layout":{"v":2}})"});

  EXPECT_EQ(fromHost(layoutMessage(key2, R"({"v":3})")), Frames{});
  EXPECT_EQ(a->sync(), Frames{"close 4003 stage key changed"});
  EXPECT_EQ(b->sync(), Frames{"close 4003 stage key changed"});

  const Reply old = refusedUpgrade("v=2&room=show&role=stage&key=" + std::string(key1));
  EXPECT_EQ(old.status, 403);
  EXPECT_EQ(old.body, "forbidden");
  EXPECT_EQ(get("/stage/show/stream?key=" + std::string(key1)).status, 403);
  auto renewed = display(key2);
  EXPECT_EQ(renewed->sync(), Frames{R"({"type":"stage.welcome","mode":"full","layout":{"v":3},"state":null,"relay":)" +
                                    hello() + "}"});
  // The revoked sockets are gone from the room: a push reaches only the new one.
  fromHost(R"({"type":"stage.state","state":{}})");
  EXPECT_EQ(renewed->sync(), Frames{R"({"type":"stage.state","state":{}})"});
}

TEST_F(RoomStageTest, StreamPathServesThePageForItsModeWithTheStageHeaders) {
  ASSERT_EQ(fromHost(layoutMessage(key1, "{}")), Frames{});
  const std::string k = std::string("key=") + key1;
  const std::vector<std::string> stageHeaders{"Content-Type: text/html; charset=utf-8", "Cache-Control: no-store",
                                              "Referrer-Policy: no-referrer", "X-Robots-Tag: noindex"};
  struct Case {
    std::string query;
    std::string mode;
    std::string background;
  } pages[] = {
      {k + "&mode=overlay", "overlay", "html,body{background:transparent!important}"},
      {k, "full", "html,body{background:#07122B}"},
      {k + "&mode=full", "full", "html,body{background:#07122B}"},
  };
  for (const auto& c : pages) {
    SCOPED_TRACE(c.query);
    const Reply r = get("/stage/show/stream?" + c.query);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(headers(r), stageHeaders);
    EXPECT_NE(r.body.find("<html lang=\"en\" data-mode=\"" + c.mode + "\">"), std::string::npos);
    EXPECT_NE(r.body.find("<title>Quorvella stage (" + c.mode + ")</title>"), std::string::npos);
    EXPECT_NE(r.body.find("<style>\n" + c.background + "\n"), std::string::npos);
    EXPECT_EQ(r.body.find("__STAGE_"), std::string::npos);
  }

  expectRefusals({
      {"/stage/show/stream?" + k + "&mode=side", 400, "mode must be full or overlay"},
      {"/stage/show/stream?mode=side&key=wrong-key-0123456789", 403, "forbidden"},  // the key comes first
      {"/stage/show/stream/?" + k, 404, "not found"},
      {"/stage/Show/stream?" + k, 404, "not found"},
      {"/stage/show/stream/more?" + k, 404, "not found"},
      {"/stage/show?" + k, 404, "not found"},
      {"/stage//state?" + k, 404, "not found"},
      {"/stage/show/frame?" + k, 404, "not found"},
  });
}

TEST(StagePageTest, MarkersAreFilledPerModeAndAMissingBackgroundMarkerLeavesTheRest) {
  EXPECT_EQ(ERCore::stagePage("a __STAGE_MODE__ b __STAGE_MODE__ /*__STAGE_BG__*/ /*__STAGE_BG__*/",
                              ERStageMode::overlay),
            "a overlay b overlay html,body{background:transparent!important} /*__STAGE_BG__*/");
  EXPECT_EQ(ERCore::stagePage("<p>__STAGE_MODE__</p>", ERStageMode::full), "<p>full</p>");
  // The page built into the relay carries both markers, the background one first in its style.
  EXPECT_NE(erStagePageTemplate.find("<style>\n/*__STAGE_BG__*/\n"), std::string_view::npos);
  EXPECT_NE(erStagePageTemplate.find("data-mode=\"__STAGE_MODE__\""), std::string_view::npos);
}

}  // namespace
}  // namespace qv::relay::test
