// The room engine over real loopback sockets: routes and room creation, the room channel
// acceptance, the presenter channel, room state, captions and the idle sweep.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <filesystem>
#include <thread>

#include "RoomCoreFixture.h"
#include "Shared/Relay/ERContent.h"
#include "Shared/Relay/ERJSONWriter.h"
#include "support/TempDir.h"

using namespace qv::relay;
using namespace qv::relay::test;

namespace {

// The fixture starts a relay with the room engine on a loopback port, and the tests drive it with
// HTTP requests and WebSocket clients. Replies are mostly compared as whole strings, so key order
// and left-out keys are part of what is checked; this text is pasted into such expectations and
// must match the relay's own byte for byte. State that no reply shows is read or arranged through
// onEngine, which runs a job on the relay queue and waits for it. A pong marks that the earlier
// messages of the same socket have been handled, so a ping closes a series of sends that have no
// answer of their own.
const std::string hello =
    R"({"protocolVersion":2,"minProtocolVersion":1,"capabilities":["transcript","qa","qa.anonymous","meet",)"
    R"("icebreakers","polls","polls.meet","qa2","reactions","stage","chat","recap","recap.email","companion"],)"
    R"("impl":"asio"})";

// Leaves the other options at their defaults. The result goes to start(), which replaces the relay
// made in SetUp and sets a new port, so rooms and clients must be made after that call.
EmbeddedRelay::Options withStatic(std::string dir) {
  EmbeddedRelay::Options o;
  o.staticDir = std::move(dir);
  return o;
}
EmbeddedRelay::Options withPublicURL(std::string url) {
  EmbeddedRelay::Options o;
  o.publicURL = std::move(url);
  return o;
}

// ---- routes -------------------------------------------------------------------------------

TEST_F(RoomCoreTest, OptionsIsAnsweredWithCorsHeadersAloneOnEveryPath) {
  // A channel path, an API route and a path with no route of its own must answer alike, so no room
  // lookup, token check or fallback page may come before the OPTIONS answer.
  for (const char* path : {"/ws", "/api/rooms", "/anything"}) {
    SCOPED_TRACE(path);
    const HttpReply r = http("OPTIONS", path);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.hasHeader("Access-Control-Allow-Origin: *"));
    EXPECT_TRUE(r.hasHeader("Access-Control-Allow-Methods: GET,POST,OPTIONS"));
    EXPECT_TRUE(r.hasHeader("Access-Control-Allow-Headers: content-type"));
    // The search is case-sensitive: the lower-case content-type in the Allow-Headers value does
    // not match, while a real Content-Type header line would.
    EXPECT_EQ(r.head.find("Content-Type"), std::string::npos);
    EXPECT_EQ(r.body, "");
  }
}

TEST_F(RoomCoreTest, HealthAndRandomNames) {
  HttpReply r = http("GET", "/api/health");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.hasHeader("Content-Type: application/json"));
  // The room count is taken at the time of each request: 0 here, then 1 after a creation that
  // gives nothing but a slug.
  EXPECT_EQ(r.body, R"({"ok":true,"rooms":0,"relay":)" + hello + "}");
  createRoom(R"({"slug":"abc"})");
  EXPECT_EQ(http("GET", "/api/health").body, R"({"ok":true,"rooms":1,"relay":)" + hello + "}");
  EXPECT_EQ(relay->roomCount(), 1);

  r = http("POST", "/api/names/random");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(isSlug(member(r.body, "slug"))) << r.body;
  // The slug is random, so it is read from the reply and put back into the expected text. That
  // proves the body holds this one key and nothing else.
  EXPECT_EQ(r.body, R"({"slug":")" + member(r.body, "slug") + R"("})");
}

// A plain TEST without the fixture, because the fixture passes ERCore::factory itself. Here the
// relay gets options alone and must pick the room engine on its own.
TEST(RoomEngineDefault, TheRelayRunsTheRoomEngineByDefault) {
  EmbeddedRelay relay{EmbeddedRelay::Options{}};
  const std::uint16_t port = relay.start().get();
  RawClient c(port);
  // The request is written by hand, so the length is too: {"slug":"abc"} is 14 bytes. The header
  // name is spelled out instead of taken from erCreationKeyHeader, so a change to that constant
  // shows up here.
  c.send("POST /api/rooms HTTP/1.1\r\nHost: h\r\nX-Quorvella-Creation-Key: " + relay.creationKey() +
         "\r\nContent-Length: 14\r\n\r\n{\"slug\":\"abc\"}");
  EXPECT_EQ(c.readResponse().rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(relay.roomCount(), 1);
  relay.stop();
  // Stopping the relay also brings its room count back to 0.
  EXPECT_EQ(relay.roomCount(), 0);
}

TEST_F(RoomCoreTest, ApiPathsThatNoRouteServesAreNotFound) {
  createRoom(R"({"slug":"abc"})");
  // With room abc present, /api/rooms/Abc is still not found: this route does not fold case,
  // unlike the room parameter of /ws. GET /api/rooms fails because the path serves POST, and
  // unknown /api paths get a JSON 404 instead of the web app's page.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/rooms"}, {"GET", "/api/rooms/Abc"}, {"GET", "/api/rooms/zzz"}, {"GET", "/api/nope"},
           {"GET", "/api/rooms/"}}) {
    SCOPED_TRACE(path);
    const HttpReply r = http(method, path);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"error":"not found"})");
    EXPECT_TRUE(r.hasHeader("Content-Type: application/json"));
  }
  const HttpReply info = http("GET", "/api/rooms/abc");
  EXPECT_EQ(info.status, 200);
  // These are the defaults of a room made from a slug alone: the title falls back to the slug, the
  // presenter language to en, and the language list holds just that language.
  EXPECT_EQ(info.body,
            R"({"slug":"abc","title":"abc","presenterName":"","presenterLang":"en","languages":["en"],)"
            R"("llmEnabled":false,"live":false,"attendeeCount":0,"chat":{"presenter":true}})");
}

TEST_F(RoomCoreTest, CreatingARoomAnswersRoomTokenJoinLinkAndRelay) {
  // Each value needs some cleaning: slug and title are trimmed, the slug is lower-cased, pt_br
  // becomes pt-BR, and the number 1 counts as true. In the languages the presenter's own comes
  // first and its repeat is dropped, so de, EN, pt-br gives pt-BR, de, en.
  const HttpReply r = http("POST", "/api/rooms",
                           R"({"slug":"  My-Talk ","title":" Talk ","presenterName":"Ada","presenterLang":"pt_br",)"
                           R"("languages":["de","EN","pt-br"],"llmEnabled":1,"moderation":true})");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string token = member(r.body, "presenterToken");
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(r.body,
            R"({"room":{"slug":"my-talk","title":"Talk","presenterName":"Ada","presenterLang":"pt-BR",)"
            R"("languages":["pt-BR","de","en"],"llmEnabled":true,"live":false,"attendeeCount":0,"moderation":true,)"
            R"("chat":{"presenter":true}},"presenterToken":")" +
                token + R"(","joinUrl":"http://127.0.0.1:8787/m/my-talk","relay":)" + hello + "}");
}

