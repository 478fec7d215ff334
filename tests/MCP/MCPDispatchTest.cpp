// JSON-RPC dispatch and the live tools, through the loopback listener with a scripted talk.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "MCP/AgentGuides.h"
#include "MCPTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Prep/PlanSchema.h"
#include "Shared/Presentation.h"
#include "Slides/DeckSchema.h"
#include "support/TempDir.h"

namespace qv::test {
namespace {

// Sends JSON-RPC messages over HTTP to a server in this process and checks both the reply and what
// reached the scripted talk. A message goes through call(), and tool() wraps a tool request around
// it and unwraps the result; FakeContext records the arguments the server passed on, and the
// access keeps the activity log. A port of 0 means the local listener, while remote() opens a
// second one that demands a token. Slow tools are coroutines that may outlive the server, which
// two tests near the end rely on.
class MCPDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    access = testAgentAccess(defaults);
    server = listeningServer(*access, &talk);
    port = server->listener->port();
  }
  json::Json call(const json::Json& message, std::uint16_t to = 0, const std::string& headers = "") {
    return rpc(to ? to : port, message, headers);
  }
  // Returns only the "result" member. A tool that fails still has one, with isError set and the
  // reason as text; a reply that is a JSON-RPC error would come back as null here.
  json::Json tool(const std::string& name, json::Json arguments = json::Json::object(), std::uint16_t to = 0,
                  const std::string& headers = "") {
    return call({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                 {"params", {{"name", name}, {"arguments", std::move(arguments)}}}},
                to, headers)["result"];
  }
  static std::string text(const json::Json& result) { return result["content"][0]["text"].get<std::string>(); }
  // Opens a listener marked as remote on the loopback address, so no tailnet is needed. It also
  // makes a token and leaves its secret in the fixture; callers must send it in an Authorization
  // header.
  std::uint16_t remote() {
    server->remoteListener = server->listen("127.0.0.1", true);
    secret = access->createToken("Hermes").second;
    return server->remoteListener->port();
  }
  // Answers after `ms` milliseconds; everything it needs is in its own frame, since the server
  // (and the tool table holding the call) may go meanwhile.
  static QCoro::Task<MCPToolResult> slowAnswer(int ms, std::string answer) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(timer).waitForTimeout();
    co_return MCPToolResult::json(answer);
  }
  // Calls a prepared tool that answers `answer` after `ms` milliseconds, over `socket`; true once
  // the tool has started.
  bool startSlowCall(QTcpSocket& socket, int ms, std::string answer) {
    // Reset first, so the wait at the end can't be satisfied by an earlier call.
    slowStarted = false;
    server->prepTools.definitions = json::Json::array({{{"name", "slow_tool"}}});
    server->prepTools.ready = [] { return true; };
    // This lambda is not a coroutine itself: it returns the task of a static function, whose
    // parameters are copied into the coroutine's frame. The captures of a coroutine lambda would
    // live in prepTools.call and be destroyed with the server while the call still waits.
    server->prepTools.call = [this, ms, answer](std::string, json::Json, AgentPeer) {
      slowStarted = true;
      return slowAnswer(ms, answer);
    };
    socket.connectToHost("127.0.0.1", port);
    // The socket connects asynchronously, so the event loop has to turn before the request can be
    // written.
    if (!runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return false;
    socket.write(QByteArray::fromStdString(post(R"({"id":1,"method":"tools/call","params":{"name":"slow_tool"}})")));
    // Returns while the tool is still waiting, so the caller holds a socket whose answer is yet to
    // come.
    return runUntil([&] { return slowStarted; });
  }

  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.path() + "/defaults.json");
  std::unique_ptr<AgentAccess> access;
  FakeContext talk;
  // Declared after the access and the talk it uses, so it is destroyed before them.
  std::unique_ptr<MCPServer> server;
  std::uint16_t port = 0;
  std::string secret;
  bool slowStarted = false;
};

