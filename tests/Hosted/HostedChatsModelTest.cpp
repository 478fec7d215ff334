// The hosted chats list against a chat service on loopback.

#include <gtest/gtest.h>

#include "Hosted/HostedChatsModel.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"

using namespace qv;
using namespace qv::test;

namespace {

// Builds one chat record as JSON text. `extra` is appended last and has to bring its own leading
// comma. Passing it replaces the default, so an empty string gives a record without `blocked`.
std::string record(const std::string& id, double endsAt, const std::string& extra = R"(,"blocked":0)") {
  // std::to_string writes a double with six decimals, so 2000 goes out as 2000.000000. End times
  // may therefore be fractional numbers, unlike the counts.
  return R"({"eventId":")" + id + R"(","title":"T )" + id + R"(","createdAt":1,"endsAt":)" + std::to_string(endsAt) +
         R"(,"endsIn":60000,"languages":["en","es"],"presenterChat":true,"participants":4,"pairs":1,)"
         R"("chats":{"total":5,"peer":3,"presenter":2,"active":2},"messages":9,"unreadForPresenter":1,)"
         R"("online":{"attendees":2,"presenter":false},"pendingReports":0)" +
         extra + "}";
}

// Connects a model with a manual clock to a loopback chat service. The handler reads `status` and
// `body` at the time of the request, so a test sets the next answer by assigning them before it
// calls refresh.
class HostedChatsModelTest : public ::testing::Test {
 protected:
  HostedChatsModelTest() {
    model.clock = clock.clock();
    server.setHandler([this](const LoopbackHttpServer::Request&) {
      LoopbackHttpServer::Response r;
      r.status = status;
      r.body = body;
      return r;
    });
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
  // Keeps the model's own order, so comparing the ids checks the sorting too.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& e : model.events()) out.push_back(e.eventId);
    return out;
  }

  ManualClock clock;
  HostedChatsModel model;
  LoopbackHttpServer server;
  int status = 200;
  std::string body;
};

TEST_F(HostedChatsModelTest, OutcomesOfALoad) {
  // A good load first, so each failure can show the list staying.
  body = R"({"events":[)" + record("b", 2000) + "," + record("a", 1000) + "," + record("c", 2000, R"(,"blocked":3,"future":true)") +
         R"(],"next":null})";
  runTask(model.refresh(base(), "key-1"));
  EXPECT_EQ(model.error(), std::nullopt);
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));  // stable: b before c at equal ends
  EXPECT_EQ(model.updatedAt(), clock.now());
  // The record also carries the unknown key "future", which has to be ignored for the load to
  // succeed.
  EXPECT_EQ(model.events()[2].blocked, 3);
  EXPECT_FALSE(model.loading());
  EXPECT_EQ(server.requests().back().target, "/api/chats");
  EXPECT_EQ(server.requests().back().headers.at("authorization"), "Bearer key-1");
  // Kept because the clock moves on below, while updatedAt must stay at the last good load.
  const Instant goodAt = clock.now();

  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string errorStart;
  };
  // A 200 with a malformed body is reported like an unreachable service, whereas other statuses
  // get texts of their own. Even 204 counts as a failure, since it brings no list.
  const std::vector<Case> cases{
      {"no events", 200, R"({"list":[]})", "Can't reach the chat service: "},
      {"record without blocked", 200, R"({"events":[)" + record("x", 1, "") + "]}", "Can't reach the chat service: "},
      {"fraction in a count", 200, R"({"events":[)" + record("x", 1, R"(,"blocked":1.5)") + "]}",
       "Can't reach the chat service: "},
      {"not json", 200, "<html>", "Can't reach the chat service: "},
      {"401", 401, "{}", "The chat service didn't accept your account key."},
      {"403", 403, "{}", "Chat service: HTTP 403"},
      {"204", 204, "", "Chat service: HTTP 204"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves time before each load, so a failure that wrongly stamped updatedAt would differ from
    // goodAt.
    clock.advance(15);
    status = c.status;
    body = c.body;
    runTask(model.refresh(base(), "key-1"));
    ASSERT_TRUE(model.error());
    // rfind with position 0 matches only at the start, which makes this a prefix check; the detail
    // after the prefix depends on the failure.
    EXPECT_EQ(model.error()->rfind(c.errorStart, 0), 0u) << *model.error();
    if (c.name == "record without blocked") {
      // The detail has to name the missing field, so that a changed service can be diagnosed from
      // the message.
      EXPECT_NE(model.error()->find("blocked"), std::string::npos) << *model.error();
    }
    // A failed load sets the error but leaves the earlier list in place, so the user keeps seeing
    // the last known chats.
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(model.updatedAt(), goodAt);
    EXPECT_FALSE(model.loading());
  }

  status = 200;
  // An empty list is a valid answer, unlike a missing "events" key. It replaces the old records,
  // clears the error and stamps the time.
  body = R"({"events":[]})";
  runTask(model.refresh(base(), "key-1"));
  EXPECT_TRUE(model.events().empty());
  EXPECT_EQ(model.error(), std::nullopt);
  EXPECT_EQ(model.updatedAt(), clock.now());
}

TEST_F(HostedChatsModelTest, FailuresBeforeAnyAnswer) {
  // No service is expected on port 1, so the connection itself fails and there is no HTTP status
  // to report.
  runTask(model.refresh("http://127.0.0.1:1", "k"));
  ASSERT_TRUE(model.error());
  EXPECT_EQ(model.error()->rfind("Can't reach the chat service: ", 0), 0u) << *model.error();
  EXPECT_FALSE(model.loading());

  struct Case {
    std::string base;
    std::string error;
  };
  // Plain http is refused for a remote host, though the loopback address used by the other test is
  // accepted. Another scheme or a space in the host is refused with the URL quoted, and an empty
  // base has its own message.
  for (const Case& c : std::vector<Case>{{"http://chat.example.org", "Bad chat service URL: http://chat.example.org"},
                                         {"ftp://chat.example.org", "Bad chat service URL: ftp://chat.example.org"},
                                         {"https://exa mple.org", "Bad chat service URL: https://exa mple.org"},
                                         {"", "The hosted chat service is not configured."}}) {
    SCOPED_TRACE(c.base);
    runTask(model.refresh(c.base, "k"));
    EXPECT_EQ(model.error(), c.error);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HostedChatsBase, ResolvesFromTheEnvironmentOrTheSetting) {
  struct Case {
    std::string setting;
    std::optional<std::string> env;
    std::string base;
  };
  // The environment wins whenever the variable is set, even to an empty string: the third case has
  // a usable setting and still ends at the default. Surrounding whitespace and all trailing
  // slashes are removed, while a path such as /x stays.
  for (const Case& c : std::vector<Case>{{"https://chat.example.org///", std::nullopt, "https://chat.example.org"},
                                         {" \n https://chat.example.org/x/ \t", std::nullopt, "https://chat.example.org/x"},
                                         {"https://chat.example.org", std::string(""), HostedChatsModel::defaultBase()},
                                         {"  \n", std::nullopt, HostedChatsModel::defaultBase()},
                                         {"", std::string("https://env.example.org/"), "https://env.example.org"}}) {
    SCOPED_TRACE(c.setting);
    Config config;
    config.chatHostedURL = c.setting;
    Environment env;
    // The variable is added only when the case has a value, which keeps "not set" apart from "set
    // but empty".
    if (c.env) env["QUORVELLA_CHAT_HOSTED"] = *c.env;
    EXPECT_EQ(HostedChatsModel::base(config, env), c.base);
  }
}

}  // namespace
