// The application model's chat on the real in-process relay: attendee sockets chat with the
// presenter and with each other, translation jobs are answered through the real Apertium
// translator, the talk ends with its chat window, and the chats are handed to a hosted chat
// service written in the test.

#include <QJsonArray>

#include "App/AppModelFixture.h"
#include "HostedChatService.h"
#include "Platform/Crypto/Crypto.h"
#include "Chat/ChatWiring.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::test;

namespace {

// Drives a live application model over real sockets: attendees send JSON frames to the relay, and
// the tests read both the model's chat state and the frames that come back to the attendees.
// live() builds the model, sets up the talk and goes live, and only then does relayPort hold the
// port attendees join. The static helpers then bring chats into being with the same frames an
// attendee would send. News reaches the model and the attendees at different times, so state that
// depends on a round trip is awaited with a bound. Tests that go live finish with endSession.
class AppModelChatTest : public AppModelTest {
 protected:
  // With onOwnRelay the room lives on a relay of the test's, which outlasts the session.
  std::unique_ptr<AppModel> live(Environment extra = {}, bool onOwnRelay = false) {
    // Set before the model is made. The tests compare endsAt with systemNow() and wait for relay
    // frames in real time, so model time and system time have to agree.
    systemTime = true;
    Environment env{{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}};
    // A range insert leaves keys that are already there alone, so extra can add variables but
    // can't change the two above.
    env.insert(extra.begin(), extra.end());
    auto model = makeModel(env);
    localTalk(*model, "chat-talk", {"es"});
    if (onOwnRelay) {
      const std::uint16_t port = startOwnRelay();
      relayPort = port;
      // The link mode and relay address have to be in the config before goLive() starts the
      // session. The port is captured by value, so the change doesn't depend on this block's local
      // variable.
      model->updateConfig([port](Config& c) {
        c.linkMode = LinkMode::customRelay;
        c.relayURL = "http://127.0.0.1:" + std::to_string(port);
      });
    }
    goLive(*model);
    // The hosted port is read only after going live and only when the model hosts the relay
    // itself; with the test's relay, relayPort was already set above.
    if (!onOwnRelay) relayPort = *model->hostedPort();
    return model;
  }

  // Copies the matching frames in the order the attendee stored them, for callers that must look
  // at more than one frame of a type.
  static std::vector<QJsonObject> framesOf(const TestAttendee& a, const QString& type) {
    std::vector<QJsonObject> out;
    for (const QJsonObject& f : a.frames)
      if (f["type"].toString() == type) out.push_back(f);
    return out;
  }

  // Opens the attendee's chat with the presenter and waits until the model lists it.
  static std::string openPresenterChat(AppModel& model, TestAttendee& a) {
    // Counting first lets the helper work when chats are already listed: it waits for growth, not
    // for a non-empty list.
    const std::size_t before = model.chat().presenterChats().size();
    a.send(R"({"type":"chat.open","presenter":true})");
    EXPECT_TRUE(runUntil([&] { return model.chat().presenterChats().size() > before; }, 5s));
    // New chats go on top of the model's list, so the front entry is the one just opened. A
    // timeout above records a failure but doesn't leave the helper, hence the check for an empty
    // list before front() is read.
    return model.chat().presenterChats().empty() ? std::string() : model.chat().presenterChats().front().id;
  }