TEST_F(MCPDispatch, HandshakeEchoesTheVersionAndRecordsTheClient) {
  const std::string longName(80, 'c');
  // A null id still counts as a request here: it gets an answer, and the answer repeats the null.
  json::Json r = call({{"id", nullptr}, {"method", "initialize"},
                       {"params", {{"protocolVersion", "2099-01-01"}, {"clientInfo", {{"name", longName}}}}}});
  EXPECT_TRUE(r["id"].is_null());
  // The version asked for is sent back even though it differs from the server's own default, which
  // appears below when the client sends a number instead of a string.
  EXPECT_EQ(r["result"]["protocolVersion"], "2099-01-01");
  EXPECT_EQ(r["result"]["serverInfo"], json::Json({{"name", "quorvella"}, {"version", "0.2.0"}}));
  EXPECT_EQ(r["result"]["capabilities"]["tools"]["listChanged"], false);
  EXPECT_EQ(access->clientNames.at("local"), std::string(60, 'c'));
  EXPECT_EQ(access->activity().front().action, "connected");
  // The log has a longer limit than the stored client name: all 80 characters fit within 200,
  // while the name above was cut to 60.
  EXPECT_EQ(access->activity().front().detail, cutToCharacters(longName, 200));

  r = call({{"id", 2}, {"method", "initialize"}, {"params", {{"protocolVersion", 5}}}});
  EXPECT_EQ(r["result"]["protocolVersion"], "2025-06-18");
  // A handshake without a client name removes the one remembered from the handshake before.
  EXPECT_EQ(access->clientNames.count("local"), 0u);
  // A name cut at 60 characters never splits a multi-byte character.
  call({{"id", 3}, {"method", "initialize"}, {"params", {{"clientInfo", {{"name", std::string(59, 'a') + "éé"}}}}}});
  // 59 letters and one é are 60 characters but 61 bytes in UTF-8, so the limit counts characters,
  // not bytes.
  EXPECT_EQ(access->clientNames.at("local"), std::string(59, 'a') + "é");
}

TEST_F(MCPDispatch, AnswersMethodsResourcesAndPrompts) {
  struct Case {
    json::Json message;
    json::Json error;  // null: a result
  };
  // Method names are case-sensitive, so "Ping" is unknown although "ping" exists. A message
  // without a method is treated as one with an empty name, hence the error text that ends after
  // the colon.
  const std::vector<Case> cases = {
      {{{"id", 1}, {"method", "Ping"}}, {{"code", -32601}, {"message", "method not found: Ping"}}},
      {{{"id", 1}}, {{"code", -32601}, {"message", "method not found: "}}},
      {{{"id", 1}, {"method", "resources/read"}, {"params", {{"uri", "quorvella://nope"}}}},
       {{"code", -32002}, {"message", "unknown resource"}}},
      {{{"id", 1}, {"method", "prompts/get"}, {"params", {{"name", "x"}}}}, {{"code", -32602}, {"message", "unknown prompt x"}}},
      {{{"id", 1}, {"method", "resources/templates/list"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::dump(c.message));
    const json::Json r = call(c.message);
    if (c.error.is_null()) EXPECT_TRUE(r.contains("result"));
    else EXPECT_EQ(r["error"], c.error);
  }
  const json::Json list = call({{"id", 1}, {"method", "resources/list"}})["result"]["resources"];
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0]["uri"], "quorvella://guide/concepts");
  EXPECT_EQ(list[0]["mimeType"], "text/markdown");
  EXPECT_EQ(list[3]["mimeType"], "application/schema+json");
  const json::Json read = call({{"id", 1}, {"method", "resources/read"}, {"params", {{"uri", "quorvella://schema/talk-plan"}}}});
  EXPECT_EQ(read["result"]["contents"][0]["mimeType"], "application/schema+json");
  EXPECT_EQ(read["result"]["contents"][0]["text"], PlanSchema::json());
  const json::Json deck = call({{"id", 1}, {"method", "resources/read"}, {"params", {{"uri", "quorvella://schema/deck"}}}});
  EXPECT_EQ(deck["result"]["contents"][0]["text"], DeckSchema::json());
  EXPECT_EQ(deck["result"]["contents"][0]["mimeType"], "application/schema+json");

  // deck_url is a number here and is ignored: the text goes straight from the brief to "Read",
  // with nothing about a deck between them.
  const json::Json prompt = call({{"id", 1}, {"method", "prompts/get"},
                                  {"params", {{"name", "prepare_talk"}, {"arguments", {{"brief", "B"}, {"deck_url", 3}}}}}});
  const std::string body = prompt["result"]["messages"][0]["content"]["text"];
  EXPECT_EQ(body.rfind("Prepare this talk in Quorvella for the presenter to approve.\n\nBrief: B\n\nRead", 0), 0u);
  EXPECT_EQ(prompt["result"]["messages"][0]["role"], "user");
  // A missing draft id leaves a question mark in its place instead of failing.
  EXPECT_EQ(*AgentGuides::prompt("review_draft", {}),
            "Review Quorvella draft ? against quorvella://guide/checklist: get_talk, get_import_report, "
            "render_stage_preview, get_prep_checklist. Fix what you can with update_talk / set_* and explain the rest "
            "in talk.note_for_presenter. Then submit_for_review.");
  // An empty argument reads the same as one that wasn't given.
  EXPECT_EQ(*AgentGuides::prompt("prepare_talk", {{"deck_url", ""}}),
            *AgentGuides::prompt("prepare_talk", {}));
  EXPECT_NE(AgentGuides::prompt("prepare_talk", {})->find("Brief: (none given)\n"), std::string::npos);
}

