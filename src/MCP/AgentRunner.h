#pragma once

// Starts the presenter's agent command-line tool as a child process pointed at the MCP server,
// hands it one task prompt, waits with a time-out and reads what it printed. The agent does the
// work through the server's tools; reading the output is the fallback and the diagnosis.
//
// Safety: job data never reaches a prompt, argument or path except a match id or work name of
// letters, digits, "-" and "_" and normalised language codes; attendee text reaches the agent
// only as tool results. Each run can use the server's tools and nothing else the tool offers
// (claude's allow-list, codex in a read-only sandbox without its shell, gemini with its built-in
// tools off). The child runs in its own process group, so a time-out stops all of it.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "MCP/LLMProvider.h"
#include "QA/IcebreakerJobs.h"

namespace qv {

class AgentRunner {
 public:
  struct RunResult {
    std::string out;
    std::string err;
    int status = 0;
    bool operator==(const RunResult&) const = default;
  };

  AgentRunner(LLMProvider provider, std::string mcpURL, std::optional<std::string> model, std::string customCommand);

  const LLMProvider provider;
  const std::string mcpURL;
  const std::optional<std::string> model;
  const std::string customCommand;

  // ---- jobs ---------------------------------------------------------------------------------
  // The seconds the check took, or an Err.
  QCoro::Task<double> probe() const;
  QCoro::Task<IcebreakersByLang> run(IcebreakerJob job) const;
  QCoro::Task<std::string> runTask(std::string prompt, std::string workName, double timeout) const;
  QCoro::Task<std::map<std::string, std::string>> runRecap(std::string sessionId, std::string title,
                                                           std::vector<std::string> langs, double timeout) const;

  static std::optional<std::string> diagnose(const RunResult& result);
  static std::string prompt(const IcebreakerJob& job);
  static std::string recapPrompt(const std::string& sessionId, const std::string& title,
                                 const std::vector<std::string>& langs);
  static IcebreakersByLang extractJSON(const std::string& output);
  static std::map<std::string, std::string> extractSummaries(const std::string& output);

  // ---- the tool -----------------------------------------------------------------------------
  // The arguments for a named tool (no lookup): prompt, work folder.
  std::vector<std::string> arguments(const std::string& prompt, const std::string& workDir) const;
  // The tools claude may call: the live tools and the recap tools, never the preparation tools.
  static std::vector<std::string> allowedTools();
  // gemini's settings file: the MCP server, trusted, and the built-in tools off.
  std::string geminiSettings() const;

  static std::optional<std::string> locate(const std::string& name);
  // The login shell's PATH and fixed folders; read once (5 s at most).
  static const std::string& loginPath();
  // The user's login shell from the password database, else /bin/sh.
  static std::string loginShell();
  static bool codexIgnoresUserConfig();
  // Both probes once they have run, none before: the main thread never waits for them.
  static std::optional<bool> codexIgnoresUserConfigIfKnown();
  // Resumes the caller once both probes have run, on a thread of their own meanwhile.
  static QCoro::Task<> probesReady();
  static std::map<std::string, std::string> childEnvironment();
  // Letters, digits, "-" and "_", 1 to 96 of them.
  static bool safeName(const std::string& name);

  // One child: captured output, standard input from the null device, its own process group,
  // terminated at the time-out and killed 5 s later.
  static QCoro::Task<RunResult> runChild(std::string path, std::vector<std::string> args, std::optional<std::string> cwd,
                                         std::map<std::string, std::string> extraEnv, double timeout);

 private:
  QCoro::Task<RunResult> invoke(std::string prompt, std::string workName, std::map<std::string, std::string> env,
                                double timeout) const;
};

// Keeps log lines from failing or stopping the process when whoever read standard error has
// gone: SIGPIPE ignored, and a pipe or socket on descriptor 2 pumped by a thread.
namespace StderrGuard {
void install();
// Forwards every line written so far before the process ends at once (`_Exit`), which would
// otherwise leave the pump's last lines unread.
void flush();
}

}  // namespace qv
