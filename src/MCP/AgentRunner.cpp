/*
 * Runs a command-line AI agent as a child process, points it at the app's MCP server and collects
 * what it prints. Each job builds a prompt and goes through invoke(), which waits for the cached
 * search path and codex probe, prepares a private work folder and hands over to runChild(). The
 * prompts ask the agent to submit through the server's tools, with printed JSON as the fallback,
 * so a job first looks for JSON and then lets diagnose() explain a run that gave none.
 * StderrGuard, installed before a child starts, keeps the process alive when the reader of its
 * standard error goes away.
 */
#include "Platform/ChildProcess.h"
#include "MCP/AgentRunner.h"
#include "Recap/RecapTools.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <qcoro/qcorotask.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "App/ConfigStore.h"
#include "Platform/OffMain.h"
#include "Platform/ServiceThread.h"
#include "MCP/MCPServer.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"

namespace qv {

namespace {


std::string trimAllAgentRunner(const std::string& s) { return std::string(trimmedOf(s, " \t\n\r")); }

// Runs a short helper (login shell, codex --help) synchronously, at most 5 s.
std::string quickOutput(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProgram(program);
  p.setArguments(args);
  p.setProcessEnvironment(env);
  p.setStandardInputFile(QProcess::nullDevice());
  // Both other streams go to the null device: a helper that asks for input sees end of file
  // instead of waiting, and its warnings can't mix with the output being parsed.
  p.setStandardErrorFile(QProcess::nullDevice());
  confineChild(p);
  p.start();
  if (!p.waitForStarted(5000)) return {};
  // Starting and running each have their own 5000 ms limit. A helper that overruns is ended and
  // its partial output discarded, so callers see an empty string for every kind of failure. The
  // exit code isn't looked at.
  if (!p.waitForFinished(5000)) {
    endChild(p);
    p.waitForFinished(1000);
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput()).toStdString();
}

QProcessEnvironment toQt(const std::map<std::string, std::string>& env) {
  // Starts empty rather than from the system environment, so variables that childEnvironment()
  // removed don't come back here.
  QProcessEnvironment out;
  for (const auto& [k, v] : env) out.insert(qs(k), qs(v));
  return out;
}

// The langs as normalised codes, empty ones dropped.
std::vector<std::string> cleanLangs(const std::vector<std::string>& langs) {
  std::vector<std::string> out;
  for (const auto& l : langs) {
    std::string n = Lang::norm(l);
    // These codes are pasted into prompts, so one containing any other character, such as a space
    // or a quote, is dropped whole rather than repaired.
    if (!n.empty() && std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; }))
      out.push_back(n);
  }
  return out;
}

// Eight characters keep the folder name short: "1f2e3d4c-77aa" gives "recap-1f2e3d4c". Sessions
// that share those eight get the same name, which invoke() copes with by making a uniquely named
// folder.
std::string sessionWorkName(const std::string& sessionId) { return "recap-" + sessionId.substr(0, 8); }

// Cuts from the first opening brace to the last closing one, so prose or a code fence around the
// JSON is ignored: from "Here: {"a":1} Done" it parses {"a":1}. A stray brace in the prose widens
// the cut, the parse then fails, and the result is nullopt.
std::optional<json::Json> replyObject(const std::string& out, const char* member) {
  const auto first = out.find('{');
  const auto last = out.rfind('}');
  if (first == std::string::npos || last == std::string::npos || first >= last) return std::nullopt;
  json::Json reply;
  try {
    reply = json::parse(out.substr(first, last - first + 1));
  } catch (...) {
    return std::nullopt;
  }
  if (!reply.is_object()) return std::nullopt;
  // Agents may print the inner object without its wrapper, so when the member is absent the whole
  // object is returned for the caller's parser to judge.
  if (auto it = reply.find(member); it != reply.end()) return *it;
  return reply;
}

}  // namespace

