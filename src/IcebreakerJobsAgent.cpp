/*
 * Runs a command-line agent and turns what it prints into icebreakers or plain text. A run passes
 * from invokeAgent, which prepares the work folder, through agentCommand, which builds the
 * argument list and environment, to runAgentCommand, which waits for the child without blocking
 * the event loop. Two callers sit on top: runAgentTask hands back the raw output, while
 * icebreakerAgent parses it. Both turn to diagnoseAgentRun only when the output gave them nothing
 * to use. Failures travel as Err, and no state is shared between runs.
 */
#include "IcebreakerJobsAgent.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTemporaryDir>

#include <qcoro/qcoroprocess.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>

#include "Shared/Foundation/Err.h"
#include "Platform/ChildProcess.h"

namespace qv {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string lower(std::string s) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which
  // non-ASCII UTF-8 bytes become where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string defaultSearchPath() {
  const std::string home = QDir::homePath().toStdString();
  // The inherited PATH comes first, so a tool found there wins over the fixed folders. When PATH
  // is unset its entry is empty and skipped below, which keeps a stray ":" out of the result.
  std::vector<std::string> parts = {qEnvironmentVariable("PATH").toStdString(), home + "/.local/bin", "/usr/local/bin",
                                    home + "/.bun/bin", "/usr/bin", "/bin"};
  std::string out;
  for (const auto& p : parts)
    if (!p.empty()) out += (out.empty() ? "" : ":") + p;
  return out;
}

std::optional<std::string> locate(const std::string& name, const std::string& searchPath) {
  // Folders are tried in order and the first executable regular file wins; a folder of the same
  // name is passed over.
  for (const QString& folder : q(searchPath).split(':', Qt::SkipEmptyParts)) {
    const QFileInfo candidate(folder + "/" + q(name));
    if (candidate.isFile() && candidate.isExecutable()) return candidate.filePath().toStdString();
  }
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

}  // namespace

const std::vector<std::string>& agentLiveTools() {
  // These are bare tool names. agentCommand puts the server prefix before them for claude, so a
  // tool missing here is missing from that allow list too.
  static const std::vector<std::string> tools = {
      "get_presentation",   "get_transcript",         "get_questions",     "list_icebreaker_jobs", "get_icebreaker_job",
      "submit_icebreakers", "get_questions_full",     "submit_question_themes", "submit_answer_hint"};
  return tools;
}

std::string icebreakerPrompt(const IcebreakerJob& job) {
  // The JSON shape asked for at the end is the one parseIcebreakerReply reads, so the two must
  // change together.
  return "You are the icebreaker assistant for a live talk using quorvella. Two attendees matched because of an "
         "audience question and want to talk after the session.\n\nSteps:\n1. Call get_icebreaker_job with match_id \"" +
         job.matchId +
         "\" to see both people and their shared question.\n2. Call get_presentation and get_transcript (last_n 80) "
         "to understand what the talk actually covered.\n3. Write exactly 3 icebreakers that connect the shared "
         "question to specific content from the talk, and to their taglines if present. Be warm, concrete and short. "
         "No generic \"what do you do?\".\n4. Call submit_icebreakers with match_id \"" +
         job.matchId + "\" and icebreakers_by_lang containing the 3 icebreakers written natively in EACH of these languages: " +
         joined(job.langs, ", ") +
         ".\n\nIf you cannot call tools, instead reply with ONLY this JSON and nothing else:\n{\"icebreakers_by_lang\": "
         "{\"<lang>\": [{\"topic\": \"2-5 words\", \"prompt\": \"opener question\"}]}}";
}