TEST_F(RoomCoreTest, RoomCreationNeedsTheRelaysKey) {
  const std::string body = R"({"slug":"squat"})";
  // Builds the request itself because the fixture's http() adds the right key to every POST to
  // /api/rooms, which would hide the refusals.
  const auto post = [&](const std::string& keyLine) {
    return httpExchange(port, "POST /api/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\n" + keyLine +
                                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  // No header, a wrong key and a header with an empty value are refused with the same answer.
  for (const std::string& keyLine : {std::string(), std::string(erCreationKeyHeader) + ": wrong\r\n",
                                     std::string(erCreationKeyHeader) + ": \r\n"}) {
    const HttpReply r = post(keyLine);
    EXPECT_EQ(r.status, 403) << keyLine;
    EXPECT_EQ(r.body, R"({"error":"forbidden"})");
  }
  // A refused creation must leave nothing behind, or the name would be taken although the caller
  // was told no.
  EXPECT_EQ(http("GET", "/api/rooms/squat").status, 404);
  EXPECT_EQ(relay->creationKey().size(), 32u);
  EXPECT_EQ(post("X-Quorvella-Creation-Key: " + relay->creationKey() + "\r\n").status, 200);
  // Each relay makes its own key.
  EmbeddedRelay other({});
  EXPECT_NE(other.creationKey(), relay->creationKey());
  // An empty key opens creation, as on a relay shared by many presenters.
  EmbeddedRelay::Options open;
  open.creationKey = "";
  start(open);
  // start() made a new engine with no rooms, so the name squat, taken on the first relay a moment
  // ago, is free again. That is why the answer is 200 and not 409.
  EXPECT_EQ(post("").status, 200);
}

TEST_F(RoomCoreTest, JoinLinksFollowForwardedHeadersOrThePublicURL) {
  HttpReply r = http("POST", "/api/rooms", R"({"slug":"fwd"})",
                     "X-Forwarded-Proto: https\r\nX-Forwarded-Host: talk.example\r\n");
  // The forwarded scheme and host replace http and the Host header, so a relay behind a proxy
  // hands out links that work from outside.
  EXPECT_EQ(member(r.body, "joinUrl"), "https://talk.example/m/fwd");
  start(withPublicURL("https://relay.example/base/"));
  r = http("POST", "/api/rooms", R"({"slug":"pub"})");
  EXPECT_EQ(member(r.body, "joinUrl"), "https://relay.example/base/m/pub");
}

TEST_F(RoomCoreTest, RoomCreationRefusals) {
  struct Case {
    std::string body;
    int status;
    std::string answer;
  };
  const std::string slugRule = R"({"error":"slug must be 3-40 chars: a-z 0-9 -"})";
  const std::string errorPage = "<!doctype html><title>Internal Server Error</title><h1>500 Internal Server Error</h1>";
  // Refusals come in three kinds. Unreadable JSON is a 400 of its own; readable JSON without a
  // good slug gets the slug rule, which covers an array, a number, two letters, a leading hyphen
  // and an underscore. A bare null and bad languages end in the 500 page. One bad entry, as in
  // ["de",true], fails the whole request.
  const std::vector<Case> cases = {
      {"{nope", 400, R"({"error":"bad json"})"},
      {"null", 500, errorPage},
      {"[1,2]", 400, slugRule},
      {R"({"slug":"ab"})", 400, slugRule},
      {R"({"slug":"-abc"})", 400, slugRule},
      {R"({"slug":"a_bc"})", 400, slugRule},
      {R"({"slug":7})", 400, slugRule},
      {R"({"slug":"abc","presenterLang":"--"})", 500, errorPage},
      {R"({"slug":"abc","languages":"de"})", 500, errorPage},
      {R"({"slug":"abc","languages":["de",true]})", 500, errorPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const HttpReply r = http("POST", "/api/rooms", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.answer);
    if (c.status == 500) {
      EXPECT_TRUE(r.hasHeader("Content-Type: text/html;charset=utf-8"));
    }
  }
  // The last three cases carry the valid slug abc, so this also proves that languages are checked
  // before the room is stored.
  EXPECT_EQ(relay->roomCount(), 0);
  const auto logs = logLines();
  // All 500 replies show the same page, so the log is where the two causes can be told apart: a
  // bad language code, or a languages value that is no list of strings.
  EXPECT_NE(std::find(logs.begin(), logs.end(), "createRoom error: normLang"), logs.end());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "createRoom error: languages.map"), logs.end());
  // A slug of 41 characters is cut to 40 before the check.
  const HttpReply longSlug = http("POST", "/api/rooms", R"({"slug":")" + std::string(41, 'a') + R"("})");
  EXPECT_EQ(longSlug.status, 200);
}

TEST_F(RoomCoreTest, PresenterTokenIsKeptFromSixteenCharacters) {
  // The boundary from both sides: a given token of 15 characters is replaced by a generated one of
  // 32, without an error, while the one of 16 on the next line is kept as it is.
  EXPECT_EQ(createRoom(R"({"slug":"short","presenterToken":"0123456789abcde"})").size(), 32u);
  EXPECT_EQ(createRoom(R"({"slug":"given","presenterToken":"0123456789abcdef"})"), "0123456789abcdef");
}

TEST_F(RoomCoreTest, RecreatingARoomNeedsItsTokenAndKeepsItsPeople) {
  const std::string token = createRoom(R"({"slug":"talk","title":"First","presenterName":"Ada","moderation":true})");
  auto a = attendee("talk", "attendee1");
  a->send(R"({"type":"hello"})");
  ASSERT_TRUE(onEngine([](ERCore& c) { return c.room("talk")->attendees.size() == 1; }));
  // Plants a recap of the finished talk directly in the engine, so the end of the test can tell
  // what re-creation clears from what it keeps.
  onEngine([](ERCore& c) {
    auto room = c.room("talk");
    room->recap.set("en", "<p>recap</p>");
    room->recapAt = 5;
    room->recapUrl = "https://x";
  });

  // No token, a wrong one, and the right one with an x added. The last catches a comparison that
  // stops at the length of the stored token.
  for (const std::string& wrong : {std::string(R"({"slug":"talk"})"), std::string(R"({"slug":"talk","presenterToken":"nope"})"),
                                   std::string(R"({"slug":"talk","presenterToken":")" + token + R"(x"})")}) {
    SCOPED_TRACE(wrong);
    const HttpReply r = http("POST", "/api/rooms", wrong);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body, R"({"error":"meetup name taken"})");
  }
  // A bad language on re-creation changes nothing at all.
  HttpReply r = http("POST", "/api/rooms", R"({"slug":"talk","presenterToken":")" + token + R"(","title":"New","languages":[true]})");
  // The token is right here, so the request gets as far as the languages. The new title must not
  // have been written by then, which means all input is checked before the first change.
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(member(http("GET", "/api/rooms/talk").body, "title"), "First");

  r = http("POST", "/api/rooms", R"({"slug":"TALK","presenterToken":")" + token + R"(","title":"","languages":["fr"]})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(member(r.body, "presenterToken"), token);
  // TALK finds the room talk. The empty title keeps First, while the absent presenter name goes
  // back to empty and the absent presenter language to en, which then leads the languages before
  // fr.
  EXPECT_NE(r.body.find(R"("title":"First","presenterName":"","presenterLang":"en","languages":["en","fr"])"), std::string::npos)
      << r.body;
  // Moderation stays when the key is absent.
  EXPECT_NE(r.body.find(R"("moderation":true)"), std::string::npos);
  // Every socket of the room hears of the change.
  EXPECT_NE(a->nextOf("room.update").find(R"("languages":["en","fr"])"), std::string::npos);
  // The attendee's record survives, but the recap, its time and its link belong to the previous
  // talk and are gone.
  EXPECT_TRUE(onEngine([](ERCore& c) {
    auto room = c.room("talk");
    return room->attendees.size() == 1 && room->recap.empty() && room->recapAt == 0 && !room->recapUrl;
  }));
  EXPECT_EQ(relay->roomCount(), 1);
}

TEST_F(RoomCoreTest, RoomInfoWritesSwitchesOnlyWhenOn) {
  createRoom(R"({"slug":"room"})");
  struct Case {
    // Runs on the relay queue against a room built for that case alone, so the cases can't affect
    // one another.
    std::function<void(ERRoom&)> arrange;
    std::string tail;  // from "attendeeCount" on
  };
  // Switches that are off leave no key at all. The end of a chat is written as the time left on
  // the engine's clock: t0 + 5000 gives 5000, and t0 - 5000 gives 0 instead of a negative number.
  // A closed chat writes closed and drops endsIn even when an end time is set.
  const std::vector<Case> cases = {
      {[](ERRoom&) {}, R"("attendeeCount":0,"chat":{"presenter":true}})"},
      {[](ERRoom& r) { r.qaOpen = r.moderation = r.threadsLocked = r.anonymousOff = true; },
       R"("attendeeCount":0,"qaOpen":true,"moderation":true,"threadsLocked":true,"anonymousOff":true,"chat":{"presenter":true}})"},
      {[](ERRoom& r) { r.anonymousOff = true; r.recapEmail = ERRecapEmailOffer{}; },
       R"("attendeeCount":0,"anonymousOff":true,"chat":{"presenter":true},"recapEmail":{}})"},
      {[](ERRoom& r) { r.recapEmail = ERRecapEmailOffer{true}; },
       R"("attendeeCount":0,"chat":{"presenter":true},"recapEmail":{"newsletter":true}})"},
      {[](ERRoom& r) { r.chat.presenter = false; r.chat.endsAt = t0 + 5000; r.chat.handoff = ERChatHandoff{}; },
       R"("attendeeCount":0,"chat":{"presenter":false,"endsIn":5000,"handedOff":true}})"},
      {[](ERRoom& r) { r.chat.endsAt = t0 - 5000; }, R"("attendeeCount":0,"chat":{"presenter":true,"endsIn":0}})"},
      {[](ERRoom& r) { r.chat.endsAt = t0 + 5000; r.chat.closed = true; },
       R"("attendeeCount":0,"chat":{"presenter":true,"closed":true}})"},
  };
  for (const auto& c : cases) {
    const std::string json = onEngine([&](ERCore& core) {
      // This room is never added to the core. roomInfo gets by with the room it is given and the
      // clock, so no creation request is needed to test it.
      ERRoom fresh("room", "token");
      c.arrange(fresh);
      return ERJSONWriter::write(core.roomInfo(fresh));
    });
    SCOPED_TRACE(json);
    // The keys before attendeeCount are the same for each case and are covered by other tests, so
    // only the tail is compared.
    EXPECT_EQ(json.substr(json.find("\"attendeeCount\"")), c.tail);
  }
}

TEST(RoomRules, JsonEqualityIsByKindContentAndKeyOrder) {
  // Objects keep their keys in the order given and compare that way, so the same pairs in another
  // order are unequal. Code comparing two values must build both in the same order.
  EXPECT_FALSE(ERJ::o({{"a", 1}, {"b", 2}}) == ERJ::o({{"b", 2}, {"a", 1}}));
  EXPECT_TRUE(ERJ(ERJ::Array{ERJ(1), ERJ(2)}) == ERJ(ERJ::Array{ERJ(1), ERJ(2)}));
  // Kinds are not converted for a comparison: the number 1 and true differ.
  EXPECT_FALSE(ERJ(1) == ERJ(true));
  EXPECT_TRUE(ERJ(nullptr) == ERJ(nullptr));
}

// ---- the room channel --------------------------------------------------------------------

TEST_F(RoomCoreTest, RoomChannelAcceptance) {
  const std::string token = createRoom(R"({"slug":"room"})");
  // A second room, so that a token valid for one room can be tried on another.
  createRoom(R"({"slug":"other"})");
  // Twelve characters that mix lower and upper case, digits, a hyphen and an underscore, all of
  // which an identity may contain.
  const std::string uid = "abcdEFGH-_12";
  struct Case {
    std::string query;
    int status;
    std::string body;
  };
  // Versions below 1, fractional or not numeric are refused with the accepted range, even with a
  // good token. A presenter token must match whole and belong to the room asked for. For
  // attendees, a uid of 7 characters, a secret of 15 and an absent secret count as malformed,
  // which is 400 and not 403.
  const std::vector<Case> cases = {
      {"room=nope&uid=" + uid + "&secret=" + secretOf(uid), 404, "no such room"},
      {"v=0&room=room&role=presenter&token=" + token, 426, R"({"error":"protocol","min":1,"max":2})"},
      {"v=1.5&room=room&role=presenter&token=" + token, 426, R"({"error":"protocol","min":1,"max":2})"},
      {"v=abc&room=room&role=presenter&token=" + token, 426, R"({"error":"protocol","min":1,"max":2})"},
      {"v=2&room=room&role=presenter", 403, "bad token"},
      {"v=2&room=room&role=presenter&token=" + token.substr(1), 403, "bad token"},
      {"v=2&room=other&role=presenter&token=" + token, 403, "bad token"},
      {"v=2&room=room&uid=abcdefg&secret=" + secretOf(uid), 400, "bad identity"},
      {"v=2&room=room&uid=" + uid + "&secret=0123456789abcde", 400, "bad identity"},
      {"v=2&room=room&uid=" + uid, 400, "bad identity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // A plain GET without upgrade headers is enough: these refusals come before the handshake, as
    // ordinary HTTP replies whose status and body can be read.
    const HttpReply r = http("GET", "/ws?" + c.query);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  // Accepted: no "v" counts as 1, a higher one is accepted, the slug is read in any case.
  RoomClient p(port, "/ws?room=ROOM&role=presenter&token=" + token);
  EXPECT_EQ(p.nextOf("presenter.welcome").substr(0, 30), R"({"type":"presenter.welcome","r)");
  RoomClient a(port, "/ws?v=3&room=room&uid=" + uid + "&secret=" + secretOf(uid));
  a.send(R"({"type":"x"})");
  EXPECT_TRUE(onEngine([&](ERCore& c) { return c.room("room")->attendee(uid) != nullptr; }));
  // Known uid, other secret.
  const HttpReply mismatch = http("GET", "/ws?room=room&uid=" + uid + "&secret=" + secretOf(uid) + "x");
  // Both secrets are well formed, so this is not the 400 of a malformed identity. The uid is
  // already bound to the secret it first connected with.
  EXPECT_EQ(mismatch.status, 403);
  EXPECT_EQ(mismatch.body, "identity mismatch");
  // The same identity again reuses the record.
  RoomClient again(port, "/ws?room=room&uid=" + uid + "&secret=" + secretOf(uid));
  again.send(R"({"type":"x"})");
  // Both clients are still open, so one record must hold two sockets; a second record would count
  // the same person twice.
  EXPECT_TRUE(onEngine([&](ERCore& c) {
    auto room = c.room("room");
    return room->attendees.size() == 1 && room->attendee(uid)->sockets.size() == 2;
  }));
}

TEST_F(RoomCoreTest, AttendeeRecordIsMadeOnlyWhenTheUpgradeIsAccepted) {
  createRoom(R"({"slug":"room"})");
  const std::string uid = "attendee1";
  // A request that passes the identity check but is no WebSocket handshake.
  const HttpReply r = http("GET", "/ws?room=room&uid=" + uid + "&secret=" + secretOf(uid));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "upgrade failed");
  // If the identity check already made the record, this request would have bound the uid to its
  // secret, and the real connection below, with another secret, would be refused as a mismatch.
  EXPECT_EQ(onEngine([](ERCore& c) { return c.room("room")->attendees.size(); }), 0u);
  // So the uid is still free for whoever really connects with it.
  RoomClient a(port, "/ws?room=room&uid=" + uid + "&secret=another-secret-0123456789");
  a.send(R"({"type":"x"})");
  EXPECT_EQ(onEngine([&](ERCore& c) { return c.room("room")->attendee(uid)->secret; }), "another-secret-0123456789");
}

// ---- presenter channel -------------------------------------------------------------------

TEST_F(RoomCoreTest, PresenterWelcomePongAndStats) {
  const std::string token = createRoom(R"({"slug":"room","title":"T","languages":["de"]})");
  auto a = attendee("room", "attendee1");
  a->send(R"({"type":"x"})");
  // An attendee enters the count and the language statistics with a profile, not with a socket.
  // One of the two connected here has a profile, hence the count of 1 below.
  setProfile("room", "attendee1", "de");
  auto b = attendee("room", "attendee2");  // no profile: online, not counted

  auto p = presenter("room", token);
  // The room is already live in the presenter's own welcome, so the state changes before the
  // welcome is written. next() instead of nextOf() pins the exact order of the opening frames:
  // welcome, room.update, stats, chat.stats.
  EXPECT_EQ(p->next(),
            R"({"type":"presenter.welcome","room":{"slug":"room","title":"T","presenterName":"","presenterLang":"en",)"
            R"("languages":["en","de"],"llmEnabled":false,"live":true,"attendeeCount":1,"chat":{"presenter":true}},)"
            R"("questions":[],"pendingJobs":[],"relay":)" +
                hello + "}");
  const std::string update = p->next();
  // The start is enough here because the whole frame is compared further down with what both
  // attendees got: one text goes to every socket of the room.
  EXPECT_EQ(update.substr(0, 40), R"({"type":"room.update","room":{"slug":"ro)");
  EXPECT_EQ(p->next(), R"({"type":"stats","attendees":1,"byLang":{"de":1}})");
  EXPECT_EQ(p->next(), R"({"type":"chat.stats","chats":0,"messages":0})");
  p->send(R"({"type":"ping"})");
  EXPECT_EQ(p->next(), R"({"type":"pong"})");
  // Attendees learn that the room is live.
  EXPECT_EQ(a->nextOf("room.update"), update);
  EXPECT_EQ(b->nextOf("room.update"), update);
}

TEST_F(RoomCoreTest, AReconnectingPresenterReplacesTheOldSocket) {
  const std::string token = createRoom(R"({"slug":"room"})");
  auto a = attendee("room", "attendee1");
  auto first = presenter("room", token);
  first->nextOf("chat.stats");  // the last frame of the presenter welcome
  EXPECT_NE(a->nextOf("room.update").find(R"("live":true)"), std::string::npos);

  auto second = presenter("room", token);
  // next() returns an empty string when a close frame comes and keeps its code and reason. The
  // welcome had to be read up to chat.stats first, or one of its frames would be returned here
  // instead.
  EXPECT_EQ(first->next(), "");
  EXPECT_EQ(first->closeCode, 4000);
  EXPECT_EQ(first->closeReason, "replaced");
  // The room went dark for a moment, then is live again.
  EXPECT_NE(a->nextOf("room.update").find(R"("live":false)"), std::string::npos);
  EXPECT_NE(a->nextOf("room.update").find(R"("live":true)"), std::string::npos);
  second->nextOf("chat.stats");  // the last frame of the presenter welcome
  second->send(R"({"type":"ping"})");
  EXPECT_EQ(second->next(), R"({"type":"pong"})");
  // With no successor connected, the room goes dark and stays so.
  second.reset();
  EXPECT_NE(a->nextOf("room.update").find(R"("live":false)"), std::string::npos);
}

TEST_F(RoomCoreTest, MalformedMessagesAreIgnoredButCountAsActivity) {
  const std::string token = createRoom(R"({"slug":"room"})");
  auto p = presenter("room", token);
  p->nextOf("chat.stats");  // the last frame of the presenter welcome
  // The presenter connected at t0. Moving the clock before sending tells activity caused by
  // messages from activity caused by the connection.
  setNow(t0 + 1000);
  // Text that isn't JSON, an array, an object without a type, a type that isn't a string, and an
  // unknown type.
  for (const char* text : {"not json", "[1]", "{}", R"({"type":5})", R"({"type":"no.such"})"}) p->send(text);
  p->send(R"({"type":"ping"})");
  // next() skips nothing, so this also proves that none of the five messages got an answer or
  // closed the socket.
  EXPECT_EQ(p->next(), R"({"type":"pong"})");
  EXPECT_EQ(onEngine([](ERCore& c) { return c.room("room")->lastActive; }), t0 + 1000);
}

TEST_F(RoomCoreTest, RoomConfigChangesTheRoomAndTellsEverySocket) {
  const std::string token = createRoom(R"({"slug":"room","title":"Old","presenterName":"Ada","languages":["de"]})");
  auto p = presenter("room", token);
  p->nextOf("chat.stats");  // the last frame of the presenter welcome
  auto a = attendee("room", "attendee1");

  // A blank title leaves the old one, but an empty presenter name is taken as given. FR becomes
  // fr, an empty language list still holds the presenter's language, and any non-empty string,
  // such as yes, switches llmEnabled on.
  p->send(R"({"type":"room.config","title":"  ","presenterName":"","presenterLang":"FR","languages":[],"llmEnabled":"yes"})");
  const std::string expected =
      R"({"type":"room.update","room":{"slug":"room","title":"Old","presenterName":"","presenterLang":"fr",)"
      R"("languages":["fr"],"llmEnabled":true,"live":true,"attendeeCount":0,"chat":{"presenter":true}}})";
  EXPECT_EQ(p->nextOf("room.update"), expected);
  EXPECT_EQ(a->nextOf("room.update"), expected);

  // Languages follow the presenter language just set; absent keys stay.
  p->send(R"({"type":"room.config","presenterLang":"de_ch","languages":["en","de-CH"]})");
  // de_ch becomes de-CH and moves to the front of en, de-CH, which gives de-CH, en without a
  // repeat. The title, the name and llmEnabled were not in this message and keep their values.
  EXPECT_NE(p->nextOf("room.update").find(R"("title":"Old","presenterName":"","presenterLang":"de-CH","languages":["de-CH","en"],"llmEnabled":true)"),
            std::string::npos);
}

// The room's languages the presenter's computer does not translate reach every phone, in the
// room's own codes, and leave the room's record once none is left.
TEST_F(RoomCoreTest, UntranslatedLanguagesAreToldToPhones) {
  const std::string token = createRoom(R"({"slug":"room","languages":["de","th"]})");
  auto p = presenter("room", token);
  p->nextOf("chat.stats");  // the last frame of the presenter welcome
  auto a = attendee("room", "attendee1");
  p->send(R"({"type":"room.config","untranslated":["TH","th"]})");
  // TH and th come down to one th. The search text includes the neighbouring keys and so fixes the
  // place of the new key between languages and llmEnabled.
  EXPECT_NE(a->nextOf("room.update").find(R"("languages":["en","de","th"],"untranslated":["th"],"llmEnabled")"),
            std::string::npos);
  auto late = attendee("room", "attendee2");
  EXPECT_NE(late->nextOf("welcome").find(R"("untranslated":["th"])"), std::string::npos);
  // A config without the key leaves it; an empty list clears it.
  p->send(R"({"type":"room.config","title":"New"})");
  EXPECT_NE(a->nextOf("room.update").find(R"("untranslated":["th"])"), std::string::npos);
  p->send(R"({"type":"room.config","untranslated":[]})");
  // An empty list is told by leaving the key out, not by writing [].
  EXPECT_EQ(a->nextOf("room.update").find("untranslated"), std::string::npos);
}

// A room made knowing them tells its first phones before any presenter socket; made again
// without the key, it keeps them.
TEST_F(RoomCoreTest, UntranslatedLanguagesGivenAtCreationAreToldFromTheFirstMoment) {
  const std::string token = createRoom(R"({"slug":"room","languages":["de","th"],"untranslated":["TH","th"]})");
  // No presenter has connected yet, so what this welcome says can come from the creation request
  // alone.
  auto a = attendee("room", "attendee1");
  EXPECT_NE(a->nextOf("welcome").find(R"("untranslated":["th"])"), std::string::npos);
  createRoom(R"({"slug":"room","languages":["de","th"],"presenterToken":")" + token + R"("})");
  EXPECT_NE(a->nextOf("room.update").find(R"("untranslated":["th"])"), std::string::npos);
}

TEST_F(RoomCoreTest, AnEndedTalkIsToldToEveryoneAndTheNextTalkStartsFresh) {
  const std::string token = createRoom(R"({"slug":"room"})");
  auto p = presenter("room", token);
  p->nextOf("chat.stats");  // the last frame of the presenter welcome
  auto a = attendee("room", "attendee1");
  // ended is separate from live: the presenter is still connected, so the update carries both as
  // true.
  p->send(R"({"type":"room.config","ended":true})");
  EXPECT_NE(a->nextOf("room.update").find(R"("live":true,"ended":true)"), std::string::npos);
  // A phone that joins in the recap window learns it in its welcome.
  auto late = attendee("room", "attendee2");
  EXPECT_NE(late->nextOf("welcome").find(R"("ended":true)"), std::string::npos);
  // The same room made again for the next talk is not ended.
  createRoom(R"({"slug":"room","presenterToken":")" + token + R"("})");
  EXPECT_EQ(a->nextOf("room.update").find(R"("ended")"), std::string::npos);
}

TEST_F(RoomCoreTest, RoomConfigWithABadLanguageChangesNothing) {
  const std::string token = createRoom(R"({"slug":"room","title":"Old"})");
  auto p = presenter("room", token);
  p->nextOf("chat.stats");  // the last frame of the presenter welcome
  // Title and name are valid here and come before the bad language. They must not be applied, so
  // the whole message is checked before the room is touched.
  p->send(R"({"type":"room.config","title":"New","presenterName":"Bob","presenterLang":"--"})");
  p->send(R"({"type":"room.config","title":"New","languages":{"0":"de"}})");
  p->send(R"({"type":"ping"})");
  // No broadcast came before the pong.
  EXPECT_EQ(p->next(), R"({"type":"pong"})");
  EXPECT_EQ(member(http("GET", "/api/rooms/room").body, "title"), "Old");
  EXPECT_EQ(member(http("GET", "/api/rooms/room").body, "presenterName"), "");
  const auto logs = logLines();
  // The presenter gets no error frame for a rejected config; the cause goes to the log and the
  // socket stays in use.
  EXPECT_NE(std::find(logs.begin(), logs.end(), "handler error normLang"), logs.end());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "handler error languages.map"), logs.end());
}

