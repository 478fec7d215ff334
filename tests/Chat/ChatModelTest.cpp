// The chat model on its own: its operations are injected fakes that record what it sends and
// answer what it asks, and its clock is a manual one.

#include <QCoroTimer>
#include <gtest/gtest.h>

#include "Chat/ChatModel.h"
#include "Chat/HostedChatLink.h"
#include "Shared/Foundation/JsonCoding.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"
#include "support/OfKind.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::test;

namespace {

// Exercises the chat model without a relay or service: events go in through handle(), and results
// are read from the commands caught by send, the requests caught by http and the model's public
// state. The flag given to handle() says whether an event came over the hosted link or from the
// relay, which matters once a hand-off has succeeded. The send fake answers a roster request on
// the spot, so a hand-off runs through unless a test removes the roster or makes http fail. Window
// arithmetic uses the manual clock, while timers and coroutines still need the real event loop,
// turned by runTask, runUntil and runFor.
PresenterChat chatWith(const std::string& id, const std::string& lang, int messages, std::int64_t unread = 0) {
  PresenterChat c;
  c.id = id;
  c.peer = ChatPeer{"uid-" + id, "Ana", "fox", "#112233", lang};
  for (int i = 1; i <= messages; ++i) {
    PresenterChat::Message m;
    m.id = id + "-m" + std::to_string(i);
    m.seq = i;
    m.original = "hola " + std::to_string(i);
    m.originalLang = lang;
    c.messages.push_back(m);
  }
  c.unread = unread;
  return c;
}

// Keeps duplicate uids as given, so tests can check how the model deals with them. The single chat
// belongs to the first uid, or to an empty one when the list is empty.
ChatRoster rosterOf(std::vector<std::string> uids) {
  ChatRoster r;
  for (const auto& uid : uids) r.participants.push_back(ChatPeer{uid, "N", "fox", "#000000", "en"});
  r.chats.push_back(ChatRoster::Entry{"c1", "presenter", uids.empty() ? "" : uids.front(), ""});
  return r;
}

// The fakes read roster, answer, httpFailure and httpDelay at the moment they are called, so a
// test can change them between steps. sent and requests grow until a test clears them.
class ChatModelTest : public ::testing::Test {
 protected:
  ChatModelTest() {
    ChatModel::Options options;
    options.clock = clock.clock();
    // Short, so that a test with no roster reaches the timeout quickly.
    options.rosterWait = 20ms;
    options.linkSchedule = [](std::chrono::milliseconds, std::function<void()>) {};  // no reconnects
    model = std::make_unique<ChatModel>(options);
    // The roster is handed over before send returns, so the model must already be waiting for it
    // when it sends the request.
    model->send = [this](const PresenterMessage& m) {
      if (const auto* chat = m.as<PresenterMessage::Chat>()) {
        sent.push_back(chat->command);
        if (chat->command.is<ChatCommand::Roster>() && roster) model->handle(ChatEvent{ChatEvent::Roster{*roster}}, false);
      }
    };
    // The request is recorded before the delay, so a test can see that it is under way while the
    // answer is still pending. A set httpFailure is thrown as a transport error, and the answer is
    // read only after the delay.
    model->http = [this](ChatModel::HttpRequest request) -> QCoro::Task<ChatModel::HttpResponse> {
      requests.push_back(request);
      if (httpDelay > 0ms) co_await QCoro::sleepFor(httpDelay);
      if (httpFailure) throw Err(*httpFailure);
      co_return answer;
    };
  }

  template <class T>
  std::vector<T> sentOf() const {
    return qv::test::ofKind<T>(sent);
  }

  ChatModel::HostedTarget target(std::string base = "https://chat.example.org") {
    ChatModel::HostedTarget t;
    t.base = std::move(base);
    t.accountKey = "key-123";
    t.slug = "my-talk";
    t.title = "Talk";
    t.presenterName = "Pat";
    t.presenterLang = "en";
    t.languages = {"en", "es"};
    return t;
  }

