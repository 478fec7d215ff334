// The agent runner with stand-in agent tools on a login PATH set by a test HOME, talking to a
// real MCP server in this process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "MCP/AgentRunner.h"
#include "MCPTestSupport.h"
#include "Platform/ChildProcessGroup.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/Err.h"
#include "support/EventLoop.h"
#include "support/HoldQueuedCall.h"
#include "support/RunTask.h"
#include "support/TempDir.h"
#include "support/ScopedEnv.h"

namespace qv::test {
namespace {

// HOME for the whole run, set before the runner first reads the login PATH: its profile prints a
// banner and puts the stand-ins first.
struct RunnerHome : ::testing::Environment {
  static inline QTemporaryDir* home = nullptr;
  void SetUp() override {
    home = new QTemporaryDir();
    QDir(home->path()).mkpath("bin");
    for (const char* tool : {"claude", "codex", "gemini"}) {
      QFile f(home->path() + "/bin/" + tool);
      f.open(QIODevice::WriteOnly);
      f.write(QByteArray("#!/bin/sh\nexec \"") + QV_NODE + "\" \"" + QV_STANDIN + "\" " + tool + " \"$@\"\n");
      f.close();
      f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QFile profile(home->path() + "/.profile");
    profile.open(QIODevice::WriteOnly);
    profile.write("echo 'Welcome to the test machine'\nPATH=\"$HOME/bin:$PATH\"\nexport PATH\n");
    profile.close();
    // The stand-ins resolve the SDK from the tests' own node_modules.
    qv::test::setProcessEnv("NODE_PATH", QByteArray(QV_TEST_SOURCE_DIR) + "/node_modules");
    qv::test::setProcessEnv("HOME", home->path().toUtf8());
  }
  void TearDown() override { delete home; }
};
[[maybe_unused]] auto* const runnerHome = ::testing::AddGlobalTestEnvironment(new RunnerHome);

class AgentRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    access = testAgentAccess(defaults);
    server = listeningServer(*access, &talk);
    url = "http://127.0.0.1:" + std::to_string(server->listener->port()) + "/mcp";
    qv::test::setProcessEnv("STANDIN_RECORD", (dir.path() + "/record.json").toUtf8());
    qv::test::setProcessEnv("STANDIN_PID", (dir.path() + "/pid").toUtf8());
    qv::test::setProcessEnv("QUORVELLA_E2E_AGENT_TOKEN", "a-token-the-child-must-never-see");
  }
  void TearDown() override {
    qv::test::setProcessEnv("STANDIN_MODE", std::nullopt);
    qv::test::setProcessEnv("QUORVELLA_E2E_AGENT_TOKEN", std::nullopt);
  }
  AgentRunner runner(LLMProvider p, std::string custom = "") const { return AgentRunner(p, url, std::string("opus"), custom); }
  json::Json record() const {
    QFile f(dir.path() + "/record.json");
    return f.open(QIODevice::ReadOnly) ? json::parse(f.readAll().toStdString()) : json::Json();
  }
  static IcebreakerJob job(std::string matchId) {
    IcebreakerJob j;
    j.matchId = std::move(matchId);
    j.langs = {"en", "ES"};
    return j;
  }
  static std::vector<std::string> args(const json::Json& r) { return r["args"].get<std::vector<std::string>>(); }
  static bool has(const std::vector<std::string>& a, std::vector<std::string> run) {
    return std::search(a.begin(), a.end(), run.begin(), run.end()) != a.end();
  }
  std::string error(const std::function<void()>& f) {
    try {
      f();
    } catch (const Err& e) {
      return e.what();
    }
    return "<no error>";
  }

  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.path() + "/defaults.json");
  std::unique_ptr<AgentAccess> access;
  FakeContext talk;
  std::unique_ptr<MCPServer> server;
  std::string url;
};

TEST_F(AgentRunnerTest, TheLoginPathComesFromTheLoginShellAfterItsBanner) {
  const std::string path = AgentRunner::loginPath();
  EXPECT_EQ(path.rfind(RunnerHome::home->path().toStdString() + "/bin:", 0), 0u) << path;
  EXPECT_EQ(path.find("Welcome"), std::string::npos);
  EXPECT_EQ(AgentRunner::locate("claude"), RunnerHome::home->path().toStdString() + "/bin/claude");
  EXPECT_FALSE(AgentRunner::codexIgnoresUserConfig());
}

