/*
 * Exercises RelayClient against servers inside the test process: plain HTTP answers for room
 * creation and names, a recording WebSocket server for the presenter socket, and the embedded
 * relay in one test. The client and TestRelay share the test's thread, so their exchange advances
 * only while runUntil or runFor turns the event loop; what a call does before it returns can
 * therefore be checked straight after it. Reconnects takes the place of the reconnect timer and
 * Recorded collects states and messages. Both hand out lambdas that hold their address, so they
 * have to outlive the client and stay where they are.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayClient.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "Shared/RelayMessage.h"
#include "support/FreePort.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"

using namespace std::chrono_literals;
using qv::PresenterMessage;
using qv::RelayClient;
using qv::RelayError;
using qv::RelayMessage;
using qv::test::LoopbackHttpServer;
using qv::test::runFor;
using qv::test::runUntil;
using State = RelayClient::State;

namespace {

// ---- helpers ------------------------------------------------------------------------------

// Runs a task to its end on the event loop and keeps its value or its exception.
template <class T>
struct Outcome {
  // Empty while the task runs and also when it threw, so it says nothing until done is set.
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
};

// Callers drop the returned task and watch out->done instead. The coroutine writes through the raw
// pointer when the task ends, so the Outcome has to stay alive and in place until then.
template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T>* out) {
  try {
    out->value = co_await std::move(task);
  } catch (...) {
    // Nothing escapes from here, because nobody awaits this coroutine; the test rethrows the
    // stored exception where it can check its type.
    out->error = std::current_exception();
  }
  // Set last, so whoever sees done can read value and error at once.
  out->done = true;
}

// For tests with nothing to do while the task is in flight; those that act in between call capture
// themselves.
template <class T>
Outcome<T> finish(QCoro::Task<T> task) {
  Outcome<T> out;
  capture(std::move(task), &out);
  EXPECT_TRUE(runUntil([&] { return out.done; }));
  return out;
}

// Shared by the creation answer and the welcome frame, so both describe the same room, talk-1.
const char* kRoom =
    R"({"slug":"talk-1","title":"Talk","presenterName":"Ada","presenterLang":"en","languages":["en","de"],)"
    R"("llmEnabled":false,"live":true,"attendeeCount":0,"chat":{"presenter":false}})";

// Has no "relay" member, which is why a response decoded from it is expected to have an empty
// relay.
std::string createdBody() {
  return std::string(R"({"room":)") + kRoom + R"(,"presenterToken":"tok-1","joinUrl":"http://x/m/talk-1"})";
}

// Pasted into a welcome as its "relay" member by the test that needs a hello; welcome() alone
// carries none.
const char* kHello =
    R"({"protocolVersion":2,"minProtocolVersion":1,"capabilities":["stage","chat"],"impl":"test"})";

// The extra text goes in unchanged before the closing brace, so it must be empty or start with a
// comma, as in ,"relay":{...}.
std::string welcome(const std::string& extra = "") {
  return std::string(R"({"type":"presenter.welcome","room":)") + kRoom +
         R"(,"questions":[],"pendingJobs":[])" + extra + "}";
}

// The question id is the same each time, so tests tell messages apart by their text alone.
PresenterMessage reply(std::string text) {
  return PresenterMessage{PresenterMessage::QuestionReply{"q1", std::move(text)}};
}

// The text of a frame's "text" member, or its "type" when it has none.
std::string label(const std::string& frame) {
  // A ping has no text and shows up as "ping", so one that slipped in among replies would break
  // the compared lists.
  auto j = qv::json::parse(frame);
  if (j.contains("text")) return j["text"].get<std::string>();
  return j["type"].get<std::string>();
}

// A relay for the presenter socket, on loopback and a port the system chooses.
class TestRelay {
 public:
  // One accepted socket and what happened on it. It is kept after the socket closes, so frames and
  // close code can be read afterwards.
  struct Peer {
    QWebSocket* ws = nullptr;
    QUrl requestUrl;
    std::vector<std::string> received;
    bool closed = false;
    // Stays -1 until the socket has disconnected.
    int closeCode = -1;
  };

  // Port 0 leaves the choice to the system; baseUrl reads back the port that was given.
  TestRelay() : server_("test relay", QWebSocketServer::NonSecureMode) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] {
      // Empties the queue on each signal, so no pending socket is left without a Peer.
      while (QWebSocket* ws = server_.nextPendingConnection()) {
        // Allocated on its own because the handlers below keep its address while peers_ grows and
        // moves its elements.
        auto peer = std::make_unique<Peer>();
        Peer* p = peer.get();
        p->ws = ws;
        p->requestUrl = ws->requestUrl();
        peers_.push_back(std::move(peer));
        QObject::connect(ws, &QWebSocket::textMessageReceived, ws,
                         [p](const QString& text) { p->received.push_back(text.toStdString()); });
        // The close code is copied here, at the moment the closing is over and the code is
        // settled.
        QObject::connect(ws, &QWebSocket::disconnected, ws, [p] {
          p->closed = true;
          p->closeCode = p->ws->closeCode();
        });
        // Runs after the handlers are attached and the peer is counted, so the hook may send or
        // abort at once, and the first socket gets number 1.
        if (onConnect) onConnect(*p, peers_.size());
      }
    });
  }

  // Handlers are cut first: destroying an open socket can still signal disconnected, and that
  // handler reads the very socket being destroyed. The loop runs before server_ is destroyed, so
  // the server, as the sockets' parent, does not delete them again.
  ~TestRelay() {
    for (auto& peer : peers_) {
      QObject::disconnect(peer->ws, nullptr, nullptr, nullptr);
      delete peer->ws;
    }
  }

  // An http address although sockets connect here: the client derives the ws address from its
  // base.
  std::string baseUrl(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }
  std::size_t count() const { return peers_.size(); }
  Peer& peer(std::size_t i) { return *peers_.at(i); }
  // Needs at least one connection; calling it on an empty list is undefined.
  Peer& last() { return *peers_.back(); }

  // Called for each new presenter socket, with its 1-based number.
  std::function<void(Peer&, std::size_t)> onConnect;

 private:
  QWebSocketServer server_;
  std::vector<std::unique_ptr<Peer>> peers_;
};

// Records every reconnect delay; runs the reconnect at once or holds it until fired.
struct Reconnects {
  // Filled in both modes, with the delay the client asked for and not the time that really passed.
  std::vector<std::chrono::milliseconds> delays;
  // Used when immediate is false. Calling an entry does not remove it, so a test that counts
  // entries again has to clear the list first.
  std::vector<std::function<void()>> waiting;
  bool immediate = true;

  // The default ping interval of one hour keeps keep-alive pings out of a test, so the frames the
  // relay receives are just those the test sent.
  RelayClient::Options options(std::chrono::milliseconds ping = 1h) {
    RelayClient::Options o;
    o.pingInterval = ping;
    o.scheduleReconnect = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
      delays.push_back(delay);
      if (immediate) {
        // Ignores the requested delay, so a ten-second back-off costs no time. The zero timer
        // still puts the call off to the next turn of the event loop, and the client is not
        // re-entered from inside its own scheduling call.
        QTimer::singleShot(0, std::move(fire));
      } else {
        waiting.push_back(std::move(fire));
      }
    };
    // A fixed address and name for this machine, so the loopback rewriting gives the same result
    // on whatever host runs the tests.
    o.lanAddress = [] { return std::optional<std::string>("192.0.2.10"); };
    o.computerName = [] { return std::string("podium"); };
    return o;
  }
};

// A client with its callbacks recorded.
struct Recorded {
  // Held by pointer so a test can destroy the client and still read the recorded lists.
  std::unique_ptr<RelayClient> client;
  std::vector<State> states;
  std::vector<RelayMessage> messages;

  // Does everything short of open(), which leaves a test free to change the token or add callbacks
  // before the first connection.
  Recorded(const std::string& base, RelayClient::Options options)
      : client(std::make_unique<RelayClient>(base, std::move(options))) {
    client->onState = [this](State s) { states.push_back(s); };
    client->onMessage = [this](const RelayMessage& m) { messages.push_back(m); };
    client->setSlug("talk-1");
    client->setToken("tok-1");
    client->setWantConnected(true);
  }
};

// ---- base URL -----------------------------------------------------------------------------

TEST(RelayClientBase, TrimsChecksSchemeAndRewritesThisMachineToLoopback) {
  struct Case {
    const char* text;
    const char* base;  // nullptr: badURL
  } cases[] = {
      {" \thttp://127.0.0.1:8787 \t", "http://127.0.0.1:8787"},
      {"https://relay.example.org/r/", "https://relay.example.org/r/"},
      {"http://192.0.2.10:8787/relay?x=1", "http://127.0.0.1:8787/relay?x=1"},
      {"http://podium:8787", "http://127.0.0.1:8787"},
      {"http://PODIUM:8787/", "http://127.0.0.1:8787/"},
      {"http://192.0.2.11:8787", "http://192.0.2.11:8787"},
      {"ws://127.0.0.1:8787", nullptr},
      {"127.0.0.1:8787", nullptr},
      {"relay.example.org", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"\nhttp://127.0.0.1:8787", nullptr},
  };
  Reconnects r;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.base) {
      RelayClient client(c.text, r.options());
      EXPECT_EQ(client.base().toString().toStdString(), c.base);
    } else {
      try {
        RelayClient client(c.text, r.options());
        // Reached only when the constructor did not throw.
        ADD_FAILURE() << "accepted";
      } catch (const RelayError& e) {
        EXPECT_EQ(e.kind(), RelayError::Kind::badURL);
        EXPECT_STREQ(e.what(), "Invalid relay URL");
      }
    }
  }
}

TEST(RelayClientBase, WebSocketUrlFollowsTheBase) {
  // http turns into ws and https into wss, "/ws" is added to the base path, and the base's own
  // query (old=1) is dropped. In the token t&k=1+ the characters &, = and + become %26, %3D and
  // %2B; left bare, & would end the parameter early and + could be read as a space.
  struct Case {
    const char* base;
    const char* ws;
  } cases[] = {
      {"http://127.0.0.1:8787", "ws://127.0.0.1:8787/ws?room=a%20b&role=presenter&token=t%26k%3D1%2B&v=2"},
      {"https://relay.example.org/r?old=1",
       "wss://relay.example.org/r/ws?room=a%20b&role=presenter&token=t%26k%3D1%2B&v=2"},
  };
  Reconnects r;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    RelayClient client(c.base, r.options());
    client.setSlug("a b");
    client.setToken("t&k=1+");
    // Fully encoded, because the default form of toString decodes some escapes and would hide a
    // difference.
    EXPECT_EQ(client.webSocketUrl().toString(QUrl::FullyEncoded).toStdString(), c.ws);
  }
}

// ---- room creation ------------------------------------------------------------------------

qv::CreateRoomRequest roomRequest() {
  qv::CreateRoomRequest r;
  r.slug = "talk-1";
  r.title = "Talk";
  r.presenterName = "Ada";
  r.presenterLang = "en";
  r.languages = {"en", "de"};
  r.llmEnabled = true;
  return r;
}

TEST(RelayClientCreateRoom, PostsTheRequestUnderTheBasePathAndDecodesA200) {
  LoopbackHttpServer http([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Response{200, createdBody(), "application/json", {}};
  });
  Reconnects r;
  // The base path has no trailing slash here, yet "api/rooms" must be added below "relay" and not
  // replace it.
  RelayClient client(http.baseUrl() + "relay", r.options());
  auto out = finish(client.createRoom(roomRequest()));
  ASSERT_FALSE(out.error);
  ASSERT_TRUE(out.value);
  EXPECT_EQ(out.value->presenterToken, "tok-1");
  EXPECT_EQ(out.value->room.slug, "talk-1");
  EXPECT_FALSE(out.value->relay);

  ASSERT_EQ(http.requests().size(), 1u);
  const auto& req = http.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/relay/api/rooms");
  EXPECT_EQ(req.headers.at("content-type"), "application/json");
  auto body = qv::json::parse(req.body);
  EXPECT_EQ(body, qv::json::Json(roomRequest()));
  // The comparison above uses the same encoder on both sides and could not notice an extra key, so
  // its absence is checked separately.
  EXPECT_FALSE(body.contains("presenterToken"));
}

TEST(RelayClientCreateRoom, CompletesWhenTheClientIsGoneMeanwhile) {
  LoopbackHttpServer http([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Response{200, createdBody(), "application/json", {}};
  });
  Reconnects r;
  auto client = std::make_unique<RelayClient>(http.baseUrl(), r.options());
  Outcome<qv::CreateRoomResponse> out;
  // The request is started here, but no events run before the client is destroyed on the next
  // line. What remains of the coroutine therefore has to finish without touching the client.
  capture(client->createRoom(roomRequest()), &out);
  client.reset();
  ASSERT_TRUE(runUntil([&] { return out.done; }));
  ASSERT_TRUE(out.value);
  EXPECT_EQ(out.value->presenterToken, "tok-1");
}

TEST(RelayClientCreateRoom, TheRoomIsMadeWhileTheCallingThreadRunsNoEvents) {
  // The application's own relay runs on threads of its own. This thread runs no events until the
  // relay holds the room, as a main thread busy with other work would: the request must not wait
  // for it, nor its time-out count it.
  qv::relay::EmbeddedRelay relay(qv::relay::EmbeddedRelay::Options{});
  // Blocks until the relay has started and reports its port.
  const std::uint16_t port = relay.start().get();
  Reconnects r;
  RelayClient::Options options = r.options();
  // The relay's own creation key is handed to the client, which then creates the room on it.
  options.creationKey = relay.creationKey();
  RelayClient client("http://127.0.0.1:" + std::to_string(port), options);
  Outcome<qv::CreateRoomResponse> out;
  capture(client.createRoom(roomRequest()), &out);
  // Bounds the sleeping loop, so a request that does wait for this thread ends in a failure and
  // not in a hang.
  const auto bound = std::chrono::steady_clock::now() + 2min;
  while (relay.roomCount() == 0 && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(relay.roomCount(), 1);

  // Only now does this thread run events, which lets the coroutine resume and deliver the answer.
  ASSERT_TRUE(runUntil([&] { return out.done; }));
  ASSERT_TRUE(out.value);
  EXPECT_EQ(out.value->room.slug, "talk-1");
  EXPECT_EQ(out.value->room.title, "Talk");
}

TEST(RelayClientCreateRoom, AnythingButStatus200IsARefusalWithTheRelaysText) {
  // A string under "error" becomes the text, so 409 gives "Relay 409: meetup name taken".
  // Otherwise the raw body is used, as with {"error":5}, where the value is no string. A 201 is
  // refused even with a valid room in its body. The invalid byte ff is replaced by U+FFFD, which
  // is ef bf bd in UTF-8.
  struct Case {
    int status;
    std::string body;
    std::string contentType;
    std::string description;
  } cases[] = {
      {409, R"({"error":"meetup name taken"})", "application/json", "Relay 409: meetup name taken"},
      {201, createdBody(), "application/json", "Relay 201: " + createdBody()},
      {500, "<html>upstream failed</html>", "text/plain", "Relay 500: <html>upstream failed</html>"},
      {400, R"({"error":5})", "application/json", R"(Relay 400: {"error":5})"},
      {404, "no such route", "text/plain", "Relay 404: no such route"},
      {502, "bad \xff byte", "text/plain", "Relay 502: bad \xef\xbf\xbd byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    LoopbackHttpServer http([&](const LoopbackHttpServer::Request&) {
      return LoopbackHttpServer::Response{c.status, c.body, c.contentType, {}};
    });
    Reconnects r;
    RelayClient client(http.baseUrl(), r.options());
    auto out = finish(client.createRoom(roomRequest()));
    // Must stop the test here: rethrowing an empty exception_ptr is undefined.
    ASSERT_TRUE(out.error);
    try {
      std::rethrow_exception(out.error);
    } catch (const RelayError& e) {
      EXPECT_EQ(e.kind(), RelayError::Kind::http);
      EXPECT_EQ(e.code(), c.status);
      EXPECT_EQ(e.what(), c.description);
    } catch (...) {
      ADD_FAILURE() << "not a RelayError";
    }
  }
}

TEST(RelayClientCreateRoom, TransportAndDecodingFailuresAreThrownAsThemselves) {
  Reconnects r;
  {
    // Relies on nothing listening at this port, so the connection itself fails and there is no
    // HTTP status to report.
    RelayClient client("http://127.0.0.1:" + std::to_string(qv::test::freeLoopbackPort()) + "/", r.options());
    auto out = finish(client.createRoom(roomRequest()));
    ASSERT_TRUE(out.error);
    try {
      // RelayError is caught first, so it fails the test even where it would also match the
      // handler below.
      std::rethrow_exception(out.error);
    } catch (const RelayError&) {
      ADD_FAILURE() << "a transport failure is no refusal";
    } catch (const qv::Err& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
  {
    // Status 200 but no "room": the relay accepted, so the failure has to surface as a decoding
    // error and not as a refusal.
    LoopbackHttpServer http([](const LoopbackHttpServer::Request&) {
      return LoopbackHttpServer::Response{
          200, R"({"presenterToken":"t","joinUrl":"u"})", "application/json", {}};
    });
    RelayClient client(http.baseUrl(), r.options());
    auto out = finish(client.createRoom(roomRequest()));
    ASSERT_TRUE(out.error);
    EXPECT_THROW(std::rethrow_exception(out.error), qv::json::DecodingError);
  }
}

TEST(RelayClientRandomName, TakesTheSlugWhateverTheStatusAndNothingOtherwise) {
  // The status plays no part: a 404 with a string slug still gives a name. A numeric slug, an
  // array and a body that is not JSON each give no name.
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> name;
  } cases[] = {
      {200, R"({"slug":"brave-otter"})", "brave-otter"},
      {404, R"({"slug":"calm-heron"})", "calm-heron"},
      {200, R"({"slug":7})", std::nullopt},
      {200, R"(["brave-otter"])", std::nullopt},
      {200, "brave-otter", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    LoopbackHttpServer http([&](const LoopbackHttpServer::Request&) {
      return LoopbackHttpServer::Response{c.status, c.body, "application/json", {}};
    });
    auto out = finish(RelayClient::randomName(http.baseUrl()));
    ASSERT_TRUE(out.value);
    // Two optionals are nested: the outer one says the task returned, the inner one is the name or
    // its absence.
    EXPECT_EQ(*out.value, c.name);
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(http.requests()[0].method, "GET");
    EXPECT_EQ(http.requests()[0].target, "/api/names/random");
  }
  // An unreachable server, text that is no URL and an empty base all end in an empty name, not in
  // an exception.
  for (std::string base :
       {"http://127.0.0.1:" + std::to_string(qv::test::freeLoopbackPort()) + "/", std::string("not a url"), std::string()}) {
    SCOPED_TRACE(base);
    auto out = finish(RelayClient::randomName(base));
    ASSERT_TRUE(out.value);
    EXPECT_EQ(*out.value, std::nullopt);
  }
}

// ---- the presenter socket -----------------------------------------------------------------

TEST(RelayClientSocket, OpensAtWsUnderTheBasePathWithTheQueryInOrder) {
  TestRelay relay;
  Reconnects r;
  Recorded rec(relay.baseUrl("/relay/"), r.options());
  // Replaces the tok-1 set by Recorded; the token is read when the socket is opened.
  rec.client->setToken("tok&en=1");
  rec.client->open();
  // Reported inside open(), before any event has run.
  EXPECT_EQ(rec.states, std::vector<State>{State::connecting});
  ASSERT_TRUE(runUntil([&] { return relay.count() == 1; }));
  const QUrl& url = relay.peer(0).requestUrl;
  EXPECT_EQ(url.path().toStdString(), "/relay/ws");
  EXPECT_EQ(url.query(QUrl::FullyEncoded).toStdString(), "room=talk-1&role=presenter&token=tok%26en%3D1&v=2");
  rec.client->disconnect();
}

// Before open() nothing is sent; from then on a message waits for the socket, across a drop
// and a reconnect, and goes out in the order it was sent; pings never wait.
TEST(RelayClientSocket, MessagesSentWhileTheSocketReconnectsGoOutInOrderOnceItIsBack) {
  TestRelay relay;
  Reconnects r;
  // Holds the reconnect back, so the test decides how long the client stays without a socket.
  r.immediate = false;
  Recorded rec(relay.baseUrl(), r.options());
  std::vector<std::string> undelivered;
  rec.client->onUndelivered = [&](const PresenterMessage& m) { undelivered.push_back(label(m.encode())); };

  // Must turn up nowhere: the relay's first frame is expected to be "while connecting".
  rec.client->send(reply("before open"));
  rec.client->open();
  rec.client->send(reply("while connecting"));  // goes out once the socket is open
  ASSERT_TRUE(runUntil([&] { return relay.count() == 1 && !relay.peer(0).received.empty(); }));
  rec.client->send(reply("open"));
  ASSERT_TRUE(runUntil([&] { return relay.peer(0).received.size() == 2; }));

  relay.peer(0).ws->abort();  // the relay drops the socket
  ASSERT_TRUE(runUntil([&] { return r.waiting.size() == 1; }));
  EXPECT_EQ(rec.states.back(), State::connecting);
  rec.client->send(reply("while reconnecting 1"));
  // Sent between two replies while there is no socket; if it were queued it would stand between
  // them in the second list.
  rec.client->send(PresenterMessage{PresenterMessage::Ping{}});
  rec.client->send(reply("while reconnecting 2"));
  r.waiting.front()();
  ASSERT_TRUE(runUntil([&] { return relay.count() == 2 && relay.peer(1).received.size() == 2; }));
  rec.client->send(reply("reconnected"));
  ASSERT_TRUE(runUntil([&] { return relay.peer(1).received.size() == 3; }));
  rec.client->disconnect();
  // Once the close has arrived, so has everything sent before it, and the lists can be compared in
  // full.
  ASSERT_TRUE(runUntil([&] { return relay.peer(1).closed; }));

  std::vector<std::string> first, second;
  for (const auto& f : relay.peer(0).received) first.push_back(label(f));
  for (const auto& f : relay.peer(1).received) second.push_back(label(f));
  EXPECT_EQ(first, (std::vector<std::string>{"while connecting", "open"}));
  EXPECT_EQ(second, (std::vector<std::string>{"while reconnecting 1", "while reconnecting 2", "reconnected"}));
  // Covers "before open" too: it is dropped without a report.
  EXPECT_TRUE(undelivered.empty());
}

// What cannot wait is handed to onUndelivered: one past the limit at once, one whose wait ran out,
// and everything still waiting when the connection is ended for good.
TEST(RelayClientSocket, MessagesThatCannotWaitAreReportedUndelivered) {
  TestRelay relay;
  Reconnects r;
  r.immediate = false;
  // The three endings share one relay, so connections are counted from the number present at the
  // start of each round.
  for (const char* ending : {"limit", "wait", "disconnect"}) {
    SCOPED_TRACE(ending);
    RelayClient::Options options = r.options();
    options.outboxLimit = 2;
    options.outboxWait = std::string(ending) == "wait" ? 50ms : 1h;
    Recorded rec(relay.baseUrl(), options);
    std::vector<std::string> undelivered;
    rec.client->onUndelivered = [&](const PresenterMessage& m) { undelivered.push_back(label(m.encode())); };
    const std::size_t before = relay.count();
    rec.client->open();
    ASSERT_TRUE(runUntil([&] { return relay.count() == before + 1; }));
    // Drops the entries of earlier rounds, so a size of 1 below means this client's reconnect.
    r.waiting.clear();
    relay.last().ws->abort();
    ASSERT_TRUE(runUntil([&] { return r.waiting.size() == 1; }));
    rec.client->send(reply("a"));
    rec.client->send(reply("b"));
    if (std::string(ending) == "limit") {
      rec.client->send(reply("c"));
      // With a limit of 2, a and b fill the queue and c is handed back during send() itself; the
      // two older messages keep their places.
      EXPECT_EQ(undelivered, (std::vector<std::string>{"c"}));
    } else if (std::string(ending) == "wait") {
      ASSERT_TRUE(runUntil([&] { return undelivered.size() == 2; }));
      EXPECT_EQ(undelivered, (std::vector<std::string>{"a", "b"}));
      r.waiting.front()();  // back, but too late for them
      ASSERT_TRUE(runUntil([&] { return relay.count() == before + 2; }));
      // Gives a message sent by mistake time to arrive before its absence is checked.
      runFor(100ms);
      EXPECT_TRUE(relay.last().received.empty());
    } else {
      rec.client->disconnect();
      // Reported before disconnect() returns, in the order the messages were sent.
      EXPECT_EQ(undelivered, (std::vector<std::string>{"a", "b"}));
    }
    // Ends the client while undelivered still exists: that list is declared after rec and so
    // destroyed before it. In the limit round, a and b are handed back here. In the disconnect
    // round this is a second call.
    rec.client->disconnect();
  }
}

TEST(RelayClientSocket, ReconnectDelaysGrowToTenSecondsAndAFrameStartsThemAgain) {
  TestRelay relay;
  // Sockets 1 to 7 are dropped and the eighth stays open. Only the seventh delivers a frame first,
  // and its 50 ms give the client time to read it before the abort.
  relay.onConnect = [](TestRelay::Peer& peer, std::size_t n) {
    if (n == 7) peer.ws->sendTextMessage(R"({"type":"stats","attendees":1,"byLang":{"en":1}})");
    if (n <= 7) {
      QWebSocket* ws = peer.ws;
      QTimer::singleShot(n == 7 ? 50 : 0, ws, [ws] { ws->abort(); });
    }
  };
  Reconnects r;
  Recorded rec(relay.baseUrl(), r.options());
  rec.client->open();
  ASSERT_TRUE(runUntil([&] { return r.delays.size() == 7 && relay.count() == 8; }));
  std::vector<long> seconds;
  // The counts are milliseconds, in spite of the list's name.
  for (auto d : r.delays) seconds.push_back(static_cast<long>(d.count()));
  // Sockets 1 to 4 double the delay from 1000 to 8000; the next doubling would be 16000 and is
  // held at 10000, for sockets 5 and 6. The seventh delivered a frame, so the delay after it is
  // 1000 again. A completed handshake alone does not reset it.
  EXPECT_EQ(seconds, (std::vector<long>{1000, 2000, 4000, 8000, 10000, 10000, 1000}));
  EXPECT_EQ(std::count(rec.states.begin(), rec.states.end(), State::disconnected), 0);
  // Eight sockets opened but one frame came: connected is reported for a frame, not for an open
  // socket.
  EXPECT_EQ(std::count(rec.states.begin(), rec.states.end(), State::connected), 1);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_TRUE(rec.messages[0].is<RelayMessage::Stats>());
  rec.client->disconnect();

  // The delay rule itself, past the point the relay above reached.
  EXPECT_EQ(RelayClient::reconnectDelay(0), 1s);
  // Doubling a hundred times would overflow an integer, so the limit has to hold for any large
  // attempt number as well.
  EXPECT_EQ(RelayClient::reconnectDelay(100), 10s);
}

TEST(RelayClientSocket, ARefusedUpgradeIsRetriedLikeAnyFailure) {
  LoopbackHttpServer http([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Response{
        426, R"({"error":"protocol","min":1,"max":2})", "application/json", {}};
  });
  Reconnects r;
  r.immediate = false;
  Recorded rec(http.baseUrl(), r.options());
  rec.client->open();
  ASSERT_TRUE(runUntil([&] { return r.waiting.size() == 1; }));
  // One connecting from open() and one from the failure; the refusal does not lead to
  // disconnected.
  EXPECT_EQ(rec.states, (std::vector<State>{State::connecting, State::connecting}));
  EXPECT_EQ(r.delays, std::vector<std::chrono::milliseconds>{1s});
  ASSERT_EQ(http.requests().size(), 1u);
  EXPECT_EQ(http.requests()[0].target, "/ws?room=talk-1&role=presenter&token=tok-1&v=2");
  rec.client->disconnect();
}

TEST(RelayClientSocket, DisconnectWhileAReconnectWaitsOpensNothing) {
  TestRelay relay;
  Reconnects r;
  r.immediate = false;
  Recorded rec(relay.baseUrl(), r.options());
  rec.client->open();
  ASSERT_TRUE(runUntil([&] { return relay.count() == 1; }));
  relay.peer(0).ws->abort();
  ASSERT_TRUE(runUntil([&] { return r.waiting.size() == 1; }));
  EXPECT_EQ(rec.states, (std::vector<State>{State::connecting, State::connecting}));

  rec.client->disconnect();
  // The held callback outlives the disconnect, as a timer already due would, and must find that no
  // connection is wanted any more.
  r.waiting.front()();
  runFor(100ms);
  EXPECT_EQ(relay.count(), 1u);
  EXPECT_EQ(rec.states, (std::vector<State>{State::connecting, State::connecting, State::disconnected}));
}

TEST(RelayClientSocket, WelcomeStoresTheHelloThenDeliversWelcomeAndTheRestoredPoll) {
  TestRelay relay;
  const std::string poll =
      R"(,"relay":)" + std::string(kHello) +
      R"(,"poll":{"id":"p1","type":"single","question":{"en":"Tea?"},"options":[{"id":"o1","texts":{"en":"Yes"}}],"state":"open","openedAt":1700000000000})"
      R"(,"pollTally":{"id":"p1","state":"open","total":2,"results":[{"optionId":"o1","count":2}]})";
  relay.onConnect = [&](TestRelay::Peer& peer, std::size_t) {
    peer.ws->sendTextMessage(QString::fromStdString(welcome(poll)));
    peer.ws->sendTextMessage("not json");
    peer.ws->sendTextMessage(QString::fromStdString(welcome()));  // no hello: the stored one stays
    peer.ws->sendBinaryMessage(R"({"type":"stats","attendees":2,"byLang":{"de":2}})");
  };
  Reconnects r;
  Recorded rec(relay.baseUrl(), r.options());
  std::vector<bool> helloWhenDelivered;
  // Replaces the handler set by Recorded, in order to note whether the hello was already stored
  // when each message was delivered.
  rec.client->onMessage = [&](const RelayMessage& m) {
    rec.messages.push_back(m);
    helloWhenDelivered.push_back(rec.client->relayHello().has_value());
  };
  rec.client->open();
  // Four frames give four messages, though not one each: the first welcome yields the welcome and
  // the restored poll, "not json" yields nothing, and the last two yield one each.
  ASSERT_TRUE(runUntil([&] { return rec.messages.size() == 4; }));
  // Lets a surplus message show itself before the exact count is checked.
  runFor(50ms);

  ASSERT_EQ(rec.messages.size(), 4u);
  EXPECT_TRUE(rec.messages[0].is<RelayMessage::Welcome>());
  const auto* restore = rec.messages[1].as<RelayMessage::PollRestore>();
  ASSERT_TRUE(restore);
  EXPECT_EQ(restore->poll.id, "p1");
  ASSERT_TRUE(restore->tally);
  EXPECT_EQ(restore->tally->total, 2);
  EXPECT_TRUE(rec.messages[2].is<RelayMessage::Welcome>());
  ASSERT_TRUE(rec.messages[3].is<RelayMessage::Stats>());  // a binary frame is read the same way
  EXPECT_EQ(rec.messages[3].as<RelayMessage::Stats>()->attendees, 2);
  EXPECT_EQ(helloWhenDelivered, (std::vector<bool>{true, true, true, true}));
  ASSERT_TRUE(rec.client->relayHello());
  EXPECT_EQ(rec.client->relayHello()->capabilities, (std::vector<std::string>{"stage", "chat"}));
  // Every frame, the undecodable one included, reports connected.
  EXPECT_EQ(rec.states, (std::vector<State>{State::connecting, State::connected, State::connected,
                                            State::connected, State::connected}));
  rec.client->disconnect();
}

TEST(RelayClientSocket, PingsOnItsIntervalUntilDisconnected) {
  EXPECT_EQ(RelayClient::Options{}.pingInterval, 20s);

  TestRelay relay;
  Reconnects r;
  Recorded rec(relay.baseUrl(), r.options(20ms));
  rec.client->open();
  ASSERT_TRUE(runUntil([&] { return relay.count() == 1 && relay.peer(0).received.size() >= 3; }));
  rec.client->disconnect();
  // Waits for the close so that pings still on their way are counted before the copy is taken.
  ASSERT_TRUE(runUntil([&] { return relay.peer(0).closed; }));
  // A copy, so pings arriving later would make the two sizes differ.
  const auto pings = relay.peer(0).received;
  for (const auto& frame : pings) EXPECT_EQ(frame, R"({"type":"ping"})");
  runFor(100ms);
  EXPECT_EQ(relay.peer(0).received.size(), pings.size());
}

// The relay answers pings in order with a bare pong: the pong of a keep-alive ping still on its
// way is not the answer to the ping sent after it.
TEST(RelayClientSocket, HandledSoFarIsAnsweredByItsOwnPingsPongNotAnEarlierOne) {
  TestRelay relay;
  Reconnects r;
  relay.onConnect = [](TestRelay::Peer& peer, std::size_t) { peer.ws->sendTextMessage(QString::fromStdString(welcome())); };
  Recorded rec(relay.baseUrl(), r.options());
  rec.client->open();
  ASSERT_TRUE(runUntil([&] { return rec.messages.size() == 1; }));
  rec.client->send(PresenterMessage{PresenterMessage::Ping{}});  // as the keep-alive timer sends it
  auto handled = std::make_shared<Outcome<bool>>();
  // Sends a ping of its own, which is why the relay is expected to hold two frames before the
  // first pong.
  capture(rec.client->handledSoFar(30s), handled.get());
  const auto pong = [&] {
    relay.peer(0).ws->sendTextMessage(R"({"type":"pong"})");
    // A frame behind it: once it is delivered, the pong before it has been read.
    const std::size_t before = rec.messages.size();
    relay.peer(0).ws->sendTextMessage(QString::fromStdString(welcome()));
    return runUntil([&] { return rec.messages.size() > before; });
  };
  ASSERT_TRUE(runUntil([&] { return relay.peer(0).received.size() == 2; }));
  ASSERT_TRUE(pong());
  // Two pings are outstanding and this pong belongs to the first, so the wait must still be open.
  EXPECT_FALSE(handled->done) << "answered by the keep-alive's pong";
  ASSERT_TRUE(pong());
  ASSERT_TRUE(runUntil([&] { return handled->done; }));
  EXPECT_EQ(handled->value, std::optional<bool>(true));
  rec.client->disconnect();
}

TEST(RelayClientSocket, DisconnectLetsHandedMessagesOutThenClosesWith1001) {
  TestRelay relay;
  relay.onConnect = [](TestRelay::Peer& peer, std::size_t) {
    peer.ws->sendTextMessage(QString::fromStdString(welcome()));
  };
  Reconnects r;
  Recorded rec(relay.baseUrl(), r.options());
  rec.client->open();
  // A delivered welcome proves the handshake is over, so this test covers closing an open socket.
  ASSERT_TRUE(runUntil([&] { return !rec.messages.empty(); }));

  const std::string filler(4000, 'x');
  // About 800 kB in all, handed over without running events, so plenty is still unsent when
  // disconnect() is called.
  for (int i = 0; i < 200; ++i) rec.client->send(reply(std::to_string(i) + filler));
  rec.client->disconnect();
  // The owner hears disconnected at once, although the socket is still sending in the background.
  EXPECT_EQ(rec.states.back(), State::disconnected);
  rec.client.reset();  // the owner drops the client at once

  ASSERT_TRUE(runUntil([&] { return relay.peer(0).closed; }));
  const auto& got = relay.peer(0).received;
  ASSERT_EQ(got.size(), 200u);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(label(got[static_cast<std::size_t>(i)]), std::to_string(i) + filler);
  // 1001 is the WebSocket code for "going away"; a torn connection would not carry it.
  EXPECT_EQ(relay.peer(0).closeCode, 1001);
  EXPECT_EQ(relay.count(), 1u);
}

TEST(RelayClientSocket, DisconnectBeforeTheHandshakeStillDeliversWhatWasSent) {
  TestRelay relay;
  Reconnects r;
  Recorded rec(relay.baseUrl(), r.options());
  rec.client->open();
  // No events run between open() and the destruction of the client, so the handshake cannot have
  // finished when these are sent.
  for (int i = 0; i < 3; ++i) rec.client->send(reply("early " + std::to_string(i)));
  rec.client->disconnect();
  rec.client.reset();

  // The socket has to complete its handshake, send the three messages and close, all after its
  // client is gone.
  ASSERT_TRUE(runUntil([&] { return relay.count() == 1 && relay.peer(0).closed; }));
  std::vector<std::string> got;
  for (const auto& f : relay.peer(0).received) got.push_back(label(f));
  EXPECT_EQ(got, (std::vector<std::string>{"early 0", "early 1", "early 2"}));
  EXPECT_EQ(relay.peer(0).closeCode, 1001);
}

TEST(RelayClientSocket, FramesOfASocketThatWasLeftAreIgnored) {
  TestRelay relay;
  Reconnects r;
  Recorded rec(relay.baseUrl(), r.options());
  rec.client->open();
  ASSERT_TRUE(runUntil([&] { return relay.count() == 1; }));
  rec.client->disconnect();
  // Taken after disconnect(), so it ends with disconnected and any later report would make a
  // difference.
  const auto states = rec.states;
  // A frame and then a drop on the abandoned socket: the first must not report connected, the
  // second must not schedule a reconnect.
  relay.peer(0).ws->sendTextMessage(QString::fromStdString(welcome()));
  relay.peer(0).ws->abort();
  runFor(100ms);
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_EQ(rec.states, states);
  EXPECT_TRUE(r.delays.empty());
}

}  // namespace