TEST_F(MCPDispatch, RunsLiveToolsAgainstTheTalk) {
  EXPECT_EQ(tool("get_presentation")["isError"], false);
  // The talk records whether it was asked for notes. The answer follows the current settings, so
  // the change below takes effect on the next call with the same server.
  EXPECT_EQ(talk.notesAsked, false);
  AgentAccessSettings s = access->settings();
  s.shareNotes = true;
  access->setSettings(s);
  tool("get_presentation");
  EXPECT_EQ(talk.notesAsked, true);

  tool("get_transcript", {{"last_n", 5}});
  EXPECT_EQ(talk.linesAsked, 5);
  // A number sent as text is not converted; the call falls back to the default of 60 lines.
  tool("get_transcript", {{"last_n", "5"}});
  EXPECT_EQ(talk.linesAsked, 60);

  tool("submit_answer_hint", {{"questionId", "q1"}, {"question_id", "q2"}, {"hint", "h"}});
  EXPECT_EQ(talk.hintAsked->first, "q1");
  tool("submit_answer_hint", {{"question_id", "q2"}});
  EXPECT_EQ(talk.hintAsked->first, "q2");
  EXPECT_FALSE(talk.hintAsked->second.has_value());
  // questionId wins as soon as it is present. With the wrong type it yields no id at all, rather
  // than falling back to question_id as the call before did when it was absent.
  tool("submit_answer_hint", {{"questionId", 4}, {"question_id", "q2"}});
  EXPECT_FALSE(talk.hintAsked->first.has_value());

  struct Case {
    std::string name;
    json::Json arguments;
    std::string text;
    bool error;
  };
  talk.jobs["m1"] = {{"match_id", "m1"}};
  // Only m1 is a known job. A language whose prompts are all empty leaves nothing to submit, so it
  // gets the same message as a payload of the wrong shape. Submitting for an unknown match is
  // different: the text says so, but isError stays false because the talk itself gave that answer.
  const std::vector<Case> cases = {
      {"get_icebreaker_job", json::Json::object(), "unknown match_id", true},
      {"get_icebreaker_job", {{"match_id", "zz"}}, "unknown match_id", true},
      {"submit_icebreakers", {{"icebreakers", json::Json::array()}}, "match_id required", true},
      {"submit_icebreakers", {{"match_id", "m1"}, {"icebreakers_by_lang", {{"de", {{{"prompt", ""}}}}}}},
       "icebreakers_by_lang must map language code -> [{topic, prompt}]", true},
      {"submit_icebreakers", {{"match_id", "nobody"}, {"icebreakers", {{{"topic", "t"}, {"prompt", "p"}}}}},
       "unknown match_id", false},
      {"get_questions_full", json::Json::object(), "quorvella is not ready", true},
      {"no_such_tool", json::Json::object(), "unknown tool no_such_tool", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + json::dump(c.arguments));
    const json::Json r = tool(c.name, c.arguments);
    EXPECT_EQ(text(r), c.text);
    EXPECT_EQ(r["isError"], c.error);
  }
  // The submission for the unknown match did reach the talk, and its plain list without languages
  // was filed under "en". The rejected payloads before it left no trace here.
  EXPECT_EQ(talk.submitted->first, "nobody");
  EXPECT_EQ(talk.submitted->second.at("en").front().prompt, "p");

  tool("submit_icebreakers", {{"match_id", "m1"}, {"icebreakers_by_lang", {{"DE", {{{"prompt", "Hallo?"}}}}, {"cs", json::Json::array()}}}});
  // Of the two languages sent, "cs" is dropped for its empty list and "DE" is stored in lower
  // case. A missing topic becomes an empty string.
  EXPECT_EQ(talk.submitted->second.size(), 1u);
  EXPECT_EQ(talk.submitted->second.at("de").front().topic, "");

  // The call log: ok flag, and the error text as detail.
  EXPECT_EQ(access->activity().front().action, "submit_icebreakers");
  const auto failed = std::find_if(access->activity().begin(), access->activity().end(),
                                   [](const AgentActivity& a) { return a.action == "no_such_tool"; });
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->detail, "unknown tool no_such_tool");
}