  // A service answer whose link points nowhere reachable on loopback.
  void goodAnswer(double endsAtMs) {
    answer.status = 200;
    answer.body = QByteArray::fromStdString(R"({"url":"wss://127.0.0.1:9/room?x=1","endsAt":)" +
                                            json::dump(json::Json(endsAtMs)) + "}");
  }
  // Milliseconds since 1970 on the manual clock, the unit in which the service states endsAt.
  double nowMs() const { return secondsSince1970(clock.now()) * 1000.0; }

  // Declared before the model and so destroyed after it, as the model was given a clock taken from
  // this one.
  ManualClock clock;
  std::unique_ptr<ChatModel> model;
  std::vector<ChatCommand> sent;
  std::vector<ChatModel::HttpRequest> requests;
  // u1 is listed twice on purpose: a hand-off must still make only one token for it.
  std::optional<ChatRoster> roster = rosterOf({"u1", "u2", "u1"});
  ChatModel::HttpResponse answer;
  std::optional<std::string> httpFailure;
  std::chrono::milliseconds httpDelay{0};
};

// After a and b the order is b, a. The second event for a changes its messages from one to three
// but leaves it in second place, so an update never moves a chat to the top.
TEST_F(ChatModelTest, PresenterChatsAreReplacedInPlaceAndNewOnesGoOnTop) {
  model->handle(ChatEvent{ChatEvent::PresenterChat{chatWith("a", "es", 1)}}, false);
  model->handle(ChatEvent{ChatEvent::PresenterChat{chatWith("b", "es", 1)}}, false);
  model->handle(ChatEvent{ChatEvent::PresenterChat{chatWith("a", "es", 3)}}, false);
  ASSERT_EQ(model->presenterChats().size(), 2u);
  EXPECT_EQ(model->presenterChats()[0].id, "b");
  EXPECT_EQ(model->presenterChats()[1].id, "a");
  EXPECT_EQ(model->presenterChats()[1].messages.size(), 3u);
}

// The second report differs from the first only in its time, so sameness takes in the time and not
// just chat and reason. The newest is listed first, and three deliveries give two notifications
// because the repeat emits none.
TEST_F(ChatModelTest, AReportDeliveredTwiceIsListedOnce) {
  ChatReport r;
  r.chatId = "c";
  r.reason = "spam";
  r.t = 5;
  ChatReport other = r;
  other.t = 6;
  int notified = 0;
  QObject::connect(model.get(), &ChatModel::reportsChanged, [&] { ++notified; });
  model->handle(ChatEvent{ChatEvent::Report{r}}, false);
  model->handle(ChatEvent{ChatEvent::Report{r}}, false);
  model->handle(ChatEvent{ChatEvent::Report{other}}, false);
  ASSERT_EQ(model->reports().size(), 2u);
  EXPECT_EQ(model->reports()[0], other);
  EXPECT_EQ(notified, 2);
}

// The 60000 is the time left in milliseconds, which the model turns into an instant 60 seconds
// after its clock. The flag after it reports closure; a later false, perhaps sent before the
// closing, must not undo it.
TEST_F(ChatModelTest, StatisticsSetTheWindowEndButNeverReopenClosedChats) {
  model->handle(ChatEvent{ChatEvent::Stats{ChatStats{2, 5, 60000.0, true, std::nullopt}}}, false);
  EXPECT_TRUE(model->closed());
  model->handle(ChatEvent{ChatEvent::Stats{ChatStats{2, 5, 60000.0, false, std::nullopt}}}, false);
  EXPECT_TRUE(model->closed());
  ASSERT_TRUE(model->endsAt());
  EXPECT_DOUBLE_EQ(secondsBetween(clock.now(), *model->endsAt()), 60.0);
}

TEST_F(ChatModelTest, ExpiryOfAllChats) {
  struct Case {
    std::string reason;
    bool closes;
  };
  for (const Case& c : std::vector<Case>{{"offline", false}, {"expired", true}, {"ended", true}}) {
    SCOPED_TRACE(c.reason);
    // Closure sticks, so without a reset the second case would start already closed by the one
    // before.
    model->reset();
    model->handle(ChatEvent{ChatEvent::Stats{ChatStats{1, 1, 60000.0, std::nullopt, std::nullopt}}}, false);
    model->handle(ChatEvent{ChatEvent::PresenterChat{chatWith("a", "es", 1)}}, false);
    // With no chat id the expiry covers the whole list. Each reason empties it and is kept as
    // lastEnd, but \"offline\" leaves the window end standing, whereas \"expired\" and \"ended\"
    // close the chats and clear it.
    model->handle(ChatEvent{ChatEvent::Expire{std::nullopt, c.reason}}, false);
    EXPECT_TRUE(model->presenterChats().empty());
    EXPECT_EQ(model->lastEnd(), c.reason);
    EXPECT_EQ(model->closed(), c.closes);
    EXPECT_EQ(model->endsAt().has_value(), !c.closes);
  }
}

TEST_F(ChatModelTest, TranslationJobsSkipTheSourceLanguageAndAlwaysAnswer) {
  int calls = 0;
  bool succeed = true;
  model->translate = [&](std::string text, std::string from, std::string to) -> QCoro::Task<std::optional<std::string>> {
    ++calls;
    EXPECT_EQ(from, "en");
    EXPECT_EQ(to, "de");
    // No translation is not an error: the job must still be answered, with an empty text map.
    if (!succeed) co_return std::nullopt;
    co_return "[de] " + text;
  };
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    succeed = ok;
    sent.clear();
    // The counter runs on across both passes, so the difference is checked: one for the success,
    // none for the failure.
    const auto before = model->translated();
    model->handle(ChatEvent{ChatEvent::Translate{ChatTranslateJob{"c", "m", "hi", "en", {"de", "en"}}}}, false);
    ASSERT_TRUE(runUntil([&] { return !sentOf<ChatCommand::Translations>().empty(); }, 2s));
    auto t = sentOf<ChatCommand::Translations>().front();
    EXPECT_EQ(t.texts.size(), ok ? 1u : 0u);
    EXPECT_EQ(model->translated() - before, ok ? 1 : 0);
  }
  // Two jobs with one foreign target each. English was also listed as a target, but as the source
  // language it never reaches the translator.
  EXPECT_EQ(calls, 2);
}