TEST_F(RoomCoreTest, QuestionTranslationsAreTrimmedAndAllOrNothing) {
  const std::string token = createRoom(R"({"slug":"room"})");
  // The question is put into the engine directly, so the test needs no attendee to ask it.
  onEngine([](ERCore& c) {
    auto q = std::make_shared<ERQuestion>();
    q->id = "q1";
    q->original = "Why?";
    q->originalLang = "en";
    q->texts.set("en", ERJ("Why?"));
    c.room("room")->questions.set("q1", q);
  });
  auto p = presenter("room", token);
  p->nextOf("chat.stats");  // the last frame of the presenter welcome
  // Single bad texts are skipped: de_de is stored as de-DE and trimmed, while the blank fr and the
  // numeric es are left out. In the next message the bad language code -- rejects everything,
  // including the good ja.
  p->send(R"({"type":"question.translations","id":"q1","texts":{"de_de":"  Warum? ","fr":"  ","es":5}})");
  p->send(R"({"type":"question.translations","id":"q1","texts":{"ja":"なぜ","--":"x"}})");
  p->send(R"({"type":"ping"})");
  p->nextOf("pong");
  // The original en text is still there, and the new one follows it in the order of insertion.
  EXPECT_EQ(onEngine([](ERCore& c) { return ERJSONWriter::write(ERJ(c.room("room")->question("q1")->texts)); }),
            R"({"en":"Why?","de-DE":"Warum?"})");
}