AgentCommand agentCommand(const AgentSettings& settings, const std::string& prompt, const std::string& workDir,
                          std::map<std::string, std::string> extraEnvironment, const std::string& searchPath) {
  AgentCommand command;
  // The caller's values go in first, so the three names set below win over equal keys.
  command.environment = std::move(extraEnvironment);
  command.environment["QUORVELLA_MCP_URL"] = settings.mcpURL;
  command.environment["QUORVELLA_PROMPT"] = prompt;
  command.environment["NO_COLOR"] = "1";

  if (settings.provider == LLMProvider::none) throw Err("No provider selected");
  if (settings.provider == LLMProvider::custom) {
    if (settings.customCommand.empty()) throw Err("Set a command first");
    // The presenter's own command line, run by a login shell as configured. The prompt and the
    // job reach it only through the environment.
    command.program = "/bin/sh";
    // workDir stays unset here, so the child keeps the application's current directory, and the
    // configured model isn't passed on.
    command.arguments = {"-lc", settings.customCommand};
    return command;
  }

  // The provider's text form doubles as the name of the executable to look for.
  const std::string name(toString(settings.provider));
  const auto path = locate(name, searchPath.empty() ? defaultSearchPath() : searchPath);
  if (!path) throw Err(name + " not found on PATH");
  command.program = *path;
  command.workDir = workDir;
  auto& a = command.arguments;
  switch (settings.provider) {
    case LLMProvider::claude: {
      std::vector<std::string> allowed;
      for (const auto& tool : agentLiveTools()) allowed.push_back("mcp__quorvella__" + tool);
      // The prompt is one element of the argument vector, so quotes or line breaks in it need no
      // escaping. Nobody can answer a permission question during the run, so the tools it may use
      // are named up front, each in the form mcp__quorvella__get_questions.
      a = {"-p",
           prompt,
           "--mcp-config",
           "{\"mcpServers\":{\"quorvella\":{\"type\":\"http\",\"url\":\"" + settings.mcpURL + "\"}}}",
           "--strict-mcp-config",
           "--setting-sources",
           "",
           "--tools",
           "",
           "--disable-slash-commands",
           "--no-session-persistence",
           "--permission-mode",
           "dontAsk",
           "--allowedTools",
           joined(allowed, ","),
           "--output-format",
           "text"};
      if (settings.model) a.insert(a.end(), {"--model", *settings.model});
      break;
    }
    case LLMProvider::codex:
      // Each -c overrides one configuration key for this run only, and its value is TOML, which is
      // why strings carry inner quotes. The work folder is a fresh temporary one and no git
      // repository, hence --skip-git-repo-check.
      a = {"exec",
           "--skip-git-repo-check",
           "-s",
           "read-only",
           "-c",
           "mcp_servers.quorvella.url=\"" + settings.mcpURL + "\"",
           "-c",
           "mcp_servers.quorvella.startup_timeout_sec=20",
           "-c",
           "mcp_servers.quorvella.tool_timeout_sec=120",
           "-c",
           "mcp_servers.quorvella.default_tools_approval_mode=\"approve\"",
           "-c",
           "approval_policy=\"never\"",
           "-C",
           workDir};
      if (settings.model) a.insert(a.end(), {"-m", *settings.model});
      // The prompt is a positional argument, so it follows the options, including the optional
      // model pair.
      a.push_back(prompt);
      break;
    case LLMProvider::gemini:
      // Only the server's name appears here; its address comes from the .gemini/settings.json that
      // invokeAgent writes into the work folder.
      a = {"-p", prompt, "--allowed-mcp-server-names", "quorvella", "--approval-mode", "yolo"};
      if (settings.model) a.insert(a.end(), {"-m", *settings.model});
      break;
    default:
      break;
  }
  return command;
}