  // The asker accepts the liker's request to meet over the asker's question; returns the liker's
  // chat with the asker.
  static std::string matchAndOpen(TestAttendee& asker, TestAttendee& liker, const std::string& askerUid) {
    // The chain has a fixed order, as each step needs something from the one before: the
    // question's id from the relay, the like and the request naming that id, the match id from the
    // asker's update, and the acceptance before the chat can open.
    asker.send(R"({"type":"question.ask","text":"Where is the station?"})");
    EXPECT_TRUE(runUntil([&] { return asker.has("question.upsert"); }, 5s));
    const QString qid = asker.find("question.upsert")->value("question").toObject()["id"].toString();
    liker.send(R"({"type":"question.like","id":")" + qid.toStdString() + R"(","like":true})");
    runFor(100ms);
    liker.send(R"({"type":"meet.request","questionId":")" + qid.toStdString() + R"("})");
    std::string mid;
    EXPECT_TRUE(runUntil(
        [&] {
          // Updates with no matches are skipped, and a later update overrides an earlier one, so
          // mid ends as the first match of the newest update that has any.
          for (const QJsonObject& f : framesOf(asker, "meet.update")) {
            const QJsonArray matches = f["meet"].toObject()["matches"].toArray();
            if (!matches.isEmpty()) mid = matches[0].toObject()["id"].toString().toStdString();
          }
          return !mid.empty();
        },
        5s));
    // The acceptance travels on the asker's socket and the opening on the liker's, and nothing
    // orders two sockets against each other. The pause gives the relay time to take the acceptance
    // first.
    asker.send(R"({"type":"meet.respond","matchId":")" + mid + R"(","accept":true})");
    runFor(200ms);
    liker.send(R"({"type":"chat.open","peer":")" + askerUid + R"("})");
    // GoogleTest's fatal assertions work only in functions returning void, so this one records the
    // failure and returns an empty id, which the caller asserts against.
    if (!runUntil([&] { return liker.has("chat.upsert"); }, 5s)) {
      ADD_FAILURE() << "the liker's chat did not open";
      return {};
    }
    return liker.find("chat.upsert")->value("chat").toObject()["id"].toString().toStdString();
  }

  // Port that attendees join, zero until live() has run. It is kept apart from the model's own
  // port because some tests put the room on a relay that isn't the model's.
  std::uint16_t relayPort = 0;