// ---- captions ----------------------------------------------------------------------------

TEST_F(RoomCoreTest, CaptionsReachEachAttendeeInItsLanguage) {
  const std::string token = createRoom(R"({"slug":"room","languages":["de","fr"]})");
  auto p = presenter("room", token);
  p->nextOf("chat.stats");  // the last frame of the presenter welcome
  auto en = attendee("room", "attendee-en");  // no profile: the presenter's language
  auto de = attendee("room", "attendee-de");
  auto fr = attendee("room", "attendee-fr");
  // An empty object is ignored as a message; it is sent so that the engine hears from the attendee
  // before its record is used below.
  en->send("{}");
  de->send("{}");
  fr->send("{}");
  // The empty job waits for one turn of the relay queue. setProfile follows the attendee pointer
  // without a check, so the records must exist before it runs.
  onEngine([](ERCore&) {});
  setProfile("room", "attendee-de", "de");
  setProfile("room", "attendee-fr", "fr");
  // A time other than t0 shows that t in the captions is the engine's clock when the segment
  // arrives.
  setNow(t0 + 42);

  // Volatile without a German translation: German readers get nothing yet.
  p->send(R"({"type":"segment","id":7,"final":false,"texts":{"fr":"Bonjour"},"source":" Hello ","speaker":"Ada"})");
  // Without a profile the attendee counts as reading the presenter's language, so its text is the
  // source, trimmed from " Hello ".
  EXPECT_EQ(en->nextOf("segment"),
            R"({"type":"segment","segment":{"id":7,"final":false,"text":"Hello","source":"Hello","t":1800000000042,"speaker":"Ada"}})");
  EXPECT_EQ(fr->nextOf("segment"),
            R"({"type":"segment","segment":{"id":7,"final":false,"text":"Bonjour","source":"Hello","t":1800000000042,"speaker":"Ada"}})");
  // Final still without German: the source text; then the translation in a later update.
  p->send(R"({"type":"segment","id":7.9,"final":true,"texts":null,"source":"Hello there","lang":"en"})");
  // This is the first segment the German reader sees, which proves the earlier partial was held
  // back. The id 7.9 is cut to 7, texts may be null, and lang en is left out because it is the
  // presenter's language.
  EXPECT_EQ(de->nextOf("segment"),
            R"({"type":"segment","segment":{"id":7,"final":true,"text":"Hello there","source":"Hello there","t":1800000000042}})");
  p->send(R"({"type":"segment","id":"7","final":true,"texts":{"de":"Hallo"},"source":"Hello there","lang":"es"})");
  // The id may also come as the string "7". Here lang is written, since es differs from the
  // presenter's language.
  EXPECT_EQ(de->nextOf("segment"),
            R"({"type":"segment","segment":{"id":7,"final":true,"text":"Hallo","source":"Hello there","t":1800000000042,"lang":"es"}})");
  // The presenter never gets its own captions back.
  p->send(R"({"type":"ping"})");
  EXPECT_EQ(p->nextOf("pong"), R"({"type":"pong"})");

  EXPECT_EQ(en->nextOf("segment"),
            R"({"type":"segment","segment":{"id":7,"final":true,"text":"Hello there","source":"Hello there","t":1800000000042}})");
  EXPECT_EQ(en->nextOf("segment"),
            R"({"type":"segment","segment":{"id":7,"final":true,"text":"Hello there","source":"Hello there","t":1800000000042,"lang":"es"}})");
  p->send(R"({"type":"segment","id":8,"final":true,"source":"Next"})");
  EXPECT_NE(en->nextOf("segment").find(R"("id":8)"), std::string::npos);
  // All sends with id 7 ended in one entry, which took over the last one's lang, and 8 came after
  // it. Segment 8 was sent without texts, but the store holds an empty object there, so readers of
  // texts need not check its kind.
  EXPECT_EQ(onEngine([](ERCore& c) {
              const auto& s = c.room("room")->segments;
              return s.size() == 2 && s[0].id == 7 && s[0].lang == "es" && s[1].id == 8 && s[1].texts.isObj();
            }),
            true);
}