AgentRunner::AgentRunner(LLMProvider provider_, std::string mcpURL_, std::optional<std::string> model_,
                         std::string customCommand_)
    : provider(provider_), mcpURL(std::move(mcpURL_)), model(std::move(model_)), customCommand(std::move(customCommand_)) {}

// Accepts 1 to 96 letters, digits, hyphens and underscores. With no slash or dot allowed, a name
// such as "../x" is refused and can't lead out of the temporary folder. The unsigned char matters
// because isalnum is undefined for negative values.
bool AgentRunner::safeName(const std::string& name) {
  return !name.empty() && name.size() <= 96 &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

std::string AgentRunner::loginShell() {
  // Reads the account's entry rather than $SHELL. A missing entry, an empty field or a shell that
  // can't be executed all end in /bin/sh.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell) {
    const std::string shell = pw->pw_shell;
    if (QFileInfo(qs(shell)).isExecutable()) return shell;
  }
  return "/bin/sh";
}

// Computed once per process. Callers that arrive during the first run block until the shell has
// answered, and later changes to the user's PATH aren't noticed.
const std::string& AgentRunner::loginPath() {
  static std::once_flag once;
  static std::string path;
  std::call_once(once, [] {
    // The shell is both login and interactive so that profile and rc files are read. Those may
    // print text of their own, hence the marker: from "Welcome\n__P__/opt/x:/usr/bin" only
    // "/opt/x:/usr/bin" is kept.
    const std::string out = quickOutput(qs(loginShell()), {"-lic", "echo __P__$PATH"},
                                        QProcessEnvironment::systemEnvironment());
    std::string login;
    if (const auto at = out.rfind("__P__"); at != std::string::npos) login = trimAllAgentRunner(out.substr(at + 5));
    const std::string home = QDir::homePath().toStdString();
    std::vector<std::string> parts = {login, home + "/.local/bin", "/usr/local/bin", home + "/.bun/bin", "/usr/bin", "/bin"};
    // When the shell fails, login is empty. Left in, it would put an empty entry in PATH, which
    // means the current directory.
    std::erase_if(parts, [](const std::string& p) { return p.empty(); });
    path = joined(parts, ":");
  });
  return path;
}

std::optional<std::string> AgentRunner::locate(const std::string& name) {
  for (const QString& folder : qs(loginPath()).split(':', Qt::SkipEmptyParts)) {
    const QFileInfo candidate(folder + "/" + qs(name));
    // The isFile test matters because directories usually carry the execute bit too. The first
    // match in path order wins, as in a shell.
    if (candidate.isFile() && candidate.isExecutable()) return candidate.filePath().toStdString();
  }
  return std::nullopt;
}

std::map<std::string, std::string> AgentRunner::childEnvironment() {
  std::map<std::string, std::string> env = processEnvironment();
  // Has to be read before the erase below, which removes these same two variables.
  const bool fromAgent = env.count("CLAUDECODE") || env.count("CLAUDE_CODE_ENTRYPOINT");
  std::erase_if(env, [&](const auto& kv) {
    const std::string& k = kv.first;
    // Markers of an enclosing agent session are removed so that the child doesn't take itself for
    // a part of it. The prefixes are narrow on purpose: CLAUDE_CODE_ENTRYPOINT goes, while
    // CLAUDE_CONFIG_DIR stays.
    if (k == "CLAUDECODE" || k == "CLAUDE_PID" || k == "CLAUDE_EFFORT" || k == "CODEX_THREAD_ID") return true;
    for (const char* prefix : {"CLAUDE_CODE_", "CLAUDE_AGENT_SDK", "CLAUDE_PREVIEW_", "CODEX_SANDBOX"})
      if (k.rfind(prefix, 0) == 0) return true;
    // The end-to-end token admits remote agents: never hand it to a child.
    if (k == "QUORVELLA_E2E_AGENT_TOKEN") return true;
    // Dropped only when the app itself was started from such a session. Otherwise the address is
    // the user's own setting and is kept.
    return fromAgent && k == "ANTHROPIC_BASE_URL";
  });
  env["PATH"] = loginPath();
  env["NO_COLOR"] = "1";
  return env;
}