TEST_F(AgentRunnerTest, TheProbeReadsTheTalkThroughTheServer) {
  const double seconds = runTask(runner(LLMProvider::claude).probe(), std::chrono::seconds(60));
  EXPECT_GT(seconds, 0);
  EXPECT_TRUE(talk.notesAsked.has_value());
  const json::Json r = record();
  const auto a = args(r);
  EXPECT_TRUE(has(a, {"--strict-mcp-config", "--setting-sources", "", "--tools", ""}));
  const auto allowed = std::find(a.begin(), a.end(), "--allowedTools");
  ASSERT_NE(allowed, a.end());
  EXPECT_NE(allowed[1].find("mcp__quorvella__submit_recap_summary"), std::string::npos);
  EXPECT_EQ(allowed[1].find("create_talk"), std::string::npos);
  EXPECT_TRUE(has(a, {"--model", "opus"}));
  EXPECT_EQ(r["env"]["QUORVELLA_MATCH_ID"], "probe");
  EXPECT_EQ(r["env"]["QUORVELLA_MCP_URL"], url);
  EXPECT_EQ(r["env"]["NO_COLOR"], "1");
  EXPECT_EQ(r["env"]["PATH"], AgentRunner::loginPath());
  EXPECT_FALSE(r["env"].contains("QUORVELLA_E2E_AGENT_TOKEN"));
  // Its own private work folder, gone afterwards.
  const std::string cwd = r["cwd"];
  // Named after the work; a run beside another with the same name gets a unique suffix.
  EXPECT_EQ(cwd.rfind(QDir::tempPath().toStdString() + "/quorvella-agent-probe", 0), 0u) << cwd;
  EXPECT_FALSE(QDir(QString::fromStdString(cwd)).exists());
}

TEST_F(AgentRunnerTest, IcebreakerJobsDeliverThroughTheToolsInAReadOnlyCodex) {
  talk.jobs["m-1"] = {{"match_id", "m-1"}};
  const auto byLang = runTask(runner(LLMProvider::codex).run(job("m-1")), std::chrono::seconds(60));
  EXPECT_TRUE(byLang.empty());
  ASSERT_TRUE(talk.submitted);
  EXPECT_EQ(talk.submitted->first, "m-1");
  const auto a = args(record());
  EXPECT_TRUE(has(a, {"exec", "--skip-git-repo-check", "-s", "read-only", "-c", "features.shell_tool=false"}));
  EXPECT_TRUE(has(a, {"-m", "opus"}));
  EXPECT_NE(a.back().find("EACH of these languages: en, es."), std::string::npos);
}

TEST_F(AgentRunnerTest, GeminiGetsTheServerInItsSettingsAndNoBuiltInTools) {
  runTask(runner(LLMProvider::gemini).probe(), std::chrono::seconds(60));
  const json::Json r = record();
  EXPECT_EQ(r["geminiSettings"]["mcpServers"]["quorvella"], json::Json({{"httpUrl", url}, {"trust", true}}));
  EXPECT_EQ(r["geminiSettings"]["coreTools"], json::Json::array());
  const auto a = args(r);
  EXPECT_EQ(std::find(a.begin(), a.end(), "--approval-mode"), a.end());
  EXPECT_TRUE(has(a, {"--allowed-mcp-server-names", "quorvella"}));
}

