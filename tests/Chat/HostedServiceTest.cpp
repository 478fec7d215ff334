// The chat model's own HTTP client and hosted link against a hosted chat service on loopback.

#include <gtest/gtest.h>

#include <QTimer>

#include "Chat/ChatModel.h"
#include "Chat/HostedChatLink.h"
#include "HostedChatService.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::test;

namespace {

// Each test gets its own clock, service and model. Members are destroyed in reverse order, so the
// model goes before the service and the clock it uses.
class HostedServiceTest : public ::testing::Test {
 protected:
  HostedServiceTest() {
    ChatModel::Options options;
    options.clock = clock.clock();
    // Reconnections at once, so nine drops take no time.
    options.linkSchedule = [](std::chrono::milliseconds, std::function<void()> fire) {
      // A zero timer posts the callback to the event loop instead of calling it inside the
      // schedule call, so a reconnection happens only while a test runs the loop.
      QTimer::singleShot(0, std::move(fire));
    };
    model = std::make_unique<ChatModel>(options);
    // Records each chat command and answers a roster request at once with one participant, so
    // handle runs while the model is still inside its own send call.
    model->send = [this](const PresenterMessage& m) {
      const auto* chat = m.as<PresenterMessage::Chat>();
      if (!chat) return;
      sent.push_back(chat->command);
      if (chat->command.is<ChatCommand::Roster>()) {
        ChatRoster roster;
        roster.participants.push_back(ChatPeer{"u1", "Ann", "fox", "#000000", "es"});
        model->handle(ChatEvent{ChatEvent::Roster{roster}}, false);
      }
    };
  }

  ChatModel::HostedTarget target() {
    ChatModel::HostedTarget t;
    t.base = service.base();
    t.accountKey = "account-key-1";
    t.slug = "talk";
    return t;
  }