TEST_F(ChatModelTest, RepliesAreTrimmedAndTranslatedOnlyAcrossLanguages) {
  std::vector<std::string> asked;
  model->translate = [&](std::string text, std::string, std::string to) -> QCoro::Task<std::optional<std::string>> {
    asked.push_back(to);
    co_return "[" + to + "] " + text;
  };
  // The chat's language is the presenter's own, so only the surrounding blanks go and no
  // translation is asked for. The next reply needs Spanish, and the third is empty once trimmed
  // and is dropped.
  model->reply(chatWith("a", "en", 1), "  hello \n");
  model->reply(chatWith("b", "es", 1), "hello");
  model->reply(chatWith("c", "es", 1), " \n\t ");
  ASSERT_TRUE(runUntil([&] { return sentOf<ChatCommand::Message>().size() == 2; }, 2s));
  // Gives a third message time to turn up, as the wait above ends as soon as there are two.
  runFor(20ms);
  auto msgs = sentOf<ChatCommand::Message>();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].text, "hello");
  EXPECT_TRUE(msgs[0].texts.empty());
  EXPECT_EQ(msgs[1].texts, (TextMap{{"es", "[es] hello"}}));
  EXPECT_EQ(asked, (std::vector<std::string>{"es"}));
}

TEST_F(ChatModelTest, ReadMarksNameTheLastSeqAndOnlyWithUnreadMessages) {
  // The messages are numbered 1 to 17, so the mark names 17. The chat after it has nothing unread,
  // and the last one claims four unread but has no message whose seq could be named.
  PresenterChat c = chatWith("a", "es", 17, 2);
  model->markRead(c);
  model->markRead(chatWith("b", "es", 3, 0));
  model->markRead(chatWith("c", "es", 0, 4));
  auto reads = sentOf<ChatCommand::Read>();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].upTo, 17);
}