QCoro::Task<AgentRunResult> runAgentCommand(AgentCommand command, std::chrono::milliseconds timeout) {
  // Owned by the coroutine, so the process object lives across each wait below and goes on return
  // or throw.
  auto process = std::make_unique<QProcess>();
  keepOnlyOwnStreams(*process);
  QStringList arguments;
  for (const auto& a : command.arguments) arguments << q(a);
  process->setProgram(q(command.program));
  process->setArguments(arguments);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // insert replaces an inherited variable of the same name, so the command's values win.
  for (const auto& [k, v] : command.environment) environment.insert(q(k), q(v));
  process->setProcessEnvironment(environment);
  if (command.workDir) process->setWorkingDirectory(q(*command.workDir));
  // A tool that tries to read input meets end of file at once instead of waiting until the
  // time-out.
  process->setStandardInputFile(QProcess::nullDevice());

  process->start();
  // Starting takes only the fork and exec; a start that fails reports it here.
  if (!process->waitForStarted(30000)) {
    throw Err("Couldn't start " + QFileInfo(q(command.program)).fileName().toStdString() + ": " +
              process->errorString().toStdString());
  }
  if (!co_await qCoro(*process).waitForFinished(timeout)) {
    // terminate asks the tool to end and kill forces it. With the default 140 s the error can thus
    // come up to 10 s late, yet its text still says 140 s. Output printed before the stop is
    // dropped.
    process->terminate();
    if (!co_await qCoro(*process).waitForFinished(std::chrono::seconds(5))) {
      process->kill();
      co_await qCoro(*process).waitForFinished(std::chrono::seconds(5));
    }
    throw Err("The agent took too long (" +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
              " s) and was stopped.");
  }
  AgentRunResult result;
  result.out = QString::fromUtf8(process->readAllStandardOutput()).toStdString();
  result.err = QString::fromUtf8(process->readAllStandardError()).toStdString();
  // exitCode means nothing after a crash, so -1 stands in and diagnoseAgentRun sees a non-zero
  // status.
  result.status = process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode();
  co_return result;
}

IcebreakersByLang parseIcebreakerReply(const std::string& out) {
  const auto first = out.find('{');
  const auto last = out.rfind('}');
  // Tools often wrap the JSON in prose: from 'Here: {"en":[{"prompt":"Hi?"}]} Done' only the
  // braces and what lies between them is parsed. A further "}" in the closing prose would widen
  // the cut and make the parse fail.
  if (first == std::string::npos || last == std::string::npos || first >= last) return {};
  // The final false turns exceptions off: bad JSON gives a discarded value, which is not an object
  // and so ends as an empty result.
  const nlohmann::json reply = nlohmann::json::parse(out.substr(first, last - first + 1), nullptr, false);
  if (!reply.is_object()) return {};
  // The contains test must come first, because operator[] on a const object requires the key to
  // exist.
  const nlohmann::json& body = reply.contains("icebreakers_by_lang") ? reply["icebreakers_by_lang"] : reply;
  const auto items = [](const nlohmann::json& list) {
    std::vector<Icebreaker> kept;
    if (!list.is_array()) return kept;
    for (const auto& item : list) {
      if (!item.is_object() || !item.contains("prompt") || !item["prompt"].is_string()) continue;
      const std::string prompt = item["prompt"].get<std::string>();
      if (prompt.empty()) continue;
      // A missing or non-text topic doesn't cost the item; it is kept with an empty topic.
      const std::string topic =
          item.contains("topic") && item["topic"].is_string() ? item["topic"].get<std::string>() : std::string();
      kept.push_back(Icebreaker{topic, prompt});
    }
    return kept;
  };
  IcebreakersByLang byLang;
  // A plain list names no language and is filed under "en".
  if (body.is_array()) {
    if (auto list = items(body); !list.empty()) byLang["en"] = std::move(list);
  } else if (body.is_object()) {
    // Keys that differ only in case share one entry and the later one replaces the earlier. The
    // JSON object iterates in sorted order, so with "EN" and "en" the list under "en" stays.
    for (const auto& [key, value] : body.items())
      if (auto list = items(value); !list.empty()) byLang[lower(key)] = std::move(list);
  }
  return byLang;
}