TEST_F(MCPDispatch, WithoutATalkEveryLiveToolIsNotReady) {
  server->setContext(nullptr, nullptr);
  // The second name is no tool at all, yet gets the same answer: whether there is a talk is
  // checked before the name is looked up.
  for (const char* name : {"get_presentation", "nope"}) {
    const json::Json r = tool(name);
    EXPECT_EQ(text(r), "quorvella is not ready");
    EXPECT_EQ(r["isError"], true);
  }
}

TEST_F(MCPDispatch, RemoteAgentsLoseTheContributingTools) {
  const std::uint16_t to = remote();
  const std::string auth = "Authorization: Bearer " + secret + "\r\n";
  std::set<std::string> remoteNames, localNames;
  const json::Json remoteList = call({{"id", 1}, {"method", "tools/list"}}, to, auth);
  const json::Json localList = call({{"id", 1}, {"method", "tools/list"}});
  for (const auto& t : remoteList["result"]["tools"]) remoteNames.insert(t["name"]);
  for (const auto& t : localList["result"]["tools"]) localNames.insert(t["name"]);
  // Ten tools locally and seven remotely: the difference is the three that only local agents may
  // use.
  EXPECT_EQ(localNames.size(), 10u);
  for (const auto& name : MCPServer::localOnlyTools()) EXPECT_EQ(remoteNames.count(name), 0u) << name;
  EXPECT_EQ(remoteNames.size(), 7u);

  // Leaving a tool out of the list isn't enough, since an agent can call it by a name it knows.
  // The call is refused as well, and the talk doesn't see the hint.
  const json::Json r = tool("submit_answer_hint", {{"questionId", "q"}, {"hint", "h"}}, to, auth);
  EXPECT_EQ(r["isError"], true);
  EXPECT_EQ(text(r), "submit_answer_hint is only available to agents running on the presenter's computer.");
  EXPECT_FALSE(talk.hintAsked.has_value());
  tool("get_questions", json::Json::object(), to, auth);
  // The same tool tells the talk which listener the call came through.
  EXPECT_EQ(talk.questionsRemote, true);
  tool("get_questions");
  EXPECT_EQ(talk.questionsRemote, false);
}