// A language the room reads untranslated has no translation to wait for: its phones get every
// partial in the source text, as the presenter's own phones do, and a translation when one is sent
// after all. Late joiners are replayed the same way.
TEST_F(RoomCoreTest, PartialsReachALanguageTheRoomReadsUntranslatedInTheSourceText) {
  const std::string token = createRoom(R"({"slug":"room","languages":["de","th"],"untranslated":["th"]})");
  auto p = presenter("room", token);
  p->nextOf("chat.stats");
  auto de = attendee("room", "attendee-de");
  auto th = attendee("room", "attendee-th");
  de->send("{}");
  th->send("{}");
  onEngine([](ERCore&) {});
  setProfile("room", "attendee-de", "de");
  setProfile("room", "attendee-th", "th");
  setNow(t0);

  // Two partials of the same segment without any translation. The Thai reader must get both, the
  // German reader neither.
  p->send(R"({"type":"segment","id":7,"final":false,"texts":{},"source":"Hello"})");
  p->send(R"({"type":"segment","id":7,"final":false,"texts":{},"source":"Hello there"})");
  EXPECT_EQ(th->nextOf("segment"), R"({"type":"segment","segment":{"id":7,"final":false,"text":"Hello","source":"Hello","t":1800000000000}})");
  EXPECT_EQ(th->nextOf("segment"),
            R"({"type":"segment","segment":{"id":7,"final":false,"text":"Hello there","source":"Hello there","t":1800000000000}})");
  p->send(R"({"type":"segment","id":7,"final":false,"texts":{"th":"X","de":"Hallo"},"source":"Hello there"})");
  EXPECT_NE(th->nextOf("segment").find(R"("text":"X")"), std::string::npos);
  // German is translated: its partial without German still waits, as before.
  EXPECT_NE(de->nextOf("segment").find(R"("final":false,"text":"Hallo")"), std::string::npos);
  p->send(R"({"type":"segment","id":8,"final":false,"texts":{},"source":"Next"})");
  EXPECT_NE(th->nextOf("segment").find(R"("id":8,"final":false,"text":"Next")"), std::string::npos);
  p->send(R"({"type":"segment","id":8,"final":true,"texts":{},"source":"Next one"})");
  EXPECT_NE(de->nextOf("segment").find(R"("id":8,"final":true,"text":"Next one")"), std::string::npos)
      << "no German partial without German";
  EXPECT_NE(th->nextOf("segment").find(R"("id":8,"final":true,"text":"Next one")"), std::string::npos);
  p->send(R"({"type":"segment","id":9,"final":false,"texts":{},"source":"Then"})");
  EXPECT_NE(th->nextOf("segment").find(R"("id":9,"final":false,"text":"Then")"), std::string::npos);

  auto late = attendee("room", "attendee-late");
  late->send("{}");
  onEngine([](ERCore&) {});
  setProfile("room", "attendee-late", "th");
  // The language is read from the profile when the welcome is built. The first socket made the
  // record, the profile was added to it, and this second socket of the same uid is the one
  // replayed in Thai.
  auto again = attendee("room", "attendee-late");
  EXPECT_NE(again->nextOf("welcome").find(R"({"id":9,"final":false,"text":"Then")"), std::string::npos);
  // Once the room translates it, its partials wait for their translation like the others.
  p->send(R"({"type":"room.config","untranslated":[]})");
  p->send(R"({"type":"segment","id":10,"final":false,"texts":{},"source":"Later"})");
  p->send(R"({"type":"segment","id":10,"final":true,"texts":{},"source":"Later on"})");
  // The first frame for segment 10 is the final one: its partial was held back because Thai is no
  // longer on the untranslated list.
  EXPECT_NE(th->nextOf("segment").find(R"("id":10,"final":true)"), std::string::npos);
}

