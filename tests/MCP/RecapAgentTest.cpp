// The recap written by an agent: a stand-in agent tool started by the real runner reads the
// session through the recap tools of a real MCP server with the MCP SDK client and submits its
// summaries, which win over what it prints, or are dropped when it then fails.

#include <gtest/gtest.h>

#include <QFile>

#include "MCP/AgentRunner.h"
#include "MCPTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapTools.h"
#include "Shared/EventStore.h"
#include "support/RunTask.h"
#include "support/TempDir.h"
#include "support/ScopedEnv.h"

namespace qv::test {
namespace {

// Takes the runner and strings by value so the coroutine frame owns them until runRecap finishes.
// The caller passes a temporary AgentRunner, which would be gone at the first suspension if this
// were a reference.
QCoro::Task<Summaries> runAgent(AgentRunner runner, std::string id, std::string title, std::vector<std::string> langs,
                                double timeout) {
  co_return co_await runner.runRecap(std::move(id), std::move(title), std::move(langs), timeout);
}

class RecapAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    access = std::make_unique<AgentAccess>(AgentAccess::Options{false, &defaults, std::map<std::string, std::string>{}, {}, {}});
    config.llmProvider = LLMProvider::claude;
    RecapModel::Collaborators c;
    c.store = [this] { return &store; };
    c.liveSession = [] { return std::shared_ptr<Session>(); };
    c.isLive = [] { return false; };
    c.config = [this]() -> const Config& { return config; };
    c.defaults = &defaults;
    c.recapEngine = "extractive";
    // Reads url when generate calls it, not when it is stored, so SetUp can install it before the
    // server has a port.
    c.runAgent = [this](std::string id, std::string title, std::vector<std::string> langs, double timeout) {
      return runAgent(AgentRunner(LLMProvider::claude, url, std::nullopt, ""), std::move(id), std::move(title),
                      std::move(langs), timeout);
    };
    recap = std::make_unique<RecapModel>(std::move(c));
    server = std::make_unique<MCPServer>(0);
    server->accessOverride = access.get();
    server->setContext(&talk, &talk);
    server->recapTools = RecapTools::group([this]() -> RecapMCPContext* { return recap.get(); });
    // The listener must exist before url is built, because the port in the address is the one it
    // reports.
    server->listener = server->listen("127.0.0.1", false);
    url = "http://127.0.0.1:" + std::to_string(server->listener->port()) + "/mcp";
    qv::test::setProcessEnv("STANDIN_RECORD", (dir.path() + "/record.json").toUtf8());
    qv::test::setProcessEnv("STANDIN_TOOLS", (dir.path() + "/tools.json").toUtf8());
    qv::test::setProcessEnv("STANDIN_CALLS", (dir.path() + "/calls.json").toUtf8());
    // Mixed on purpose: "EN" is upper case with a list, "de" is plain text. The stored recap has
    // the key "en" and the list turned into "- " lines.
    qv::test::setProcessEnv("STANDIN_SUMMARIES", R"({"EN": ["Maps come first", "Then routes"], "de": "- Karten zuerst"})");
  }
  void TearDown() override {
    // STANDIN_MODE is set by one test only; clearing it here, even after a failed assertion, keeps
    // it from changing the next test's tool run.
    for (const char* name : {"STANDIN_MODE", "STANDIN_TOOLS", "STANDIN_CALLS", "STANDIN_SUMMARIES"}) qv::test::setProcessEnv(name, std::nullopt);
  }

  // Stores a session in English and German whose log holds a single segment, the text that both
  // the transcript tool and the extractive recap work from.
  std::shared_ptr<Session> talkWithTranscript() {
    auto s = Session::make("Maps", "Pat", "maps", {"en", "de"}, store.todaysEvent(systemNow()));
    s->setStartedAt(systemNow());
    store.insert(s);
    SegmentRecord segment;
    segment.id = 1;
    segment.text = "Maps come first, then routes.";
    store.append(*s, LogEntry{0, systemNow(), "segment", encodePayload(segment), false});
    store.save();
    return s;
  }

  // Gives an empty Json when the tool wrote no such file, so the missing output shows up in the
  // caller's expectations.
  json::Json file(const char* name) const {
    QFile f(dir.path() + "/" + name);
    return f.open(QIODevice::ReadOnly) ? json::parse(f.readAll().toStdString()) : json::Json();
  }

  // Order matters: defaults takes its path from dir, and server holds raw pointers to access, talk
  // and recap. Members are destroyed in reverse, so the server goes before what it points to.
  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.path() + "/defaults.json");
  std::unique_ptr<AgentAccess> access;
  FakeContext talk;
  EventStore store{true, std::nullopt, false};
  Config config;
  std::unique_ptr<RecapModel> recap;
  std::unique_ptr<MCPServer> server;
  std::string url;
};

TEST_F(RecapAgentTest, ASubmissionDuringTheGenerationWins) {
  auto s = talkWithTranscript();
  runTask(recap->generate(s), std::chrono::seconds(90));
  const RecapArtifact artifact = *s->recap();
  EXPECT_EQ(artifact.source, "ai");
  EXPECT_EQ(artifact.summaries, (Summaries{{"en", "- Maps come first\n- Then routes"}, {"de", "- Karten zuerst"}}));
  EXPECT_FALSE(artifact.note);

  // What the agent saw: the four tools as listed, and the session it was asked about.
  std::vector<std::string> names;
  // Other tools the server may list are skipped, but the order of the recap tools is kept and
  // compared.
  for (const json::Json& tool : file("tools.json"))
    if (RecapTools::names().count(tool["name"])) names.push_back(tool["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"get_full_transcript", "get_answered_questions", "get_poll_results",
                                             "submit_recap_summary"}));
  // The replies are in call order: index 0 is the transcript, index 3 the submission. A tool's
  // JSON arrives as text inside content, hence the second parse.
  const json::Json calls = file("calls.json");
  ASSERT_EQ(calls.size(), 4u);
  const json::Json transcript = json::parse(calls[0]["content"][0]["text"].get<std::string>());
  EXPECT_EQ(transcript["session_id"], s->id().string());
  EXPECT_EQ(transcript["segments"][0]["text"], "Maps come first, then routes.");
  EXPECT_EQ(calls[3]["content"][0]["text"],
            "Saved the recap summary in de, en. Missing languages are translated on this computer.");
}

TEST_F(RecapAgentTest, ASubmissionFollowedByAFailureIsDropped) {
  // Has to be set before generate, which is what starts the tool.
  qv::test::setProcessEnv("STANDIN_MODE", "recap-fail");
  auto s = talkWithTranscript();
  runTask(recap->generate(s), std::chrono::seconds(90));
  const RecapArtifact artifact = *s->recap();
  EXPECT_EQ(artifact.source, "extractive");
  // The transcript's own sentence, not the two lines the agent submitted, which shows that the
  // submission was discarded.
  EXPECT_EQ(artifact.summaries.at("en"), "- Maps come first, then routes.");
  EXPECT_EQ(artifact.note, "AI summary failed (quota exceeded); used the on-device summary.");
}

}  // namespace
}  // namespace qv::test