namespace {

// Set once the codex probe has run: the answer, read without waiting.
std::atomic<int> codexProbe{-1};

ServiceThread& probeThread() {
  static ServiceThread& shared = ServiceThread::forProcess("quorvella.agent.probe");
  return shared;
}

}  // namespace

// Looks for the flag in codex's own help text, since a CLI that doesn't know an option rejects the
// command line. It blocks on the first call. No codex, or help that timed out, counts as false and
// is remembered for the rest of the process.
bool AgentRunner::codexIgnoresUserConfig() {
  static std::once_flag once;
  static bool ignores = false;
  std::call_once(once, [] {
    const auto codex = locate("codex");
    if (codex)
      ignores = quickOutput(qs(*codex), {"exec", "--help"}, toQt(childEnvironment())).find("--ignore-user-config") !=
                std::string::npos;
    // Stored last, after locate() has also filled the loginPath() cache. A value of 0 or 1
    // therefore means that neither cached answer will block any more.
    codexProbe.store(ignores ? 1 : 0);
  });
  return ignores;
}

std::optional<bool> AgentRunner::codexIgnoresUserConfigIfKnown() {
  const int known = codexProbe.load();
  if (known < 0) return std::nullopt;
  return known == 1;
}

QCoro::Task<> AgentRunner::probesReady() {
  // Runs for every provider, not just codex, because the probe is also what fills the search path
  // that locate() and childEnvironment() need.
  if (codexIgnoresUserConfigIfKnown()) co_return;
  // Waits there while the start-up probe runs the login shell (up to its time-out).
  auto work = [] { (void)codexIgnoresUserConfig(); };
  co_await offMain(probeThread(), std::move(work));
}

std::vector<std::string> AgentRunner::allowedTools() {
  std::vector<std::string> names;
  // The names are bare here; the claude branch of arguments() adds the server prefix.
  for (const auto& t : MCPServer::tools()) names.push_back(t["name"].get<std::string>());
  // The recap job reads the talk and submits its summary through these.
  for (const char* recap : {"get_full_transcript", "get_answered_questions", "get_poll_results", "submit_recap_summary"})
    names.push_back(recap);
  return names;
}

// Becomes .gemini/settings.json in the work folder, which is the child's working directory and so
// the place where the CLI looks for project settings. The trust entry skips the confirmation of
// each tool call, which nobody could answer with input closed.
std::string AgentRunner::geminiSettings() const {
  json::Json s = {{"mcpServers", {{"quorvella", {{"httpUrl", mcpURL}, {"trust", true}}}}},
                  // Only the server's tools: every built-in tool is off.
                  {"coreTools", json::Json::array()},
                  {"excludeTools", {"run_shell_command", "write_file", "replace", "read_file", "read_many_files", "glob",
                                    "search_file_content", "list_directory", "web_fetch", "google_web_search",
                                    "save_memory"}},
                  {"tools", {{"core", json::Json::array()}}}};
  return json::dump(s);
}