// A final's late translation comes after the next segment began: it updates its segment where it
// stands, for phones and late joiners, and a partial never takes a final's place.
TEST_F(RoomCoreTest, ALateTranslationUpdatesItsSegmentWhereItStands) {
  const std::string token = createRoom(R"({"slug":"room","languages":["de"]})");
  auto p = presenter("room", token);
  p->nextOf("chat.stats");
  auto de = attendee("room", "attendee-de");
  de->send("{}");
  onEngine([](ERCore&) {});
  setProfile("room", "attendee-de", "de");
  setNow(t0);

  p->send(R"({"type":"segment","id":7,"final":true,"texts":{},"source":"Hello"})");
  EXPECT_NE(de->nextOf("segment").find(R"("id":7,"final":true,"text":"Hello")"), std::string::npos);
  p->send(R"({"type":"segment","id":8,"final":false,"texts":{"de":"Und"},"source":"And"})");
  EXPECT_NE(de->nextOf("segment").find(R"("id":8,"final":false,"text":"Und")"), std::string::npos);
  p->send(R"({"type":"segment","id":7,"final":true,"texts":{"de":"Hallo"},"source":"Hello"})");
  EXPECT_NE(de->nextOf("segment").find(R"("id":7,"final":true,"text":"Hallo")"), std::string::npos);
  // A partial for a segment that is already final: it must change neither the stored text nor what
  // the phones show.
  p->send(R"({"type":"segment","id":7,"final":false,"texts":{"de":"Hal"},"source":"Hel"})");
  p->send(R"({"type":"segment","id":8,"final":true,"texts":{"de":"Und dann"},"source":"And then"})");
  EXPECT_NE(de->nextOf("segment").find(R"("id":8,"final":true,"text":"Und dann")"), std::string::npos)
      << "the partial after its final reached nobody";
  // Writes the store as id, F for final or P for partial, and source. Segment 7 keeps Hello and
  // not the late Hel, and it stays before 8 although its translation arrived after 8 began.
  EXPECT_EQ(onEngine([](ERCore& c) {
              std::string out;
              for (const auto& s : c.room("room")->segments)
                out += std::to_string(int(s.id)) + (s.final ? "F:" : "P:") + s.source + " ";
              return out;
            }),
            "7F:Hello 8F:And then ");

  auto late = attendee("room", "attendee-late");
  const std::string welcome = late->nextOf("welcome");
  const auto seven = welcome.find(R"({"id":7,"final":true)"), eight = welcome.find(R"({"id":8,"final":true)");
  EXPECT_TRUE(seven != std::string::npos && eight != std::string::npos && seven < eight) << welcome;
  // The search starts one character after the first hit, so it would find a second copy of segment
  // 7.
  EXPECT_EQ(welcome.find(R"({"id":7)", seven + 1), std::string::npos) << "one segment 7, in its place";

  // Sent as an update, a late translation of a kept segment says so to the phones; of one the store
  // no longer keeps (pushed out, or said before the room was made again) it is dropped, never
  // appended as a new caption. A first send is kept whatever its id.
  for (int i = 1001; i <= 1300; ++i)
    p->send(R"({"type":"segment","final":true,"source":"s","id":)" + std::to_string(i) + "}");
  // Three hundred new finals fill the store with 1001 to 1300 and push out 7 and 8. Reading all of
  // them here leaves the reader at the frames sent next.
  for (int i = 1001; i <= 1300; ++i) ASSERT_NE(de->nextOf("segment"), "");
  p->send(R"({"type":"segment","id":7,"final":true,"texts":{"de":"Alt"},"source":"Hello","update":true})");
  p->send(R"({"type":"segment","id":1005,"final":true,"texts":{"de":"Fünf"},"source":"s","update":true})");
  EXPECT_EQ(de->nextOf("segment"),
            R"({"type":"segment","segment":{"id":1005,"final":true,"text":"Fünf","source":"s","t":1800000000000,"update":true}})")
      << "the update of segment 7, gone from the store, reached the phone";
  p->send(R"({"type":"segment","id":7,"final":true,"texts":{"de":"Hallo"},"source":"Hello"})");
  EXPECT_NE(de->nextOf("segment").find(R"("id":7,"final":true,"text":"Hallo")"), std::string::npos);
  // After the update of 1005 the last send brings 7 back as a new entry at the end and pushes out
  // 1001. So the store runs from 1002 to 7, still 300 long, and index 3 is 1005 with its new
  // translation.
  EXPECT_EQ(onEngine([](ERCore& c) {
              const auto& s = c.room("room")->segments;
              return std::to_string(s.size()) + " " + std::to_string(int(s.front().id)) + " " +
                     std::to_string(int(s.back().id)) + " " + ERJSONWriter::write(s[3].texts);
            }),
            R"(300 1002 7 {"de":"Fünf"})");
  EXPECT_EQ(attendee("room", "attendee-later")->nextOf("welcome").find("update"), std::string::npos)
      << "a late joiner is replayed plain segments";
}

