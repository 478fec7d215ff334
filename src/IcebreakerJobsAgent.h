#pragma once

// The presenter's agent command-line tool, run once per icebreaker job. The tool is started
// with an argument vector: job data (which carries attendee text) is never put into a command
// line that a shell reads. The presenter's own custom command is the one command run through a
// shell, exactly as configured; it receives the prompt only through QUORVELLA_PROMPT.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "IcebreakerJobs.h"
#include "MCP/LLMProvider.h"

namespace qv {

struct AgentCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;  // laid over the application's own
  std::optional<std::string> workDir;
  bool operator==(const AgentCommand&) const = default;
};

struct AgentRunResult {
  std::string out;
  std::string err;
  int status = 0;
};

struct AgentSettings {
  LLMProvider provider = LLMProvider::none;
  std::string mcpURL;
  std::optional<std::string> model;  // none: the tool's default
  std::string customCommand;
  std::chrono::milliseconds timeout = std::chrono::seconds(140);
};

// The tools a named agent may call on the MCP server.
const std::vector<std::string>& agentLiveTools();

// The prompt of one icebreaker job.
std::string icebreakerPrompt(const IcebreakerJob& job);

// The command for the configured tool. Throws Err: "No provider selected", "Set a command
// first", "<tool> not found on PATH". A named tool is looked up on `searchPath` (":"-separated;
// the process's PATH and the usual tool folders when empty).
AgentCommand agentCommand(const AgentSettings& settings, const std::string& prompt, const std::string& workDir,
                          std::map<std::string, std::string> extraEnvironment, const std::string& searchPath = {});

// Runs one command with captured output, standard input from the null device, terminated at
// the time-out (killed 5 s later). Throws Err: "Couldn't start <name>: <reason>", "The agent
// took too long (<n> s) and was stopped.". A non-zero exit status is not an error here.
QCoro::Task<AgentRunResult> runAgentCommand(AgentCommand command, std::chrono::milliseconds timeout);

// Icebreakers from the tool's reply: the JSON between the first "{" and the last "}", its
// "icebreakers_by_lang" member or the whole object; keys lower-cased; only items with a
// non-empty "prompt" count; lists left empty are dropped. Empty when nothing parses.
IcebreakersByLang parseIcebreakerReply(const std::string& out);

// A sentence for the presenter about a failed or unhelpful run, or nothing.
std::optional<std::string> diagnoseAgentRun(const AgentRunResult& result);

// One run of the configured tool with a prompt and extra environment values, in a private work
// folder of its own: the one runner behind icebreaker jobs and agent tasks.
QCoro::Task<AgentRunResult> invokeAgent(AgentSettings settings, std::string prompt,
                                        std::map<std::string, std::string> extraEnvironment);

// A generic agent task (question themes, answer hints): the prompt as an argument and in
// QUORVELLA_PROMPT, the work name in QUORVELLA_TASK. Gives the printed output, possibly empty;
// throws Err with the diagnosis when nothing was printed and the run says why.
QCoro::Task<std::string> runAgentTask(AgentSettings settings, std::string prompt, std::string workName);

// The job run the icebreaker model awaits: the configured tool with the job's prompt, the
// match id in QUORVELLA_MATCH_ID, the printed icebreakers parsed.
IcebreakerJobs::RunAgent icebreakerAgent(AgentSettings settings);

}  // namespace qv