std::vector<std::string> AgentRunner::arguments(const std::string& prompt, const std::string& workDir) const {
  std::vector<std::string> a;
  switch (provider) {
    case LLMProvider::claude: {
      std::vector<std::string> allowed;
      // Claude names MCP tools by server and tool, so "get_transcript" has to be listed as
      // "mcp__quorvella__get_transcript". The middle part must equal the server's key in the
      // config below.
      for (const auto& tool : allowedTools()) allowed.push_back("mcp__quorvella__" + tool);
      // dontAsk refuses a tool that isn't on the allowed list instead of prompting, so an
      // unattended run can't stall on a question. The strict flag leaves out MCP servers from the
      // user's own configuration.
      a = {"-p", prompt, "--mcp-config",
           "{\"mcpServers\":{\"quorvella\":{\"type\":\"http\",\"url\":\"" + mcpURL + "\"}}}", "--strict-mcp-config",
           "--setting-sources", "", "--tools", "", "--disable-slash-commands", "--no-session-persistence",
           "--permission-mode", "dontAsk", "--allowedTools", joined(allowed, ","), "--output-format", "text"};
      if (model) a.insert(a.end(), {"--model", *model});
      break;
    }
    case LLMProvider::codex:
      // Values after -c are read as TOML, which is why the strings further down carry their own
      // quotes.
      a = {"exec", "--skip-git-repo-check", "-s", "read-only", "-c", "features.shell_tool=false"};
      // This can block for seconds the first time. invoke() awaits probesReady() beforehand, so
      // the answer is already cached when a job gets here.
      if (codexIgnoresUserConfig())
        a.insert(a.end(), {"--ignore-user-config", "--ephemeral", "-c", "model_reasoning_effort=\"low\""});
      a.insert(a.end(), {"-c", "mcp_servers.quorvella.url=\"" + mcpURL + "\"", "-c",
                         "mcp_servers.quorvella.startup_timeout_sec=20", "-c", "mcp_servers.quorvella.tool_timeout_sec=120",
                         "-c", "mcp_servers.quorvella.default_tools_approval_mode=\"approve\"", "-c",
                         "approval_policy=\"never\"", "-C", workDir});
      if (model) a.insert(a.end(), {"-m", *model});
      // The prompt is the positional argument; new options belong before it.
      a.push_back(prompt);
      break;
    case LLMProvider::gemini:
      // No server address is passed here: it comes from the settings file that invoke() writes
      // before the start.
      a = {"-p", prompt, "--allowed-mcp-server-names", "quorvella"};
      if (model) a.insert(a.end(), {"-m", *model});
      break;
    default:
      break;
  }
  return a;
}

// Strings and maps are taken by value because the coroutine suspends, and references to a caller's
// temporaries could dangle by the time it resumes.
QCoro::Task<AgentRunner::RunResult> AgentRunner::invoke(std::string prompt, std::string workName,
                                                        std::map<std::string, std::string> env, double timeout) const {
  env["QUORVELLA_MCP_URL"] = mcpURL;
  env["QUORVELLA_PROMPT"] = prompt;
  if (provider == LLMProvider::none) throw Err("No provider selected");
  // The search path and the codex probe, off the main thread the first time.
  co_await probesReady();
  if (provider == LLMProvider::custom) {
    if (customCommand.empty()) throw Err("Set a command first");
    StderrGuard::install();
    // The presenter's own command line, run by their login shell; job data reaches it only
    // through the environment.
    std::vector<std::string> shellArgs;
    // The command is one argument to the shell, so its own pipes and quotes work. The prompt is
    // never spliced into it and needs no quoting; the command reads it from QUORVELLA_PROMPT.
    shellArgs.push_back("-lc");
    shellArgs.push_back(customCommand);
    RunResult result = co_await runChild(loginShell(), std::move(shellArgs), std::nullopt, std::move(env), timeout);
    co_return result;
  }
  const std::string name(toString(provider));
  const auto path = locate(name);
  if (!path) throw Err(name + " not found on PATH");
  if (!safeName(workName)) throw Err("This job's name can't be used for its work folder.");

  // A folder of its own, new and private; only it is removed afterwards.
  std::string work = QDir::tempPath().toStdString() + "/quorvella-agent-" + workName;
  // mkdir fails if the path exists, for instance left from an earlier run or in use by a parallel
  // job with the same name. An existing folder is never reused: mkdtemp then makes a unique one by
  // replacing the six X characters in place.
  if (::mkdir(work.c_str(), 0700) != 0) {
    std::string pattern = work + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw Err("Couldn't make the agent's work folder: " + std::string(std::strerror(errno)));
    work = pattern;
  }
  // A shared_ptr runs its custom deleter even for a null pointer, so this works as a scope guard.
  // It lives in the coroutine's frame and removes the folder on return and on a throw alike, after
  // the child has been awaited.
  const auto removeWork = std::shared_ptr<void>(nullptr, [work](void*) { QDir(qs(work)).removeRecursively(); });
  if (provider == LLMProvider::gemini) {
    if (!QDir(qs(work)).mkdir(".gemini")) throw Err("Couldn't write the agent's settings in " + work);
    // QSaveFile puts the file in place only on commit, so the CLI can't find a half-written one.
    QSaveFile file(qs(work) + "/.gemini/settings.json");
    const std::string text = geminiSettings();
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !file.commit())
      throw Err("Couldn't write the agent's settings: " + file.errorString().toStdString());
  }
  StderrGuard::install();
  RunResult result = co_await runChild(*path, arguments(prompt, work), work, std::move(env), timeout);
  co_return result;
}