TEST_F(MCPDispatch, ToolGroupsOfOtherFeaturesAreListedAndRouted) {
  server->prepTools.definitions = json::Json::array({{{"name", "create_talk"}, {"description", "d"}, {"inputSchema", {{"type", "object"}}}}});
  bool prepReady = false;
  // Captured by reference and asked again on a later call, so setting prepReady below is enough to
  // open the group. The tools are listed even while it is still false.
  server->prepTools.ready = [&] { return prepReady; };
  // This lambda can be a coroutine because it captures nothing: all it reads are parameters, which
  // live in its own frame.
  server->prepTools.call = [](std::string name, json::Json args, AgentPeer) -> QCoro::Task<MCPToolResult> {
    co_return MCPToolResult::json(json::Json{{"talk_id", args.value("talk_id", "")}, {"tool", name}});
  };
  const json::Json list = call({{"id", 1}, {"method", "tools/list"}})["result"]["tools"];
  EXPECT_EQ(list.back()["name"], "create_talk");
  EXPECT_EQ(text(tool("create_talk")), "quorvella is not ready");
  prepReady = true;
  const json::Json r = tool("create_talk", {{"talk_id", "ABC"}});
  EXPECT_EQ(r["isError"], false);
  EXPECT_EQ(json::parse(text(r))["tool"], "create_talk");
  // For these tools the log's detail shows the talk id.
  EXPECT_EQ(access->activity().front().detail, "ABC");
}

TEST(MCPIcebreakers, ReadsPayloadsOfAnyShape) {
  EXPECT_TRUE(MCPServer::parseIcebreakers(nullptr).empty());
  const json::Json text = "hello";
  EXPECT_TRUE(MCPServer::parseIcebreakers(&text).empty());
  // The number given as topic becomes an empty topic and the prompt is kept, whereas the entry
  // with an empty prompt is dropped. That leaves one of two.
  const json::Json list = json::Json::array({{{"topic", 3}, {"prompt", "Why?"}}, {{"prompt", ""}}});
  const auto byLang = MCPServer::parseIcebreakers(&list);
  ASSERT_EQ(byLang.at("en").size(), 1u);
  EXPECT_EQ(byLang.at("en")[0].topic, "");
}

TEST_F(MCPDispatch, AServerReplacedDuringACallStopsThatCallCleanly) {
  QTcpSocket socket;
  ASSERT_TRUE(startSlowCall(socket, 300, "late"));
  const std::size_t logged = access->activity().size();
  // The tool still has most of its 300 ms to wait. The 600 ms below let its timer fire with the
  // server gone; had the call been carried through, it would have added a log entry.
  server.reset();
  runFor(std::chrono::milliseconds(600));
  EXPECT_EQ(access->activity().size(), logged);  // nothing touched what the server used
}

TEST_F(MCPDispatch, ASlowToolNeverDelaysAPing) {
  QTcpSocket slow;
  // The tool takes 1500 ms and the ping must be back within 1000 ms, so a ping that had to wait
  // for the tool would miss the limit.
  ASSERT_TRUE(startSlowCall(slow, 1500, "done"));
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(call({{"id", 2}, {"method", "ping"}})["result"], json::Json::object());
  EXPECT_LT(t.elapsed(), 1000);
  QByteArray answer;
  ASSERT_TRUE(runUntil([&] {
    // Reads before checking the state, so bytes that arrived together with the close are
    // collected. The server closes the connection after its answer, which marks the end.
    answer += slow.readAll();
    return slow.state() == QAbstractSocket::UnconnectedState;
  }));
  EXPECT_TRUE(answer.contains("done"));
}

}  // namespace
}  // namespace qv::test