TEST_F(ChatModelTest, TimeLeft) {
  struct Case {
    double before;  // seconds before the end
    std::optional<std::string> shown;
  };
  // No time left puts the end at the clock's present instant, a fixed point from which the cases
  // count back.
  model->handle(ChatEvent{ChatEvent::Stats{ChatStats{0, 0, 0.0, std::nullopt, std::nullopt}}}, false);
  const Instant end = *model->endsAt();
  // Shown as hours and minutes, with a started minute counted as whole: 7500 s is 125 minutes,
  // \"2:05\"; 90 s rounds up to \"0:02\" and 1 s to \"0:01\". Past the end it stays at \"0:00\"
  // and doesn't go negative.
  for (const Case& c : std::vector<Case>{{10800, "3:00"}, {7500, "2:05"}, {90, "0:02"}, {1, "0:01"}, {-30, "0:00"},
                                         {1e300, std::nullopt}}) {
    SCOPED_TRACE(c.before);
    if (c.before > 1e200) {
      // A window far beyond any clock stays a defined number.
      EXPECT_TRUE(model->timeLeft(addSeconds(end, -c.before)).has_value());
      continue;
    }
    EXPECT_EQ(model->timeLeft(addSeconds(end, -c.before)), c.shown);
  }
  // Once the chats are closed there is no time to show, even when asked about the former end.
  model->handle(ChatEvent{ChatEvent::Stats{ChatStats{0, 0, std::nullopt, true, std::nullopt}}}, false);
  EXPECT_EQ(model->timeLeft(end), std::nullopt);
}

TEST_F(ChatModelTest, EndTalkOpensTheWindowWithoutAnyRequest) {
  // Without a hosted target the window opens on the relay alone.
  runTask(model->endTalk(10'800'000, std::nullopt));
  EXPECT_TRUE(model->talkEnded());
  auto configs = sentOf<ChatCommand::Config>();
  ASSERT_EQ(configs.size(), 1u);
  // The relay is given a duration in milliseconds, while the model keeps an instant, 10,800
  // seconds from its clock.
  EXPECT_EQ(configs[0].endsIn, 10'800'000);
  EXPECT_FALSE(configs[0].presenterChat);
  EXPECT_DOUBLE_EQ(secondsBetween(clock.now(), *model->endsAt()), 10800.0);
  EXPECT_TRUE(requests.empty());
}