QCoro::Task<AgentRunner::RunResult> AgentRunner::runChild(std::string path, std::vector<std::string> args,
                                                          std::optional<std::string> cwd,
                                                          std::map<std::string, std::string> extraEnv, double timeout) {
  auto process = std::make_unique<QProcess>();
  QStringList list;
  for (const auto& a : args) list << qs(a);
  process->setProgram(qs(path));
  process->setArguments(list);
  std::map<std::string, std::string> env = childEnvironment();
  // Job variables are applied last and win over inherited ones of the same name.
  for (auto& [k, v] : extraEnv) env[k] = v;
  process->setProcessEnvironment(toQt(env));
  if (cwd) process->setWorkingDirectory(qs(*cwd));
  process->setStandardInputFile(QProcess::nullDevice());
  // Its own process group: the time-out stops the tool and whatever it started, and whatever is
  // left of it goes when it ends, however it ends.
  confineChild(*process);
  process->start();
  if (!co_await startedWithin(*process, std::chrono::seconds(30)))
    throw Err("Couldn't start " + QFileInfo(qs(path)).fileName().toStdString() + ": " + process->errorString().toStdString());
  // Taken while the process is running, because QProcess reports 0 once it has ended. The negative
  // value used below addresses the whole group.
  const pid_t group = pid_t(process->processId());
  // A timeout of 140 gives 140000 ms. A tool that ignores SIGTERM gets 5 s more before SIGKILL, so
  // the call can last about 150 s beyond the start.
  const auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(timeout * 1000));
  if (!co_await finishedWithin(*process, limit)) {
    ::kill(-group, SIGTERM);
    if (!co_await finishedWithin(*process, std::chrono::seconds(5))) {
      ::kill(-group, SIGKILL);
      co_await finishedWithin(*process, std::chrono::seconds(5));
    }
    throw Err("The agent took too long (" + std::to_string(static_cast<std::int64_t>(timeout)) + " s) and was stopped.");
  }
  // Killed or crashed: no exit status to judge, and nothing it printed is whole.
  if (process->exitStatus() == QProcess::CrashExit)
    throw Err("The agent stopped unexpectedly (signal " + std::to_string(process->exitCode()) + ").");
  RunResult result;
  result.out = QString::fromUtf8(process->readAllStandardOutput()).toStdString();
  result.err = QString::fromUtf8(process->readAllStandardError()).toStdString();
  // A non-zero status isn't an error at this level. Each job decides, since an agent can deliver
  // its result and still exit badly.
  result.status = process->exitCode();
  co_return result;
}

// ---- jobs -------------------------------------------------------------------------------------