TEST_F(RoomCoreTest, TheCaptionStoreKeepsTheLatestThreeHundred) {
  const std::string token = createRoom(R"({"slug":"room"})");
  auto p = presenter("room", token);
  p->nextOf("chat.stats");  // the last frame of the presenter welcome
  // One more than the store holds: segment 1 must go when 301 arrives.
  for (int i = 1; i <= 301; ++i) p->send(R"({"type":"segment","final":true,"source":"s","id":)" + std::to_string(i) + "}");
  p->send(R"({"type":"ping"})");
  p->nextOf("pong");
  EXPECT_EQ(onEngine([](ERCore& c) {
              const auto& s = c.room("room")->segments;
              // Ids are kept as floating-point numbers, and std::to_string writes those with six
              // decimals, hence 2.000000.
              return std::to_string(s.size()) + " " + std::to_string(s.front().id) + " " + std::to_string(s.back().id);
            }),
            "300 2.000000 301.000000");
}

// ---- lifecycle ---------------------------------------------------------------------------

TEST_F(RoomCoreTest, SweepDropsIdleRoomsWithoutPresenterAndClosesTheirSockets) {
  const std::string liveToken = createRoom(R"({"slug":"live"})");
  createRoom(R"({"slug":"kept"})");
  createRoom(R"({"slug":"idle"})");
  auto p = presenter("live", liveToken);
  p->nextOf("chat.stats");  // the last frame of the presenter welcome
  auto a = attendee("idle", "attendee1");
  // The clock stands at t0. The room with a presenter is far past the limit, kept is exactly at
  // it, and idle is one millisecond over. Only the last may go: the limit itself still counts as
  // in time, and a connected presenter protects a room of any age.
  onEngine([](ERCore& c) {
    c.room("live")->lastActive = t0 - 100 * ERCore::idleRoomMs;
    c.room("kept")->lastActive = t0 - ERCore::idleRoomMs;
    c.room("idle")->lastActive = t0 - ERCore::idleRoomMs - 1;
  });
  // The sweep is called directly on the queue, so the test doesn't have to wait for it to come
  // round.
  onEngine([](ERCore& c) { c.sweep(); });
  EXPECT_EQ(relay->roomCount(), 2);
  EXPECT_EQ(http("GET", "/api/rooms/idle").status, 404);
  EXPECT_EQ(http("GET", "/api/rooms/kept").status, 200);
  // No frame has this type, so nextOf reads past everything still waiting until the close frame,
  // whose code and reason are then checked.
  EXPECT_EQ(a->nextOf("no frame of this type"), "");
  EXPECT_EQ(a->closeCode, 1000);
  EXPECT_EQ(a->closeReason, "");
  p->send(R"({"type":"ping"})");
  EXPECT_EQ(p->nextOf("pong"), R"({"type":"pong"})");
}