TEST_F(ChatModelTest, RefusedHandoffs) {
  struct Case {
    std::string name;
    std::string base;
    int status;
    std::string body;
    std::optional<std::string> transport;
    std::string error;
    bool requested;
  };
  // The last column splits the cases: a bad address is refused before anything is sent, the others
  // only after a request. A JSON error text is added to the status, an HTML body gives the status
  // alone, and a transport error is shown as it is. Status 200 is refused too when the link is
  // missing or is plain ws to a remote host.
  const std::vector<Case> cases{
      {"bad key", "https://chat.example.org", 401, R"({"error":"bad key"})", {},
       "Quorvella Cloud refused the handoff (401: bad key).", true},
      {"html", "https://chat.example.org", 502, "<html>bad gateway</html>", {}, "Quorvella Cloud refused the handoff (502).",
       true},
      {"no url", "https://chat.example.org", 200, R"({"endsAt":1})", {}, "Quorvella Cloud refused the handoff (200).", true},
      {"insecure link", "https://chat.example.org", 200, R"({"url":"ws://chat.example.org/x","endsAt":1})", {},
       "Quorvella Cloud refused the handoff (200).", true},
      {"transport", "https://chat.example.org", 0, "", "Connection refused", "Connection refused", true},
      {"ftp", "ftp://chat.example.org", 200, "", {}, "Invalid Quorvella Cloud URL.", false},
      {"httpfoo", "httpfoo://chat.example.org", 200, "", {}, "Invalid Quorvella Cloud URL.", false},
      {"plain http", "http://chat.example.org", 200, "", {}, "Invalid Quorvella Cloud URL.", false},
      {"unparsable", "https://exa mple.org", 200, "", {}, "Invalid Quorvella Cloud URL.", false},
  };
  std::set<std::string> secrets;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requests.clear();
    answer = {QByteArray::fromStdString(c.body), c.status};
    httpFailure = c.transport;
    runTask(model->handoff(target(c.base), 60000));
    EXPECT_EQ(model->handoffError(), c.error);
    // A refusal must leave nothing behind, neither the running flag nor the secret, or the next
    // attempt couldn't start afresh.
    EXPECT_FALSE(model->handedOff());
    EXPECT_FALSE(model->handingOff());
    EXPECT_FALSE(model->holdsSecret());
    EXPECT_EQ(requests.size(), c.requested ? 1u : 0u);
    if (!requests.empty()) {
      // Each attempt starts afresh: a new secret every time.
      const json::Json body = json::parse(requests[0].body.toStdString());
      EXPECT_TRUE(secrets.insert(body["secret"].get<std::string>()).second);
      EXPECT_EQ(body["secret"].get<std::string>().size(), 43u);
    }
  }
}

TEST_F(ChatModelTest, NoRosterMeansNoRequest) {
  // The fake then leaves the request unanswered, so the wait ends by its time limit. The hand-off
  // stops there, before any request, and its waiter must be gone.
  roster.reset();
  runTask(model->handoff(target(), 60000));
  EXPECT_EQ(model->handoffError(), "The relay didn't send the chat roster.");
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(model->rosterWaiters(), 0u);
}

TEST_F(ChatModelTest, ResetResumesAWaitingRosterRequestWithNothing) {
  roster.reset();
  // Two layers tell two things apart: the outer one says whether the coroutine has resumed, the
  // inner one whether it got a roster.
  std::optional<std::optional<ChatRoster>> got;
  auto waiting = [&]() -> QCoro::Task<> { got = co_await model->requestRoster(); };
  // A QCoro task starts running when called and goes on to its first suspension, so the waiter is
  // already registered on the next line.
  auto task = waiting();
  EXPECT_EQ(model->rosterWaiters(), 1u);
  model->reset();
  ASSERT_TRUE(runUntil([&] { return got.has_value(); }, 1s));
  EXPECT_FALSE(got->has_value());
}