std::optional<std::string> AgentRunner::diagnose(const RunResult& result) {
  // Checks run from specific to general: known phrases, then the last line mentioning "error",
  // then the exit code. The phrases must be lower case to match. Ordinary output can mention
  // errors too, so callers ask only after finding no usable result; nullopt means nothing pointed
  // to a failure.
  const std::string text = result.out + "\n" + result.err;
  const std::string l = asciiLowercased(text);
  if (l.find("requires a newer version") != std::string::npos)
    return "Your CLI is too old for its default model. Update it, or set Model (e.g. gpt-5.5 for Codex).";
  if (l.find("not logged in") != std::string::npos || l.find("please run /login") != std::string::npos ||
      l.find("set an auth method") != std::string::npos)
    return "The CLI isn't logged in. Run it once in Terminal and log in.";
  if (l.find("requires approval") != std::string::npos) return "The CLI blocked Quorvella's tools (approval required).";
  if (l.find("not supported when using") != std::string::npos)
    return "That model isn't available on your plan. Pick another in Model.";
  std::optional<QString> errorLine;
  for (const QString& line : qs(text).split('\n', Qt::SkipEmptyParts))
    if (line.contains("error", Qt::CaseInsensitive)) errorLine = line;
  if (errorLine) {
    const std::string lineText = errorLine->toStdString();
    const std::string marker = "\"message\":\"";
    // Picks the readable part out of a JSON error line: {"message":"quota exceeded"} gives "quota
    // exceeded". Without such a part, the line itself is returned, cut to 200 characters.
    if (const auto at = lineText.find(marker); at != std::string::npos) {
      const auto start = at + marker.size();
      const auto end = lineText.find('"', start);
      if (end != std::string::npos && end > start) return lineText.substr(start, end - start);
    }
    return errorLine->left(200).toStdString();
  }
  if (result.status != 0) return "The CLI exited with code " + std::to_string(result.status) + ".";
  return std::nullopt;
}

// The match id goes into the text unescaped, which relies on run() having checked it with
// safeName(). The JSON shape at the end must keep the member name that extractJSON() looks for.
std::string AgentRunner::prompt(const IcebreakerJob& job) {
  return "You are the icebreaker assistant for a live talk using quorvella. Two attendees matched because of an "
         "audience question and want to talk after the session.\n\nSteps:\n1. Call get_icebreaker_job with match_id \"" +
         job.matchId +
         "\" to see both people and their shared question.\n2. Call get_presentation and get_transcript (last_n 80) "
         "to understand what the talk actually covered.\n3. Write exactly 3 icebreakers that connect the shared "
         "question to specific content from the talk, and to their taglines if present. Be warm, concrete and short. "
         "No generic \"what do you do?\".\n4. Call submit_icebreakers with match_id \"" +
         job.matchId + "\" and icebreakers_by_lang containing the 3 icebreakers written natively in EACH of these languages: " +
         joined(cleanLangs(job.langs), ", ") +
         ".\n\nIf you cannot call tools, instead reply with ONLY this JSON and nothing else:\n{\"icebreakers_by_lang\": "
         "{\"<lang>\": [{\"topic\": \"2-5 words\", \"prompt\": \"opener question\"}]}}";
}

// Carries the full session id, as the tools need it, although the work folder uses just its first
// eight characters. The member name in the fallback JSON must match extractSummaries().
std::string AgentRunner::recapPrompt(const std::string& sessionId, const std::string& title,
                                     const std::vector<std::string>& langs) {
  return "You are writing the attendee recap for the talk \"" + title + "\" that just ended (quorvella session " +
         sessionId + ").\n\nSteps:\n1. Call get_full_transcript, get_answered_questions and get_poll_results (session_id \"" +
         sessionId +
         "\").\n2. Write a short \"what you need to remember\" summary in Markdown: 4-7 bullet points of the main ideas, "
         "concrete and faithful to what was actually said. You may add one line on the most important answered "
         "question. Never mention attendee names.\n3. Call submit_recap_summary with session_id \"" +
         sessionId + "\" and summaries_by_lang containing that summary written natively in EACH of these languages: " +
         joined(cleanLangs(langs), ", ") +
         ".\n\nIf you cannot call tools, instead reply with ONLY this JSON and nothing else:\n{\"summaries_by_lang\": "
         "{\"<lang>\": \"- point one\n- point two\"}}";
}