TEST_F(AgentRunnerTest, ReadsWhatTheToolPrinted) {
  struct Case {
    const char* mode;
    std::string probe;     // error text of the probe
    std::string icebreak;  // outcome of an icebreaker job
  };
  const std::vector<Case> cases = {
      {"json", "The agent answered but didn't confirm the tool call. Output: Sure! Here they are:\n{\"icebreakers_by_lang\": {\"ES\": [{\"prompt\": \"¿Qué mapa?\"}]}}\nHope that helps.\n",
       "es: ¿Qué mapa?"},
      {"login", "The CLI isn't logged in. Run it once in Terminal and log in.",
       "! The CLI isn't logged in. Run it once in Terminal and log in."},
      {"silent3", "The CLI exited with code 3.", "! The CLI exited with code 3."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    qv::test::setProcessEnv("STANDIN_MODE", c.mode);
    EXPECT_EQ(error([&] { runTask(runner(LLMProvider::claude).probe(), std::chrono::seconds(60)); }), c.probe);
    std::string outcome;
    try {
      const auto byLang = runTask(runner(LLMProvider::claude).run(job("m2")), std::chrono::seconds(60));
      for (const auto& [lang, list] : byLang) outcome += lang + ": " + list.front().prompt;
    } catch (const Err& e) {
      outcome = std::string("! ") + e.what();
    }
    EXPECT_EQ(outcome, c.icebreak);
  }
  // A task's printed output goes back as it is; a silent failure is diagnosed.
  qv::test::setProcessEnv("STANDIN_MODE", "login");
  EXPECT_EQ(runTask(runner(LLMProvider::claude).runTask("Group the questions.", "themes", 60), std::chrono::seconds(60)),
            "Please run /login to continue.\n");
}

TEST_F(AgentRunnerTest, ATimeOutStopsTheWholeProcessGroup) {
  qv::test::setProcessEnv("STANDIN_MODE", "sleep");
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(error([&] { runTask(runner(LLMProvider::claude).runTask("p", "slow", 2), std::chrono::seconds(30)); }),
            "The agent took too long (2 s) and was stopped.");
  EXPECT_LT(t.elapsed(), 15'000);
  QFile pidFile(dir.path() + "/pid");
  ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
  const pid_t pid = pid_t(pidFile.readAll().toInt());
  EXPECT_NE(::kill(pid, 0), 0);  // the SIGTERM-ignoring tool is gone

  // A background process holding standard output does not hold the result.
  qv::test::setProcessEnv("STANDIN_MODE", "grandchild");
  t.restart();
  EXPECT_EQ(runTask(runner(LLMProvider::claude).runTask("p", "bg", 30), std::chrono::seconds(30)), "QUORVELLA_OK\n");
  EXPECT_LT(t.elapsed(), 7'000);
}

// The tool ends just before its time-out, and what its end queues on its QProcess is held while the
// event loop turns on until the time-out is due. The run ends once, either way, and the call
// arrives at no wait that is over (QCoro's timed waits on the process queued theirs there).
TEST_F(AgentRunnerTest, AToolEndingInTheTurnOfItsTimeOutReachesNoWaitThatIsOver) {
  QElapsedTimer started;
  // Its start is told before: only what comes once it has ended is held.
  HoldQueuedCall hold([&](QObject* receiver) { return started.elapsed() > 400 && qobject_cast<QProcess*>(receiver); },
                      std::chrono::milliseconds(800));
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    hold.rearm();
    started.start();
    std::string outcome;
    try {
      const AgentRunner::RunResult ran =
          runTask(AgentRunner::runChild("/bin/sh", {"-c", "sleep 0.7"}, std::nullopt, {}, 1.0), std::chrono::seconds(30));
      outcome = "ended with " + std::to_string(ran.status);
    } catch (const Err& e) {
      outcome = e.what();
    }
    EXPECT_THAT(outcome, ::testing::AnyOf("ended with 0", "The agent took too long (1 s) and was stopped."));
    test::runFor(std::chrono::milliseconds(200));
  }
  // A call queued on the process for a wait outlives the wait whenever the process does.
  EXPECT_EQ(hold.held(), 0) << "a wait queued a call on the process";
}

// An agent killed during the recap's summary says so, and what it started goes with it.
TEST_F(AgentRunnerTest, AnAgentKilledMidRunSaysSoAndLeavesNothing) {
  qv::test::setProcessEnv("STANDIN_MODE", "family");
  pid_t agent = 0;
  QTimer killer;
  QObject::connect(&killer, &QTimer::timeout, [&] {
    QFile f(dir.path() + "/pid");
    if (agent || !f.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> ids = f.readAll().trimmed().split(' ');
    if (ids.size() != 2) return;
    agent = pid_t(ids[0].toInt());
    ::kill(agent, SIGKILL);
  });
  killer.start(50);
  EXPECT_EQ(error([&] {
              runTask(runner(LLMProvider::claude).runRecap("5f3c9a1e-0000", "The talk", {"en"}, 120),
                      std::chrono::seconds(120));
            }),
            "The agent stopped unexpectedly (signal 9).");
  ASSERT_GT(agent, 1);
  // The agent's own tool was in its group.
  EXPECT_TRUE(test::runUntil([&] { return !groupRunning(agent); }, std::chrono::seconds(20)));
}

TEST_F(AgentRunnerTest, RefusesUnsafeNamesAndMissingTools) {
  struct Case {
    std::function<void()> run;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[&] { runTask(runner(LLMProvider::claude).run(job("m1/../../etc"))); },
       "This icebreaker job's match id can't be handed to an agent."},
      {[&] { runTask(runner(LLMProvider::claude).runTask("p", "a b", 5)); },
       "This agent task's name can't be used for its work folder."},
      {[&] { runTask(runner(LLMProvider::none).probe()); }, "No provider selected"},
      {[&] { runTask(runner(LLMProvider::custom).runTask("p", "x", 5)); }, "Set a command first"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(error(cases[i].run), cases[i].error);
  }
}

TEST_F(AgentRunnerTest, TheCustomCommandRunsInTheLoginShellWithThePromptInItsEnvironment) {
  const std::string out = (dir.path() + "/custom").toStdString();
  const AgentRunner custom = runner(LLMProvider::custom, "printf '%s|%s' \"$QUORVELLA_PROMPT\" \"$QUORVELLA_MCP_URL\" > '" + out + "'");
  runTask(custom.runTask("Say \"$(touch /tmp/x)\"", "task", 20));
  QFile f(QString::fromStdString(out));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), "Say \"$(touch /tmp/x)\"|" + url);
}

TEST(AgentRunnerText, PromptsAndReplies) {
  IcebreakerJob j;
  j.matchId = "m9";
  j.langs = {"de", "de\"; rm -rf /"};
  EXPECT_NE(AgentRunner::prompt(j).find("languages: de."), std::string::npos);
  EXPECT_TRUE(AgentRunner::extractJSON("{\"a\": 1} and {\"b\": 2}").empty());
  EXPECT_EQ(AgentRunner::extractSummaries("x {\"summaries_by_lang\": {\"EN\": \"- one\"}} y"),
            (std::map<std::string, std::string>{{"en", "- one"}}));
  EXPECT_EQ(AgentRunner::extractSummaries("{\"pt_br\": [\"um\", \"dois\"], \"de\": \" \"}"),
            (std::map<std::string, std::string>{{"pt-BR", "- um\n- dois"}}));
  EXPECT_EQ(AgentRunner::diagnose({"", "boom\nError: {\"message\":\"quota exceeded\"}", 1}), "quota exceeded");
  const std::string longLine = "error " + std::string(300, 'x');
  EXPECT_EQ(AgentRunner::diagnose({longLine, "", 0})->size(), 200u);
  EXPECT_NE(AgentRunner::recapPrompt("abcdef", "T", {"en"}).find("(session_id \"abcdef\")"), std::string::npos);
}

// The pump on a piped standard error hands on every line written before an immediate exit (the
// termination signal's path), however far behind its thread is. The reader here takes nothing
// until the child is about to end, so the pump is held up with most of the lines.
TEST(StderrGuard, ForwardsEveryLineBeforeAnImmediateExit) {
  constexpr int lines = 1500;  // about 100 KB: more than the reader's pipe holds, less than both
  if (qEnvironmentVariableIsSet("QV_STDERR_GUARD_CHILD")) {
    StderrGuard::install();
    for (int i = 0; i < lines; ++i) std::fprintf(stderr, "line %04d of the child's log, long enough to fill pipes\n", i);
    std::fprintf(stderr, "last line\n");
    std::fflush(stderr);
    std::printf("ending\n");
    std::fflush(stdout);
    StderrGuard::flush();
    std::_Exit(0);
  }
  int err[2], out[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  std::vector<std::string> args{self, "--gtest_filter=StderrGuard.ForwardsEveryLineBeforeAnImmediateExit"};
  std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
  // The child runs this program's main and ends with _Exit, so the folders that main and the
  // suite's HOME make are never removed: they go into one of ours.
  const TempDir childTmp;
  std::vector<std::string> envText{"QV_STDERR_GUARD_CHILD=1", "TMPDIR=" + childTmp.pathStd()};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("TMPDIR=")) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  ::close(out[1]);
  const auto readAll = [](int fd, const char* until) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (!until || text.find(until) == std::string::npos) && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n > 0) text.append(buffer, std::size_t(n));
      else if (errno != EINTR) break;
    }
    return text;
  };
  readAll(out[0], "ending\n");
  // Without the hand-over the child ends at once, losing what its pump still holds; with it, the
  // child waits for this reader. Either way the read starts once it has ended or after a while.
  pollfd ended{err[0], 0, 0};
  ::poll(&ended, 1, 3000);
  const std::string text = readAll(err[0], nullptr);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(err[0]);
  ::close(out[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(text.ends_with("last line\n")) << text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
  std::size_t count = 0;
  for (auto at = text.find("of the child's log"); at != std::string::npos; at = text.find("of the child's log", at + 1))
    ++count;
  EXPECT_EQ(count, std::size_t(lines));
}

}  // namespace
}  // namespace qv::test