TEST_F(ChatModelTest, ASuccessfulHandoffSwitchesRouting) {
  goodAnswer(nowMs() + 3'600'000);
  // The blanks and the final slash check the joining of the address: both are removed, so the path
  // continues with a single slash after \"base\".
  runTask(model->handoff(target("  https://chat.example.org/base/ \t"), 60000));
  ASSERT_TRUE(model->handedOff()) << model->handoffError().value_or("");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url.toString().toStdString(), "https://chat.example.org/base/api/events/" +
                                                          *model->eventIdentifier() + "/handoff");
  const json::Json body = json::parse(requests[0].body.toStdString());
  for (const char* key : {"secret", "title", "presenterName", "presenterLang", "languages", "presenterChat", "endsAt",
                          "participants", "pairs", "chats", "blocked"})
    EXPECT_TRUE(body.contains(key)) << key;
  // The request carries the end the model proposes, 60 seconds from now, as an instant in whole
  // milliseconds.
  EXPECT_EQ(body["endsAt"].get<double>(), std::floor(nowMs() + 60000));

  auto handoffs = sentOf<ChatCommand::Handoff>();
  ASSERT_EQ(handoffs.size(), 1u);
  // The service's answer decides, not the proposal: the relay is told one hour although 60 seconds
  // were asked for.
  EXPECT_EQ(handoffs[0].endsIn, 3'600'000);
  EXPECT_EQ(handoffs[0].tokens.size(), 2u);  // u1 twice in the roster keeps one token
  ASSERT_NE(model->link(), nullptr);
  EXPECT_TRUE(model->link()->wanted());

  // Relay events that would replace the inbox are ignored; the link's are applied.
  model->handle(ChatEvent{ChatEvent::PresenterChat{chatWith("a", "es", 1)}}, false);
  EXPECT_TRUE(model->presenterChats().empty());
  model->handle(ChatEvent{ChatEvent::Stats{ChatStats{9, 9, std::nullopt, std::nullopt, std::nullopt}}}, false);
  EXPECT_FALSE(model->stats());
  // The last field marks statistics that the relay sends knowing of the hand-off. Only those are
  // taken; the ones without it, just above, were ignored.
  model->handle(ChatEvent{ChatEvent::Stats{ChatStats{3, 3, std::nullopt, std::nullopt, true}}}, false);
  EXPECT_EQ(model->stats()->chats, 3);
  model->handle(ChatEvent{ChatEvent::PresenterChat{chatWith("a", "es", 1)}}, true);
  EXPECT_EQ(model->presenterChats().size(), 1u);
  // The expiry of a single chat is still accepted from the relay after a hand-off, unlike an event
  // that would fill the inbox.
  model->handle(ChatEvent{ChatEvent::Expire{std::string("a"), "closed"}}, false);
  EXPECT_TRUE(model->presenterChats().empty());

  // Commands now go over the link, not to the relay.
  sent.clear();
  model->setPresenterChat(false);
  EXPECT_TRUE(sent.empty());

  // A second hand-off reuses the secret and the identifier.
  const std::string id = *model->eventIdentifier();
  runTask(model->handoff(target(), 60000));
  EXPECT_EQ(*model->eventIdentifier(), id);

  // endAll: the end request with the trimmed base and the secret, then the relay, then closed.
  requests.clear();
  runTask(model->endAll());
  ASSERT_EQ(requests.size(), 1u);
  // The path still has the first hand-off's base, without its blanks and last slash, though the
  // second was called with a base lacking that path.
  EXPECT_EQ(requests[0].url.toString().toStdString(), "https://chat.example.org/base/api/events/" + id + "/end");
  bool hasSecret = false;
  for (const auto& [name, value] : requests[0].headers) hasSecret = hasSecret || (name == "x-event-secret" && value.size() == 43);
  EXPECT_TRUE(hasSecret);
  EXPECT_EQ(sentOf<ChatCommand::EndAll>().size(), 1u);
  EXPECT_TRUE(model->closed());
  // Ending the chats drops the link but not the fact of the hand-off; that goes with a reset.
  EXPECT_TRUE(model->handedOff());
  EXPECT_EQ(model->link(), nullptr);
}