// An empty result covers both unreadable output and an agent that submitted through the tools and
// printed no JSON.
IcebreakersByLang AgentRunner::extractJSON(const std::string& output) {
  const auto body = replyObject(output, "icebreakers_by_lang");
  return body ? MCPServer::parseIcebreakers(&*body) : IcebreakersByLang{};
}

std::map<std::string, std::string> AgentRunner::extractSummaries(const std::string& output) {
  // Read exactly as the recap tool reads a submission.
  const auto body = replyObject(output, "summaries_by_lang");
  return body ? RecapTools::parseSummaries(&*body) : std::map<std::string, std::string>{};
}

// Exercises the whole chain of path, login, server and tool call, and returns the seconds it took,
// including a first-time path probe. The marker word alone decides success: text around it and the
// exit status don't matter.
QCoro::Task<double> AgentRunner::probe() const {
  if (provider == LLMProvider::none) throw Err("No provider selected");
  const auto started = std::chrono::steady_clock::now();
  std::map<std::string, std::string> env;
  env["QUORVELLA_MATCH_ID"] = "probe";
  const RunResult r = co_await invoke(
      "Call the quorvella get_presentation tool. Then reply with exactly the word QUORVELLA_OK and nothing else.",
      "probe", std::move(env), 90);
  if (r.out.find("QUORVELLA_OK") != std::string::npos)
    co_return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (auto why = diagnose(r)) throw Err(*why);
  const std::string tail = r.out.size() > 160 ? r.out.substr(r.out.size() - 160) : r.out;
  throw Err("The agent answered but didn't confirm the tool call. Output: " + tail);
}

QCoro::Task<IcebreakersByLang> AgentRunner::run(IcebreakerJob job) const {
  if (!safeName(job.matchId)) throw Err("This icebreaker job's match id can't be handed to an agent.");
  std::map<std::string, std::string> env;
  env["QUORVELLA_MATCH_ID"] = job.matchId;
  const RunResult r = co_await invoke(prompt(job), job.matchId, std::move(env), 140);
  // Printed JSON wins over everything else, so a usable answer isn't lost to a bad exit status or
  // to the word "error" in the output. An empty map is returned, not thrown, when nothing looks
  // wrong, since the agent may have submitted through the tool.
  IcebreakersByLang byLang = extractJSON(r.out);
  if (!byLang.empty()) co_return byLang;
  if (auto why = diagnose(r)) throw Err(*why);
  co_return IcebreakersByLang{};
}

QCoro::Task<std::string> AgentRunner::runTask(std::string prompt, std::string workName, double timeout) const {
  if (!safeName(workName)) throw Err("This agent task's name can't be used for its work folder.");
  std::map<std::string, std::string> env;
  env["QUORVELLA_TASK"] = workName;
  const RunResult r = co_await invoke(std::move(prompt), workName, std::move(env), timeout);
  // Any output at all is handed back as it is, even with a non-zero status; judging it is left to
  // the caller.
  if (r.out.empty())
    if (auto why = diagnose(r)) throw Err(*why);
  co_return std::string(r.out);
}

QCoro::Task<std::map<std::string, std::string>> AgentRunner::runRecap(std::string sessionId, std::string title,
                                                                      std::vector<std::string> langs,
                                                                      double timeout) const {
  const std::string work = sessionWorkName(sessionId);
  if (!safeName(work)) throw Err("This session's id can't be used for the recap's work folder.");
  std::map<std::string, std::string> env;
  env["QUORVELLA_MATCH_ID"] = "recap";
  env["QUORVELLA_SESSION_ID"] = sessionId;
  const RunResult r = co_await invoke(recapPrompt(sessionId, title, langs), work, std::move(env), timeout);
  auto summaries = extractSummaries(r.out);
  if (!summaries.empty()) co_return summaries;
  // Stricter than run() about when to diagnose: a recap agent that exits with 0 may well mention
  // errors in its closing words, and that must not fail a summary it already submitted.
  if (r.status != 0)
    if (auto why = diagnose(r)) throw Err(*why);
  co_return std::map<std::string, std::string>{};
}