  // Call it before sending text that needs Spanish: the language isn't listed at once, and a job
  // sent earlier could find no translator for it. Returning void is what allows the fatal
  // assertion here.
  void waitForSpanish(AppModel& model) {
    ASSERT_TRUE(runUntil([&] { return model.appleLangs().count("es") > 0; }, 30s))
        << "apertium-eng-spa is installed by scripts/install-deps";
  }
};

// Covers three routes for a translation: attendee to presenter, presenter to attendee, and
// attendee to attendee. Waits that include the translator get 20 seconds, while plain relay round
// trips get 5.
TEST_F(AppModelChatTest, AttendeesChatWithThePresenterAndEachOtherInTheirOwnLanguages) {
  auto model = live();
  waitForSpanish(*model);
  const std::uint16_t port = *model->hostedPort();
  TestAttendee maria(port, "chat-talk", "maria-0001", "es");
  TestAttendee john(port, "chat-talk", "john-00001", "en");

  // Maria writes to the presenter in Spanish; the Mac translates the job into English.
  const std::string chatId = openPresenterChat(*model, maria);
  maria.send(R"({"type":"chat.message","chatId":")" + chatId + R"(","text":"Hola, ¿dónde está la estación?"})");
  ASSERT_TRUE(runUntil(
      [&] {
        // The chat is listed before it has a message, and the message may be there before its
        // English text. The checks run in that order so that no poll indexes an empty list, and
        // only the finished translation ends the wait.
        const auto& chats = model->chat().presenterChats();
        return !chats.empty() && !chats[0].messages.empty() && chats[0].messages[0].texts.count("en");
      },
      20s));
  EXPECT_GE(model->chat().translated(), 1);
  // A copy, not a reference: the model replaces a listed chat when an update for it arrives, and
  // the steps below need one steady snapshot to mark as read and reply to.
  PresenterChat chat = model->chat().presenterChats()[0];
  EXPECT_EQ(chat.unread, 1);
  EXPECT_EQ(chat.peer.lang, "es");

  // The read mark names the last seq; the relay tells Maria how far the presenter read.
  model->chat().markRead(chat);
  const std::int64_t lastSeq = chat.messages.back().seq;
  ASSERT_TRUE(runUntil(
      [&] {
        // Maria may already hold chat.upsert frames with a lower read mark, so the search asks for
        // the exact seq instead of taking a frame by type alone.
        return maria.find("chat.upsert", [&](const QJsonObject& f) {
          return f["chat"].toObject()["peerRead"].toInteger() == lastSeq;
        });
      },
      5s));
  // Awaited separately from Maria's frame: the relay tells her and the model over different
  // connections, so one having the news doesn't mean the other has it.
  ASSERT_TRUE(runUntil([&] { return model->chat().presenterChats()[0].unread == 0; }, 5s));

  // The reply carries its Spanish text.
  model->chat().reply(chat, "Welcome to the talk");
  ASSERT_TRUE(runUntil(
      [&] {
        // The match is on the original text because the translated wording isn't known in advance.
        return maria.find("chat.message", [](const QJsonObject& f) {
          return f["message"].toObject()["original"].toString() == "Welcome to the talk";
        });
      },
      20s));
  const QJsonObject replied = maria.find("chat.message", [](const QJsonObject& f) {
    return f["message"].toObject()["original"].toString() == "Welcome to the talk";
  })->value("message").toObject();
  EXPECT_TRUE(replied["translated"].toBool());
  // The exact Spanish depends on the installed language data, so the test asks only that it differ
  // from the English.
  EXPECT_NE(replied["text"].toString(), "Welcome to the talk");

  // Matched over a question, Maria and John chat; John reads her Spanish in English.
  runFor(1100ms);  // one chat message per attendee per second
  // Maria is the asker, so hers is the uid that John names when he opens the chat.
  const std::string peerChat = matchAndOpen(maria, john, "maria-0001");
  ASSERT_FALSE(peerChat.empty());
  maria.send(R"({"type":"chat.message","chatId":")" + peerChat + R"(","text":"Estoy en la puerta principal."})");
  ASSERT_TRUE(runUntil(
      [&] {
        return john.find("chat.message", [](const QJsonObject& f) {
          const QJsonObject m = f["message"].toObject();
          return m["originalLang"].toString() == "es" && m["translated"].toBool();
        });
      },
      20s));
  // A lower bound, since Maria's two messages account for one job each and the test doesn't fix
  // how else the counter may grow.
  EXPECT_GE(model->chat().translated(), 2);
  runTask(model->endSession(false));
}

// Checks one window length in three places: what the wiring computes, the instant the model
// stores, and the remaining time the relay announces to attendees.
TEST_F(AppModelChatTest, EndTalkOpensTheChatWindowOnTheRelay) {
  struct Case {
    Environment env;
    std::int64_t windowMs;
  };
  // Without an override the window is three hours, 3 × 3,600,000 = 10,800,000 ms. The second case
  // replaces that with 60,000 ms from the environment, read as milliseconds.
  for (const Case& c : std::vector<Case>{{{}, 10'800'000}, {{{"QUORVELLA_CHAT_WINDOW_MS", "60000"}}, 60'000}}) {
    SCOPED_TRACE(c.windowMs);
    auto model = live(c.env);
    TestAttendee maria(*model->hostedPort(), "chat-talk", "maria-0001", "es");
    EXPECT_EQ(model->chatWiring().chatWindowMs(), c.windowMs);
    runTask(model->chatWiring().endTalk());
    EXPECT_TRUE(model->chat().talkEnded());
    ASSERT_TRUE(model->chat().endsAt());
    // endsAt is an instant, so it is measured from now, in seconds: 60,000 ms must show as about
    // 60. The two seconds of tolerance cover the time spent ending the talk.
    EXPECT_NEAR(secondsBetween(systemNow(), *model->chat().endsAt()), c.windowMs / 1000.0, 2.0);
    ASSERT_TRUE(runUntil(
        [&] {
          // Room updates are also sent for other reasons, so only one that carries endsIn counts
          // as news of the window.
          return maria.find("room.update", [](const QJsonObject& f) {
            return f["room"].toObject()["chat"].toObject().contains("endsIn");
          });
        },
        5s));
    const double endsIn = maria.find("room.update", [](const QJsonObject& f) {
      return f["room"].toObject()["chat"].toObject().contains("endsIn");
    })->value("room").toObject()["chat"].toObject()["endsIn"].toDouble();
    // endsIn is what is left when the relay sends the frame, so it may be a little under the full
    // window but never over it: for 60,000 ms, above 55,000 and at most 60,000.
    EXPECT_GT(endsIn, c.windowMs - 5000);
    EXPECT_LE(endsIn, c.windowMs);
    EXPECT_TRUE(model->chat().timeLeft(systemNow()).has_value());
    // A second End talk is refused: no second window.
    runTask(model->chatWiring().endTalk());
    runTask(model->endSession(false));
  }
}

TEST_F(AppModelChatTest, EndAllChatsEndsEveryChat) {
  auto model = live();
  TestAttendee maria(*model->hostedPort(), "chat-talk", "maria-0001", "es");
  // Opened only so that there is something to end; otherwise the empty list checked below would
  // prove nothing.
  openPresenterChat(*model, maria);
  runTask(model->chat().endAll());
  ASSERT_TRUE(runUntil(
      [&] {
        // An expiry without a chatId stands for the whole set of chats, while one with a chatId
        // concerns a single chat.
        return maria.find("chat.expire", [](const QJsonObject& f) {
          return !f.contains("chatId") && f["reason"].toString() == "ended";
        });
      },
      5s));
  EXPECT_TRUE(model->chat().closed());
  EXPECT_TRUE(model->chat().presenterChats().empty());
  runTask(model->endSession(false));
}

TEST_F(AppModelChatTest, TheEndOfTheSessionEndsChatsOnlyWhenThereWereAny) {
  struct Case {
    std::string name;
    bool chat;
    bool endTalk;
    bool endsChats;
  };
  for (const Case& c : std::vector<Case>{{"nobody chatted", false, false, false},
                                         {"a chat", true, false, true},
                                         {"talk ended", false, true, true}}) {
    SCOPED_TRACE(c.name);
    // Maria has to be reachable after endSession to see whether the room was closed, which takes a
    // relay that doesn't go down with the session.
    auto model = live({}, true);
    TestAttendee maria(relayPort, "chat-talk", "maria-0001", "es");
    if (c.chat) {
      openPresenterChat(*model, maria);
      // The statistics arrive apart from the chat list, so a listed chat isn't enough: the session
      // is ended only once the relay's count includes it.
      ASSERT_TRUE(runUntil([&] { return model->chat().stats() && model->chat().stats()->chats >= 1; }, 5s));
    }
    if (c.endTalk) runTask(model->chatWiring().endTalk());
    runTask(model->endSession(false));
    // Searches the frames received so far on each call, so the same lambda serves both for waiting
    // and for the final comparison.
    auto closed = [&] {
      return maria.find("room.update", [](const QJsonObject& f) {
        return f["room"].toObject()["chat"].toObject()["closed"].toBool();
      }) != nullptr;
    };
    // A closing can be waited for, but the lack of one can't, so the negative case lets 1.5
    // seconds go by before checking that nothing came.
    if (c.endsChats) EXPECT_TRUE(runUntil(closed));
    else runFor(1500ms);
    EXPECT_EQ(closed(), c.endsChats);
    // Holds for the case that ended the talk too: ending the session clears the model's chat state
    // whatever happened before.
    EXPECT_FALSE(model->chat().talkEnded());
    EXPECT_TRUE(model->chat().presenterChats().empty());
  }
}

TEST_F(AppModelChatTest, WelcomeBringsTheRelayInLineWithTheSetting) {
  {
    // Off in the settings before going live: the welcome's room says on, so the model says off.
    systemTime = true;
    auto early = makeModel();
    early->updateConfig([](Config& c) {
      c.linkMode = LinkMode::localNetwork;
      c.slug = "chat-talk";
      c.chatPresenter = false;
    });
    goLive(*early);
    // Both the room and its chat part are optional and may not be there yet, so each is tested
    // before the presenter flag is read.
    ASSERT_TRUE(runUntil([&] { return early->room() && early->room()->chat && !early->room()->chat->presenter; }, 5s));
    runTask(early->endSession(false));
  }
  auto model = live();
  TestAttendee maria(*model->hostedPort(), "chat-talk", "maria-0001", "es");
  // The config changes at once and is checked without waiting, whereas the room is the relay's
  // view and follows only after a round trip.
  model->chatWiring().setPresenterChat(false);
  EXPECT_FALSE(model->config().chatPresenter);
  ASSERT_TRUE(runUntil([&] { return model->room() && model->room()->chat && !model->room()->chat->presenter; }, 5s));
  maria.send(R"({"type":"chat.open","presenter":true})");
  ASSERT_TRUE(runUntil([&] {
    return maria.find("toast", [](const QJsonObject& f) { return f["message"].toString() == "presenter chat off"; });
  }, 5s));
  runTask(model->endSession(false));
}

// The first half needs no session, because the window length comes from the config and environment
// alone. The second half goes live, except for the case that must have no room.
TEST_F(AppModelChatTest, WindowLengthAndHostedTarget) {
  struct Window {
    std::int64_t hours;
    std::optional<std::string> env;
    std::int64_t ms;
  };
  // Three and four hours are honoured, 4 × 3,600,000 = 14,400,000 ms, while zero and five fall
  // back to three. An environment value wins only if it is a whole number, with a leading plus
  // allowed. \"1.5\", an empty value and a leading space are ignored in favour of the setting,
  // which is why \"1.5\" with four hours still gives 14,400,000.
  for (const Window& w : std::vector<Window>{{4, {}, 14'400'000},
                                             {3, {}, 10'800'000},
                                             {5, {}, 10'800'000},
                                             {0, {}, 10'800'000},
                                             {4, std::string("60000"), 60'000},
                                             {4, std::string("+60000"), 60'000},
                                             {4, std::string("1.5"), 14'400'000},
                                             {3, std::string(""), 10'800'000},
                                             {3, std::string(" 60000"), 10'800'000}}) {
    SCOPED_TRACE(w.env.value_or("unset") + " / " + std::to_string(w.hours));
    Environment env{{"QUORVELLA_TEST", "1"}};
    // Left out when the case has none, because an unset variable and an empty one are separate
    // inputs.
    if (w.env) env["QUORVELLA_CHAT_WINDOW_MS"] = *w.env;
    auto model = makeModel(env);
    // The hours change after the model is made, so this also shows that the window is computed
    // from the config of the moment.
    model->updateConfig([&](Config& c) { c.chatHours = w.hours; });
    EXPECT_EQ(model->chatWiring().chatWindowMs(), w.ms);
  }

  struct Target {
    std::string name;
    std::string setting;
    std::optional<std::string> env;
    bool key;
    bool live;
    bool target;
  };
  // A target needs a non-blank address, an account key and a live room, and each failing row takes
  // away one of them. The environment replaces the setting even when it is empty, so an empty
  // override turns the hand-off off.
  for (const Target& t : std::vector<Target>{{"set", "https://chat.example.org", {}, true, true, true},
                                             {"spaces only", "  \t", {}, true, true, false},
                                             {"empty override", "https://chat.example.org", std::string(""), true, true, false},
                                             {"override", "", std::string(" https://env.example.org"), true, true, true},
                                             {"no key", "https://chat.example.org", {}, false, true, false},
                                             {"no room", "https://chat.example.org", {}, true, false, false}}) {
    SCOPED_TRACE(t.name);
    // Set before the model is made. The flag is copied into the lambda, because the fixture keeps
    // the lambda beyond this loop pass.
    accountKey = [k = t.key] { return k ? std::optional<std::string>("key") : std::nullopt; };
    Environment extra;
    if (t.env) extra["QUORVELLA_CHAT_HOSTED"] = *t.env;
    std::unique_ptr<AppModel> model;
    if (t.live) {
      model = live(extra);
    } else {
      // live() adds this variable itself, so the branch that doesn't go live has to do it here.
      extra["QUORVELLA_TEST"] = "1";
      model = makeModel(extra);
    }
    model->updateConfig([&](Config& c) { c.chatHostedURL = t.setting; });
    std::optional<ChatModel::HostedTarget> target = model->chatWiring().hostedChatTarget();
    EXPECT_EQ(target.has_value(), t.target);
    if (target) {
      EXPECT_EQ(target->base, t.env.value_or(t.setting));  // untrimmed: the hand-off trims it
      EXPECT_EQ(target->slug, "chat-talk");
      EXPECT_EQ(target->presenterLang, "en");
      // The presenter's language comes first, then the talk's target languages.
      EXPECT_EQ(target->languages, (std::vector<std::string>{"en", "es"}));
    }
    if (t.live) runTask(model->endSession(false));
  }
}

TEST_F(AppModelChatTest, TheTestHookEndsTheTalk) {
  // The variable holds a delay in seconds after which the talk ends by itself; 0.2 falls well
  // within the five seconds allowed.
  auto model = live({{"QUORVELLA_E2E_CHAT_END", "0.2"}});
  ASSERT_TRUE(runUntil([&] { return model->chat().talkEnded(); }, 5s));
  EXPECT_TRUE(model->chat().endsAt().has_value());
  runTask(model->endSession(false));
  // The leading space makes the value unusable, so the hook never fires. The 1.3 seconds of
  // waiting go past the one second at which it would fire if the space were accepted.
  auto other = live({{"QUORVELLA_E2E_CHAT_END", " 1"}});
  runFor(1300ms);
  EXPECT_FALSE(other->chat().talkEnded());
  runTask(other->endSession(false));
}

TEST_F(AppModelChatTest, AfterAHandoffTheEndOfTheSessionLeavesTheChatsToTheService) {
  HostedChatService service;
  // The service reports the end as milliseconds since 1970, here one hour from now.
  service.endsAtMs = secondsSince1970(systemNow()) * 1000 + 3'600'000;
  accountKey = [] { return std::optional<std::string>("account-key-7"); };
  // Maria must stay connected after the session ends, or a missing expiry would only mean that her
  // relay had gone.
  auto model = live({{"QUORVELLA_CHAT_HOSTED", service.base()}}, true);
  TestAttendee maria(relayPort, "chat-talk", "maria-0001", "es");
  openPresenterChat(*model, maria);
  runTask(model->chatWiring().endTalk());
  ASSERT_TRUE(model->chat().handedOff()) << model->chat().handoffError().value_or("");
  ASSERT_TRUE(runUntil([&] { return maria.has("chat.handoff"); }, 5s));
  runTask(model->endSession(false));
  // Leaves time for an unwanted expiry to arrive, so that its absence below means something.
  runFor(500ms);
  EXPECT_FALSE(maria.find("chat.expire", [](const QJsonObject& f) { return f["reason"].toString() == "ended"; }));
  EXPECT_FALSE(model->chat().handedOff());  // the model forgets them all the same
  EXPECT_EQ(model->chat().link(), nullptr);
  // The one request is the hand-off itself.
  EXPECT_EQ(service.http.requests().size(), 1u);  // no end request either
}

TEST_F(AppModelChatTest, HandoffToTheHostedChatService) {
  HostedChatService service;
  service.endsAtMs = secondsSince1970(systemNow()) * 1000 + 3'600'000;
  accountKey = [] { return std::optional<std::string>("account-key-7"); };
  // The blanks and the tab around the address check that the hand-off trims it, since the target
  // passes it on as it was given.
  auto model = live({{"QUORVELLA_CHAT_HOSTED", "  " + service.base() + "\t"}});
  const std::uint16_t port = *model->hostedPort();
  TestAttendee maria(port, "chat-talk", "maria-0001", "es");
  TestAttendee john(port, "chat-talk", "john-00001", "en");
  // The roster lists people with a profile: the pong says the relay has read John's.
  john.send(R"({"type":"ping"})");
  ASSERT_TRUE(runUntil([&] { return john.has("pong"); }, 5s));
  // Gives the model a chat to drop, so the empty list after the hand-off shows that the service's
  // chats now take the place of the relay's.
  openPresenterChat(*model, maria);

  runTask(model->chatWiring().endTalk());
  ASSERT_TRUE(model->chat().handedOff()) << model->chat().handoffError().value_or("");
  EXPECT_TRUE(model->chat().presenterChats().empty());
  EXPECT_EQ(model->chat().hostedURL(), service.linkURL());

  // The request: the bearer key, the talk, the roster.
  ASSERT_EQ(service.http.requests().size(), 1u);
  EXPECT_EQ(service.http.requests()[0].headers.at("authorization"), "Bearer account-key-7");
  EXPECT_EQ(service.eventId.rfind("chat-talk-", 0), 0u);
  EXPECT_EQ(service.handoffBody["participants"].toArray().size(), 2);
  const std::string secret = service.handoffBody["secret"].toString().toStdString();
  // The length of 32 bytes in unpadded base64url: 256 bits at 6 bits a character, rounded up to
  // 43.
  ASSERT_EQ(secret.size(), 43u);

  // Every token holder got the address and a token of the test's own making.
  for (const auto& [who, uid] :
       std::vector<std::pair<TestAttendee*, std::string>>{{&maria, "maria-0001"}, {&john, "john-00001"}}) {
    SCOPED_TRACE(uid);
    ASSERT_TRUE(runUntil([&] { return who->has("chat.handoff"); }, 5s));
    const QJsonObject f = *who->find("chat.handoff");
    EXPECT_EQ(f["url"].toString().toStdString(), service.linkURL());
    // The token is an HMAC-SHA256 keyed with the shared secret over the event id and the uid,
    // joined by a colon. A party that holds the secret can work it out again, as the test does
    // here, without a stored list of tokens.
    const std::string expected =
        crypto::toBase64Url(crypto::hmacSha256(secret, service.eventId + ":" + uid));
    EXPECT_EQ(f["token"].toString().toStdString(), expected);
    // The service grants one hour, 3,600,000 ms, and the margin allows up to 100 seconds to pass
    // before the relay sends the frame.
    EXPECT_GT(f["endsIn"].toDouble(), 3'500'000);
  }

  // The presenter link: role, secret and version only.
  ASSERT_TRUE(runUntil([&] { return service.linked(); }, 5s));
  EXPECT_EQ(service.linkURLs[0].substr(service.linkURLs[0].find('?')),
            "?role=presenter&secret=" + secret + "&v=2");

  // Its events apply; commands go over it.
  service.sendToPresenter(
      R"({"type":"chat.presenter","chat":{"id":"h1","peer":{"uid":"maria-0001","name":"Maria","avatar":"fox",)"
      R"("color":"#112233","lang":"es"},"messages":[{"id":"m1","seq":1,"fromPresenter":false,"original":"Hola",)"
      R"("originalLang":"es","texts":{},"t":1}],"unread":1,"peerReadUpTo":0}})");
  ASSERT_TRUE(runUntil([&] { return model->chat().presenterChats().size() == 1; }, 5s));
  // The event above has one unread message with seq 1. Without unread messages no read mark would
  // be sent, and the 1 expected below is that seq.
  model->chat().markRead(model->chat().presenterChats()[0]);
  ASSERT_TRUE(runUntil([&] { return !service.linkFrames.empty(); }, 5s));
  EXPECT_EQ(service.linkFrames[0]["type"].toString(), "chat.read");
  EXPECT_EQ(service.linkFrames[0]["upTo"].toInt(), 1);

  // A translation job from the service is answered over the link.
  service.sendToPresenter(
      R"({"type":"chat.translate","chatId":"h1","messageId":"m1","text":"Hola","from":"es","to":["en"]})");
  ASSERT_TRUE(runUntil([&] {
    for (const QJsonObject& f : service.linkFrames)
      if (f["type"].toString() == "chat.translations") return true;
    return false;
  }, 20s));

  // End all chats: the service is told with the secret.
  runTask(model->chat().endAll());
  // The hand-off was the first request and the end is the second; read marks and translations went
  // over the link and added none.
  ASSERT_EQ(service.http.requests().size(), 2u);
  const auto& end = service.http.requests()[1];
  EXPECT_EQ(end.target, "/api/events/" + service.eventId + "/end");
  EXPECT_EQ(end.headers.at("x-event-secret"), secret);
  EXPECT_EQ(end.headers.at("authorization"), "Bearer account-key-7");
  runTask(model->endSession(false));
}

}  // namespace
