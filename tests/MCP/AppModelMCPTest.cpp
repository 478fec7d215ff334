// The application model's MCP wiring: starting the server, serving the talk as its context, and
// the remote agent listener following the agent settings.

#include <gtest/gtest.h>

#include <QTcpServer>

#include "App/AppModel.h"
#include "MCP/MCPWiring.h"
#include "MCP/AgentBinding.h"
#include "MCPTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "support/FreePort.h"
#include "support/TempDir.h"

namespace qv::test {
namespace {

// Builds whole application models around one AgentAccess owned by the fixture and talks to them
// over real sockets. Switching remote access in the settings reaches the model through the
// access's change callback, and the outcome is read back from the access: its status text, its URL
// and its activity log. Each model gets a port of its own choosing by the test, stubbed secrets
// and a temporary defaults file. The last test needs a particular network address and skips itself
// without it.
class AppModelMCP : public ::testing::Test {
 protected:
  // The model keeps a pointer to the fixture's access and defaults. Tests hold the model in a
  // local variable, so it is gone before those members are.
  std::unique_ptr<AppModel> make(std::uint16_t port, Environment extra = {}) {
    AppModel::Options options;
    options.arguments = {"quorvella"};
    Environment env = {{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_MCP_PORT", std::to_string(port)}};
    // Applied after the base values, so an entry in extra replaces one with the same name.
    for (auto& [k, v] : extra) env[k] = v;
    options.environment = env;
    options.defaults = &defaults;
    // Reads find no secret and writes are dropped, so a run doesn't touch the user's stored
    // secrets.
    options.secrets = SecretStore{[](const std::string&) { return std::optional<std::string>(); },
                                  [](const std::optional<std::string>&, const std::string&) {}};
    options.accountKey = [] { return std::optional<std::string>(); };
    options.lanIP = [] { return std::optional<std::string>("127.0.0.1"); };
    options.relayBindAll = false;
    // The outer optional holds a value and the inner one is empty: the option is given, and what
    // it gives is no folder. A plain empty optional would leave it unset.
    options.webAppDir = std::optional<std::optional<std::string>>(std::optional<std::string>());
    options.translation = std::make_shared<ApertiumTranslation>();
    options.installSignalHandlers = false;
    options.agentAccess = &access;
    return std::make_unique<AppModel>(std::move(options));
  }
  // Changes one field in a copy, so the other settings survive. The model reacts before
  // setSettings returns: tests read the new status on the next line, with no event loop turn.
  void setRemote(bool on) {
    AgentAccessSettings s = access.settings();
    s.remoteEnabled = on;
    access.setSettings(s);
  }
  std::size_t entries(const std::string& action) const {
    return std::size_t(std::count_if(access.activity().begin(), access.activity().end(),
                                     [&](const AgentActivity& a) { return a.action == action; }));
  }

  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.path() + "/defaults.json");
  AgentAccess access{AgentAccess::Options{false, &defaults, std::map<std::string, std::string>{}, {}, {}}};
};

TEST_F(AppModelMCP, StartsTheServerAndAnswersAsTheTalk) {
  const std::uint16_t port = freeLoopbackPort();
  auto model = make(port);
  ASSERT_NE(model->agents().mcp(), nullptr) << model->lastError().value_or("");
  model->updateConfig([](Config& c) { c.title = "Maps of the mind"; });
  EXPECT_EQ(model->agents().mcpURL(), "http://127.0.0.1:" + std::to_string(port) + "/mcp");
  const json::Json r = rpc(port, {{"id", 1}, {"method", "tools/call"}, {"params", {{"name", "get_presentation"}}}});
  EXPECT_EQ(json::parse(r["result"]["content"][0]["text"].get<std::string>())["talk_title"], "Maps of the mind");
  // One tools/call has been made so far, and updating the config doesn't count as one.
  EXPECT_EQ(model->agents().toolCalls(), 1);
  // The Q&A model answers the full questions; agents on the private network get no names.
  QuestionFull q;
  q.id = "q1";
  q.author.uid = "u1";
  q.author.name = "Ann";
  q.original = "Why maps?";
  q.originalLang = "en";
  model->setQuestions({q});
  const json::Json full = rpc(port, {{"id", 2}, {"method", "tools/call"}, {"params", {{"name", "get_questions_full"}}}});
  EXPECT_EQ(json::parse(full["result"]["content"][0]["text"].get<std::string>())["questions"][0]["author"], "Ann");
  EXPECT_EQ((*model->agents().mcpQuestionsFull(true))["questions"][0]["author"], "Anonymous");
  const json::Json polls = rpc(port, {{"id", 3}, {"method", "tools/call"}, {"params", {{"name", "get_polls"}}}});
  EXPECT_EQ(polls["result"]["isError"], false);

  // A second model cannot have the port: it says so and keeps no server.
  auto second = make(port);
  EXPECT_EQ(second->agents().mcp(), nullptr);
  ASSERT_TRUE(second->lastError());
  // Only the prefix is compared, since the rest is the reason the listener failed.
  EXPECT_EQ(second->lastError()->rfind("MCP server: ", 0), 0u);
  // Cleared first, so the check below passes only if applyAgentAccess installs the callback again.
  // It does so even for a model that has no server.
  access.onChange = nullptr;
  second->agents().applyAgentAccess();
  EXPECT_TRUE(access.onChange);
}

TEST_F(AppModelMCP, RemoteAccessReportsWhyItCannotListen) {
  // With a tailnet address present, the case without a bind address would start listening instead
  // of reporting a reason.
  if (AgentBinding::tailnetAddress(AgentBinding::interfaces())) GTEST_SKIP() << "this machine has a tailnet address";
  struct Case {
    std::optional<std::string> bind;
    std::string status;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Tailscale isn't connected on this computer (no 100.x address). Open Tailscale and sign in, then try again."},
      {" 127.0.0.1 ", "Loopback is the local listener; the remote one needs a network address."},
      {"10.0.0", "10.0.0 isn't an IPv4 address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Environment extra;
    if (c.bind) extra["QUORVELLA_AGENT_BIND"] = *c.bind;
    // The previous turn of the loop left remote access on. Switching it off before the next model
    // exists lets that model see the change from off to on.
    setRemote(false);
    auto model = make(freeLoopbackPort(), extra);
    setRemote(true);
    EXPECT_EQ(access.remoteStatus(), c.status);
    EXPECT_FALSE(access.remoteURL());
  }
  auto model = make(freeLoopbackPort());
  setRemote(false);
  EXPECT_EQ(access.remoteStatus(), "Off");
  // No listener had started, so there was nothing to stop and switching off logs no entry.
  EXPECT_EQ(entries("remote access off"), 0u);
}

// Runs inside a network namespace that holds tailscale0 with 100.64.0.1 (the ctest entry
// mcp_remote_namespace makes it); skipped elsewhere.
TEST_F(AppModelMCP, RemoteAgentsReachTheTailnetListenerWithAToken) {
  const auto tailnet = AgentBinding::tailnetAddress(AgentBinding::interfaces());
  // Comparing with a filled optional skips both when there is no tailnet address and when it is a
  // different one.
  if (tailnet != std::optional<std::string>("100.64.0.1")) GTEST_SKIP() << "needs the test network namespace";
  const std::uint16_t port = freeLoopbackPort();
  auto model = make(port);
  setRemote(true);
  // The remote listener uses the same port number as the loopback one, on another address.
  const std::string where = "100.64.0.1:" + std::to_string(port);
  EXPECT_EQ(access.remoteStatus(), "Listening on " + where + " (Tailscale only)");
  EXPECT_EQ(access.remoteURL(), "http://" + where + "/mcp");
  EXPECT_EQ(access.activity().front().detail, where);
  // Applying unchanged settings again keeps the running listener, so the log still holds a single
  // "remote access on".
  model->agents().applyAgentAccess();
  EXPECT_EQ(entries("remote access on"), 1u);

  const std::string ping = R"({"id":1,"method":"ping"})";
  const auto remote = [&](const std::string& headers, const std::string& body) {
    return rawExchange(port, std::vector{post(body, headers)}, std::chrono::seconds(10), "100.64.0.1");
  };
  const RawReply refused = remote("", ping);
  EXPECT_EQ(refused.status(), "401 Unauthorized");
  const std::string secret = access.createToken("Laptop").second;
  const std::string auth = "Authorization: Bearer " + secret + "\r\n";
  EXPECT_EQ(remote(auth, ping).status(), "200 OK");
  const json::Json list = json::parse(remote(auth, R"({"id":1,"method":"tools/list"})").body());
  for (const auto& t : list["result"]["tools"]) EXPECT_EQ(MCPServer::localOnlyTools().count(t["name"]), 0u);
  const json::Json hint = json::parse(
      remote(auth, R"({"id":1,"method":"tools/call","params":{"name":"submit_icebreakers","arguments":{}}})").body());
  EXPECT_EQ(hint["result"]["isError"], true);

  // With the request without a token above, this makes ten refusals. Each still gets 401, but the
  // next request is turned away although its token is valid and worked before.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(remote("Authorization: Bearer nope\r\n", ping).status(), "401 Unauthorized");
  const RawReply locked = remote(auth, ping);
  EXPECT_EQ(locked.status(), "429 Too Many Requests");
  // Retry-After counts seconds, so the wait is five minutes.
  EXPECT_NE(locked.head().find("Retry-After: 300\r\n"), std::string::npos);

  setRemote(false);
  EXPECT_EQ(access.remoteStatus(), "Off");
  EXPECT_EQ(entries("remote access off"), 1u);
  // Gives the event loop time to finish closing the listener before the last attempt to connect.
  runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(remote(auth, ping).bytes, "");  // nobody listens there any more
}

}  // namespace
}  // namespace qv::test