TEST_F(RoomCoreTest, ResetForgetsEveryRoom) {
  createRoom(R"({"slug":"one"})");
  createRoom(R"({"slug":"two"})");
  EXPECT_EQ(relay->roomCount(), 2);
  // The relay itself keeps running after a reset and answers for the forgotten rooms with 404.
  onEngine([](ERCore& c) { c.reset(); });
  EXPECT_EQ(relay->roomCount(), 0);
  EXPECT_EQ(http("GET", "/api/rooms/one").status, 404);
}

TEST_F(RoomCoreTest, AttendeesComingAndGoingUpdateTheCount) {
  const std::string token = createRoom(R"({"slug":"room"})");
  auto first = attendee("room", "attendee1");
  first->send("{}");
  setProfile("room", "attendee1", "en");
  auto p = presenter("room", token);
  // One attendee with a profile and one socket. From here on the count follows people, not
  // sockets.
  EXPECT_EQ(p->nextOf("stats"), R"({"type":"stats","attendees":1,"byLang":{"en":1}})");
  // A second socket of a counted attendee, and closing one of two, change nothing.
  auto second = attendee("room", "attendee1");
  second->send("{}");
  second.reset();
  first->send("{}");
  onEngine([](ERCore&) {});
  p->send(R"({"type":"ping"})");
  // nextOf skips what is left of the presenter's welcome, here at least chat.stats, so that the
  // strict next() calls below start from a known place.
  EXPECT_EQ(p->nextOf("pong"), R"({"type":"pong"})");
  // Wait for the close of the second socket to be seen.
  for (int i = 0; i < 200 && onEngine([](ERCore& c) { return c.room("room")->attendee("attendee1")->sockets.size(); }) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  p->send(R"({"type":"ping"})");
  // The loop above waited for the second socket to leave the record, for at most 200 tries 5 ms
  // apart. next() getting the pong first proves that its closing sent the presenter nothing.
  EXPECT_EQ(p->next(), R"({"type":"pong"})");
  first.reset();
  // The attendee's last socket is gone, so the presenter gets the new count in a room update and
  // then the statistics, where a language with no readers is dropped instead of shown as 0.
  EXPECT_NE(p->next().find(R"("attendeeCount":0)"), std::string::npos);
  EXPECT_EQ(p->next(), R"({"type":"stats","attendees":0,"byLang":{}})");
}

// ---- the web app -------------------------------------------------------------------------

TEST_F(RoomCoreTest, WithoutAWebAppEveryPageSaysSo) {
  for (const char* path : {"/", "/m/room", "/index.html"}) {
    const HttpReply r = http("GET", path);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.hasHeader("Content-Type: text/plain;charset=utf-8"));
    // rfind with position 0 tests for a prefix; the text inside the parentheses is left open.
    EXPECT_EQ(r.body.rfind("quorvella relay is running. PWA not built (", 0), 0u) << r.body;
  }
}

TEST_F(RoomCoreTest, TheWebAppIsServedWithItsIndexFallback) {
  qv::test::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path root = dir.pathStd();
  fs::create_directories(root / "assets");
  std::ofstream(root / "index.html") << "<html>index</html>";
  std::ofstream(root / "assets" / "app.js") << "export {};";
  std::ofstream(root / "site.webmanifest") << "{}";
  std::ofstream(root / "notes.txt") << "notes";
  // The relay from SetUp has no web app folder. This replaces it with one that does, before the
  // room is made, since rooms don't carry over to the new relay.
  start(withStatic(dir.pathStd()));
  createRoom(R"({"slug":"room"})");

  HttpReply r = http("GET", "/assets/app.js");
  EXPECT_EQ(r.body, "export {};");
  // Files under assets may be cached for a year without asking again. Files outside it, such as
  // notes.txt below, must be checked each time.
  EXPECT_TRUE(r.hasHeader("Cache-Control: public, max-age=31536000, immutable"));
  EXPECT_TRUE(r.hasHeader("Content-Type: text/javascript;charset=utf-8"));

  r = http("GET", "/notes.txt");
  EXPECT_EQ(r.body, "notes");
  EXPECT_TRUE(r.hasHeader("Cache-Control: no-cache"));

  r = http("GET", "/site.webmanifest");
  EXPECT_TRUE(r.hasHeader("Content-Disposition: filename=\"site.webmanifest\""));

  // Paths that match no file get the index page with status 200, so the web app can handle them
  // itself. That includes a folder and the encoded form of ../../etc/passwd, which is answered
  // like any other unknown path.
  for (const char* path : {"/m/room", "/m/room/", "/nothing/here", "/%2e%2e/%2e%2e/etc/passwd", "/assets/"}) {
    SCOPED_TRACE(path);
    r = http("GET", path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<html>index</html>");
    EXPECT_TRUE(r.hasHeader("Content-Type: text/html"));
    EXPECT_TRUE(r.hasHeader("Cache-Control: no-cache"));
  }
  // A path that is not valid percent-encoding is the client's error.
  r = http("GET", "/bad%zzescape");
  // %zz is no pair of hexadecimal digits. Such a path is refused instead of getting the index page
  // like an unknown one.
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(r.hasHeader("Content-Type: text/plain;charset=utf-8"));

  // An existing room without a recap and a room that doesn't exist give the same 404 page, with or
  // without a language in the query.
  for (const char* path : {"/m/room/recap", "/m/room/recap/", "/m/none/recap?lang=de"}) {
    SCOPED_TRACE(path);
    r = http("GET", path);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.hasHeader("Content-Type: text/html; charset=utf-8"));
    EXPECT_NE(r.body.find("No recap yet."), std::string::npos);
  }
  // A malformed recap slug goes to the web app.
  EXPECT_EQ(http("GET", "/m/Room/recap").body, "<html>index</html>");

  // The file is removed while the relay runs, and the next request notices: whether there is a web
  // app is decided per request, not once at the start.
  fs::remove(root / "index.html");
  r = http("GET", "/m/room");
  EXPECT_EQ(r.body.rfind("quorvella relay is running. PWA not built (", 0), 0u);
}

}  // namespace