std::optional<std::string> diagnoseAgentRun(const AgentRunResult& result) {
  // Checks run from specific to general: known phrases, then an error line, then the exit status.
  // Phrases are matched in the lower-cased copy, while error lines are quoted from this text with
  // their case kept.
  const std::string text = result.out + "\n" + result.err;
  const std::string l = lower(text);
  if (l.find("requires a newer version") != std::string::npos)
    return "Your CLI is too old for its default model. Update it, or set Model (e.g. gpt-5.5 for Codex).";
  if (l.find("not logged in") != std::string::npos || l.find("please run /login") != std::string::npos ||
      l.find("set an auth method") != std::string::npos)
    return "The CLI isn't logged in. Run it once in Terminal and log in.";
  if (l.find("requires approval") != std::string::npos) return "The CLI blocked Quorvella's tools (approval required).";
  if (l.find("not supported when using") != std::string::npos)
    return "That model isn't available on your plan. Pick another in Model.";
  std::optional<std::string> errorLine;
  // Each match overwrites the one before, so the last error line is reported. Standard error was
  // appended after standard output, so its lines take precedence.
  for (const QString& line : q(text).split('\n', Qt::SkipEmptyParts))
    if (line.contains("error", Qt::CaseInsensitive)) errorLine = line.toStdString();
  if (errorLine) {
    // From 'error {"message":"Quota reached"}' this gives 'Quota reached'. An empty or unclosed
    // message falls through to the line itself.
    const std::string marker = "\"message\":\"";
    if (const auto at = errorLine->find(marker); at != std::string::npos) {
      const auto start = at + marker.size();
      const auto end = errorLine->find('"', start);
      if (end != std::string::npos && end > start) return errorLine->substr(start, end - start);
    }
    // Cut as a QString, so the limit counts UTF-16 units and not bytes.
    return q(*errorLine).left(200).toStdString();
  }
  if (result.status != 0) return "The CLI exited with code " + std::to_string(result.status) + ".";
  return std::nullopt;
}

QCoro::Task<AgentRunResult> invokeAgent(AgentSettings s, std::string prompt,
                                        std::map<std::string, std::string> extraEnvironment) {
  // A private folder of its own per run; its name holds nothing of the job.
  std::optional<QTemporaryDir> work;
  std::string workPath;
  // A custom command gets no folder, and for none agentCommand throws below.
  if (s.provider != LLMProvider::custom && s.provider != LLMProvider::none) {
    work.emplace(QDir::tempPath() + "/quorvella-agent-XXXXXX");
    workPath = work->path().toStdString();
  }
  AgentCommand command = agentCommand(s, prompt, workPath, std::move(extraEnvironment));
  if (s.provider == LLMProvider::gemini) {
    // Written after agentCommand, so a tool that isn't found throws before any file is made. The
    // path works because the child starts in this same folder.
    QDir(q(workPath)).mkpath(".gemini");
    QSaveFile file(q(workPath) + "/.gemini/settings.json");
    const std::string text = "{\"mcpServers\":{\"quorvella\":{\"httpUrl\":\"" + s.mcpURL + "\",\"trust\":true}}}";
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !file.commit())
      throw Err("Couldn't write the agent settings: " + file.errorString().toStdString());
  }
  // Awaited here, not just handed on: the temporary folder is removed when this coroutine ends,
  // and the child needs it until it has finished.
  co_return co_await runAgentCommand(std::move(command), s.timeout);
}

QCoro::Task<std::string> runAgentTask(AgentSettings settings, std::string prompt, std::string workName) {
  std::map<std::string, std::string> environment;
  environment["QUORVELLA_TASK"] = workName;
  const AgentRunResult result = co_await invokeAgent(settings, prompt, std::move(environment));
  // Any output counts as an answer, even with a non-zero exit status.
  if (result.out.empty()) {
    if (auto why = diagnoseAgentRun(result)) throw Err(*why);
  }
  co_return std::string(result.out);
}

IcebreakerJobs::RunAgent icebreakerAgent(AgentSettings settings) {
  return [settings](IcebreakerJob job) -> QCoro::Task<IcebreakersByLang> {
    // The closure may go before the run ends: everything it holds is copied first.
    const AgentSettings s = settings;
    std::map<std::string, std::string> environment;
    environment["QUORVELLA_MATCH_ID"] = job.matchId;
    const AgentRunResult result = co_await invokeAgent(s, icebreakerPrompt(job), std::move(environment));
    IcebreakersByLang byLang = parseIcebreakerReply(result.out);
    // Parsed icebreakers win over a bad exit status.
    if (!byLang.empty()) co_return byLang;
    if (auto why = diagnoseAgentRun(result)) throw Err(*why);
    // No icebreakers and no known reason is not an error: an agent that submitted through the tool
    // has no need to print the JSON.
    co_return IcebreakersByLang{};
  };
}

}  // namespace qv