TEST_F(ChatModelTest, AnswerEndsOutsideTheClockAreClamped) {
  struct Case {
    std::string endsAt;
    std::int64_t endsIn;
  };
  // An end of 1 ms after 1970 is long past and gives zero, as does a hugely negative one. 1e300
  // doesn't fit 64 bits and is held at 9 × 10^18, just under the largest signed value of about
  // 9.22 × 10^18.
  for (const Case& c : std::vector<Case>{{"1", 0}, {"1e300", 9'000'000'000'000'000'000}, {"-1e300", 0}}) {
    SCOPED_TRACE(c.endsAt);
    // The previous case left the model handed off, and this one has to begin as a first hand-off.
    model->reset();
    sent.clear();
    answer.status = 200;
    answer.body = QByteArray::fromStdString(R"({"url":"wss://127.0.0.1:9/r","endsAt":)" + c.endsAt + "}");
    runTask(model->handoff(target(), 60000));
    ASSERT_TRUE(model->handedOff());
    auto handoffs = sentOf<ChatCommand::Handoff>();
    ASSERT_EQ(handoffs.size(), 1u);
    EXPECT_EQ(handoffs[0].endsIn, c.endsIn);
    EXPECT_TRUE(model->timeLeft(clock.now()).has_value());
  }
}

TEST_F(ChatModelTest, AResetWhileTheAnswerIsOnItsWayLeavesTheModelNotHandedOff) {
  goodAnswer(nowMs() + 3'600'000);
  // Holds the answer back long enough for a second hand-off and a reset to happen while the first
  // is suspended.
  httpDelay = 100ms;
  bool done = false;
  auto run = [&]() -> QCoro::Task<> {
    co_await model->handoff(target(), 60000);
    done = true;
  };
  auto task = run();
  ASSERT_TRUE(runUntil([&] { return !requests.empty(); }, 2s));
  EXPECT_TRUE(model->handingOff());
  // A second hand-off while this one runs is refused.
  runTask(model->handoff(target(), 60000));
  EXPECT_EQ(requests.size(), 1u);
  // The good answer arrives after this. The resumed hand-off has to notice the reset and drop it,
  // or the relay would be told of a hand-off the model has forgotten.
  model->reset();
  ASSERT_TRUE(runUntil([&] { return done; }, 2s));
  EXPECT_FALSE(model->handedOff());
  EXPECT_FALSE(model->handingOff());
  EXPECT_FALSE(model->holdsSecret());
  EXPECT_TRUE(sentOf<ChatCommand::Handoff>().empty());
}

TEST_F(ChatModelTest, EndAllBeforeAnyHandoffTellsOnlyTheRelay) {
  // With no hand-off there is no service to tell and no secret to send, so the relay's command is
  // the only message.
  runTask(model->endAll());
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(sentOf<ChatCommand::EndAll>().size(), 1u);
  EXPECT_TRUE(model->closed());
}

TEST_F(ChatModelTest, EventIdentifiers) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = ChatModel::eventId("talk");
    // \"talk\", a dash and six random characters make eleven. The alphabet leaves out l, o, 0 and
    // 1, which are easily confused when read.
    ASSERT_EQ(id.size(), 11u);
    EXPECT_EQ(id.substr(0, 5), "talk-");
    EXPECT_EQ(id.substr(5).find_first_not_of("abcdefghijkmnpqrstuvwxyz23456789"), std::string::npos) << id;
    seen.insert(id);
  }
  // Random ids may repeat, so a few clashes are tolerated, though 32 characters in six places make
  // over a billion combinations.
  EXPECT_GT(seen.size(), 45u);
}

TEST(HostedChatLinkAddress, CarriesOnlyRoleSecretAndVersion) {
  // The query of the given address is replaced as a whole, so its old token and x don't reach the
  // result.
  auto url = HostedChatLink::presenterURL("wss://chat.example.org/room/1?token=old&x=2", "abc_-9");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->toString().toStdString(), "wss://chat.example.org/room/1?role=presenter&secret=abc_-9&v=2");
  // Plain ws is accepted for loopback only, and a scheme that isn't a WebSocket one is refused
  // even when it is encrypted.
  EXPECT_FALSE(HostedChatLink::presenterURL("ws://chat.example.org/room", "s"));
  EXPECT_TRUE(HostedChatLink::presenterURL("ws://127.0.0.1:4000/room", "s"));
  EXPECT_FALSE(HostedChatLink::presenterURL("https://chat.example.org/room", "s"));
  EXPECT_EQ(HostedChatLink::retryDelay(1), 1500ms);
  EXPECT_EQ(HostedChatLink::retryDelay(7), 10000ms);
}

}  // namespace