// ---- standard error ---------------------------------------------------------------------------

namespace StderrGuard {

namespace {

// The pipe on descriptor 2 and the real standard error it is pumped to.
struct Pump {
  // Guards both descriptors and the forwarding itself, so the pump thread and flush() can't
  // interleave parts of the same output.
  std::mutex lock;
  // Stays -1 until install() has finished its set-up, which is how flush() knows there is nothing
  // to forward.
  int in = -1;
  int out = -1;
};

Pump& pump() {
  static Pump* p = new Pump;  // never destroyed: the pump runs until the process ends
  return *p;
}

// Under the pump's lock: moves what the pipe holds now to the real standard error. False once
// every writer has closed the pipe.
bool forwardAvailable(Pump& p) {
  char buffer[4096];
  while (true) {
    // The descriptor is non-blocking, so EAGAIN means the pipe is drained for now and counts as
    // success.
    const ssize_t n = read(p.in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    // A write may take only part of the data: if 1000 of 4096 bytes go out, the next round sends
    // the remaining 3096. Once out is -1 this loop is skipped but reading goes on, so writers
    // never block on a full pipe.
    for (ssize_t at = 0; p.out >= 0 && at < n;) {
      const ssize_t wrote = write(p.out, buffer + at, std::size_t(n - at));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        close(p.out);  // the reader is gone; lines are dropped from here on
        p.out = -1;
        break;
      }
      at += wrote;
    }
  }
}

}  // namespace

void install() {
  static std::once_flag once;
  // SIGPIPE is ignored for the whole process whatever descriptor 2 is, so writing to a closed pipe
  // returns an error instead of ending the app.
  std::call_once(once, [] {
    ::signal(SIGPIPE, SIG_IGN);
    struct stat st {};
    // Only a pipe or socket has a reader that can disappear. A terminal or file is left as it is,
    // without a pump.
    if (fstat(2, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return;
    // The copy is numbered 3 or higher, clear of the standard streams, and isn't inherited by
    // children.
    const int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    int fds[2];
    if (saved < 0) return;
    if (pipe2(fds, O_CLOEXEC) != 0) {
      close(saved);
      return;
    }
    // Only the pump's end reads without waiting; writers keep a blocking descriptor 2.
    if (fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK) != 0 || dup2(fds[1], 2) < 0) {
      close(saved);
      close(fds[0]);
      close(fds[1]);
      return;
    }
    // Descriptor 2 is now the write end. Keeping this second one open would prevent the pump from
    // ever seeing end of file.
    close(fds[1]);
    Pump& p = pump();
    {
      // Both descriptors are set before the thread starts, because the thread reads p.in once
      // without the lock.
      std::lock_guard guard(p.lock);
      p.in = fds[0];
      p.out = saved;
    }
    std::thread([] {
      pthread_setname_np(pthread_self(), "quorvella.stderr");
      Pump& p = pump();
      pollfd waiting{p.in, POLLIN, 0};
      while (true) {
        // Waits without holding the lock, so flush() can run meanwhile. If flush() empties the
        // pipe first, the read after waking finds nothing and the loop simply waits again.
        if (poll(&waiting, 1, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        std::lock_guard guard(p.lock);
        if (!forwardAvailable(p)) break;
      }
    }).detach();
    // A normal exit forwards the last lines too.
    std::atexit(flush);
  });
}

// Forwards what the pipe holds at this moment and doesn't wait for more. Calling it before
// install(), or when no pump was needed, does nothing.
void flush() {
  Pump& p = pump();
  std::lock_guard guard(p.lock);
  if (p.in >= 0) forwardAvailable(p);
}

}  // namespace StderrGuard

}  // namespace qv