  ManualClock clock;
  HostedChatService service;
  std::unique_ptr<ChatModel> model;
  std::vector<ChatCommand> sent;
};

TEST_F(HostedServiceTest, RefusalsOverHttp) {
  struct Case {
    int status;
    std::string body;
    std::string contentType;
    std::string error;
  };
  // A JSON error text is quoted after the status, while an HTML body leaves the status alone. A
  // 200 without a url also counts as a refusal, since there is nothing to link to.
  const std::vector<Case> cases{
      {401, R"({"error":"bad key"})", "application/json", "Quorvella Cloud refused the handoff (401: bad key)."},
      {502, "<html><body>Bad gateway</body></html>", "text/html", "Quorvella Cloud refused the handoff (502)."},
      {200, R"({"endsAt":1700000000000})", "application/json", "Quorvella Cloud refused the handoff (200)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // This replaces the fixture's usual answer. The handler refers to the loop's case, which works
    // because runTask finishes the hand-off before the next case begins.
    service.http.setHandler([&](const LoopbackHttpServer::Request&) {
      LoopbackHttpServer::Response r;
      r.status = c.status;
      r.body = c.body;
      r.contentType = c.contentType;
      return r;
    });
    runTask(model->handoff(target(), 60000));
    EXPECT_EQ(model->handoffError(), c.error);
    EXPECT_FALSE(model->handedOff());
  }
  // Three hand-offs made exactly three requests, so a refusal is not retried.
  ASSERT_EQ(service.http.requests().size(), 3u);
  const auto& request = service.http.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.headers.at("authorization"), "Bearer account-key-1");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  EXPECT_EQ(request.target.rfind("/api/events/talk-", 0), 0u) << request.target;
}

TEST_F(HostedServiceTest, NoServiceListening) {
  ChatModel::HostedTarget t = target();
  t.base = "http://127.0.0.1:1/";
  runTask(model->handoff(t, 60000));
  ASSERT_TRUE(model->handoffError());
  EXPECT_NE(model->handoffError()->find("refused"), std::string::npos) << *model->handoffError();
  // Neither the secret nor the key ever reaches the sentence.
  EXPECT_EQ(model->handoffError()->find("account-key-1"), std::string::npos);
}

// With dropLinks set, the service notes the URL of each connection and then closes it. Nine URLs
// are the first connection plus eight reconnections.
TEST_F(HostedServiceTest, NineDroppedConnectionsGiveEightReconnections) {
  service.dropLinks = true;
  // The end time is in milliseconds and lies one hour ahead of the manual clock, so the event is
  // not over while the link retries.
  service.endsAtMs = secondsSince1970(clock.now()) * 1000 + 3'600'000;
  runTask(model->handoff(target(), 60000));
  ASSERT_TRUE(model->handedOff()) << model->handoffError().value_or("");
  ASSERT_TRUE(runUntil([&] { return service.linkURLs.size() >= 9 && model->link() && !model->link()->connected(); }, 10s));
  // Reconnections are scheduled without delay, so a tenth attempt would show up within this extra
  // time.
  runFor(300ms);
  EXPECT_EQ(service.linkURLs.size(), 9u);
  EXPECT_EQ(model->link()->attempts(), 9);
  for (const std::string& url : service.linkURLs) {
    EXPECT_NE(url.find("?role=presenter&secret="), std::string::npos) << url;
    EXPECT_NE(url.find("&v=2"), std::string::npos) << url;
    EXPECT_EQ(url.find("old=1"), std::string::npos) << url;
  }
}

TEST_F(HostedServiceTest, UnknownFramesAreDroppedAndKnownOnesApply) {
  service.endsAtMs = secondsSince1970(clock.now()) * 1000 + 3'600'000;
  runTask(model->handoff(target(), 60000));
  ASSERT_TRUE(model->handedOff());
  // sendToPresenter uses the service's socket without checking it, so the test has to wait until
  // the socket exists.
  ASSERT_TRUE(runUntil([&] { return service.linked(); }, 5s));
  for (const char* frame : {"not json", "[1,2]", R"({"type":7})", R"({"type":"chat.unknown"})",
                            R"({"type":"chat.stats","chats":"many"})"})
    service.sendToPresenter(frame);
  // Frames on one socket arrive in order, so once these stats show, the bad frames before them
  // have been handled. The earlier stats frame with a text for chats must not have set any stats.
  service.sendToPresenter(R"({"type":"chat.stats","chats":3,"messages":8,"endsIn":600000})");
  ASSERT_TRUE(runUntil([&] { return model->stats().has_value(); }, 5s));
  EXPECT_EQ(model->stats()->chats, 3);
  // 600000 ms are ten minutes, shown as hours and minutes. The manual clock has not moved, so the
  // full time is left.
  EXPECT_EQ(model->timeLeft(clock.now()), "0:10");
  // All chats ended at the service: the link closes and stays closed.
  service.sendToPresenter(R"({"type":"chat.expire","reason":"expired"})");
  ASSERT_TRUE(runUntil([&] { return model->closed(); }, 5s));
  EXPECT_EQ(model->link(), nullptr);
  EXPECT_EQ(model->lastEnd(), "expired");
}

// A reply typed while the hosted link waits to reconnect goes out once it is back, after what was
// sent before it; one whose wait runs out comes back to the card that sent it.
TEST_F(HostedServiceTest, RepliesWaitForTheLinkToComeBackOrComeBackUnsent) {
  // Reconnection callbacks are kept here instead of run, so the test decides when the link may
  // come back.
  std::vector<std::function<void()>> held;
  ChatModel::Options options;
  options.clock = clock.clock();
  options.linkSchedule = [&held](std::chrono::milliseconds, std::function<void()> fire) {
    held.push_back(std::move(fire));
  };
  // The options go in through the constructor, so the fixture's model is replaced and its send
  // hook has to be set again.
  model = std::make_unique<ChatModel>(options);
  model->send = [this](const PresenterMessage& m) {
    const auto* chat = m.as<PresenterMessage::Chat>();
    if (chat && chat->command.is<ChatCommand::Roster>()) {
      ChatRoster roster;
      roster.participants.push_back(ChatPeer{"u1", "Ann", "fox", "#000000", "en"});
      model->handle(ChatEvent{ChatEvent::Roster{roster}}, false);
    }
  };
  std::vector<std::pair<std::string, std::string>> unsent;
  QObject::connect(model.get(), &ChatModel::replyUndelivered,
                   [&](const std::string& chatId, const std::string& text) { unsent.emplace_back(chatId, text); });
  service.endsAtMs = secondsSince1970(clock.now()) * 1000 + 3'600'000;
  runTask(model->handoff(target(), 60000));
  ASSERT_TRUE(model->handedOff()) << model->handoffError().value_or("");
  // Both ends must be up: the service may hold its socket before the link has seen the connection
  // complete.
  ASSERT_TRUE(runUntil([&] { return service.linked() && model->link()->connected(); }, 5s));

  PresenterChat chat;
  chat.id = "c1";
  chat.peer = ChatPeer{"u1", "Ann", "fox", "#000000", "en"};
  // Picks the chat messages out of the frames received. linkFrames is not cleared on a
  // reconnection, so the counts below are totals for the whole test.
  auto texts = [&] {
    std::vector<std::string> out;
    for (const QJsonObject& f : service.linkFrames)
      if (f["type"].toString() == "chat.message") out.push_back(f["text"].toString().toStdString());
    return out;
  };

  service.dropPresenter();
  // A held callback shows that the link has noticed the drop. Replying earlier could hand the text
  // to a socket that is already dead.
  ASSERT_TRUE(runUntil([&] { return held.size() == 1; }, 5s));
  model->reply(chat, "first");
  model->reply(chat, "second");
  held.front()();  // the link reconnects
  ASSERT_TRUE(runUntil([&] { return texts().size() == 2; }, 5s));
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(unsent.empty());

  // Down again, and the link does not come back within the wait.
  model->link()->setOutboxLimits({std::chrono::milliseconds(50), 200});
  service.dropPresenter();
  ASSERT_TRUE(runUntil([&] { return held.size() == 2; }, 5s));
  model->reply(chat, "lost");
  // The second callback is not run yet, so the link stays down while the 50 ms limit passes and
  // the reply is handed back.
  ASSERT_TRUE(runUntil([&] { return !unsent.empty(); }, 5s));
  EXPECT_EQ(unsent, (std::vector<std::pair<std::string, std::string>>{{"c1", "lost"}}));
  held.back()();
  ASSERT_TRUE(runUntil([&] { return model->link()->connected(); }, 5s));
  // Leaves time for a wrongly kept reply to arrive after the reconnection. The total must stay at
  // the two from the first round.
  runFor(100ms);
  EXPECT_EQ(texts().size(), 2u) << "an unsent reply went out after all";
}

}  // namespace
