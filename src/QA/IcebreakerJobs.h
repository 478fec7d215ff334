#pragma once

// Icebreaker jobs from the relay: each is recorded once per match id and written by the
// presenter's agent command-line tool (at most two runs at a time), by an agent on the MCP
// server, or from the presenter's seed icebreakers; languages the writer left out are machine
// translated, and the result goes back to the relay as one message. Main thread only.
//
// The model reaches nothing itself: the settings, the translator, the relay and the agent run
// are handed over by the owner.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Shared/PollRecords.h"

namespace qv {

struct Config;
struct PresenterMessage;

using IcebreakersByLang = std::map<std::string, std::vector<Icebreaker>>;

// The state of one icebreaker job; a job without a state has not been started.
struct JobState {
  enum class Kind { running, done, failed };
  Kind kind = Kind::running;
  std::string detail;  // done: the delivery channel ("seeds", "stdout", "mcp"); failed: the reason

  static JobState running() { return {Kind::running, {}}; }
  static JobState done(std::string channel) { return {Kind::done, std::move(channel)}; }
  static JobState failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
  bool operator==(const JobState&) const = default;
};

class IcebreakerJobs : public QObject {
  Q_OBJECT

 public:
  // (text, source code, target code) -> the translation, or nothing.
  using Translate = std::function<QCoro::Task<std::optional<std::string>>(std::string, std::string, std::string)>;
  // One agent command-line run for the job: the icebreakers it printed (possibly none), or an
  // Err whose what() is shown to the presenter.
  using RunAgent = std::function<QCoro::Task<IcebreakersByLang>(IcebreakerJob)>;
  // The agent connection test: the seconds it took, or an Err.
  using ProbeAgent = std::function<QCoro::Task<double>()>;

  struct Collaborators {
    std::function<const Config&()> config;
    Translate translate;
    // Sends one presenter message; does nothing without a relay connection.
    std::function<void(const PresenterMessage&)> send;
    RunAgent runAgent;
    ProbeAgent probeAgent;
    // How often agents have read the presentation through the MCP tools.
    std::function<std::int64_t()> toolCalls;
  };

  struct AgentResult {
    bool ok = false;
    std::string text;
    bool operator==(const AgentResult&) const = default;
  };

  static constexpr std::int64_t maxRunningAgents = 2;
  static constexpr const char* noIcebreakersHint =
      "No icebreakers found; send icebreakers_by_lang as {lang: [{topic, prompt}]}.";

  explicit IcebreakerJobs(Collaborators collaborators, QObject* parent = nullptr);
  ~IcebreakerJobs() override;

  // A job from the relay (alone or in a welcome's pending jobs). A match id already known
  // changes nothing and sends nothing.
  void enqueueJob(const IcebreakerJob& job);
  // Delivers icebreakers for the job over the named channel; returns one line for whoever
  // delivered. A job already delivered, or being delivered, answers "already delivered".
  QCoro::Task<std::string> deliver(IcebreakerJob job, IcebreakersByLang byLang, std::string via);
  // The MCP submit tool: "unknown match_id", "already delivered", or what deliver returns.
  QCoro::Task<std::string> submit(std::string matchId, IcebreakersByLang byLang);
  // The agent connection test.
  QCoro::Task<void> checkLLM();

  // The jobs an MCP agent may still answer (every job that is not done), in match id order.
  std::vector<IcebreakerJob> pendingJobs() const;
  // The job with this match id, done or not.
  std::optional<IcebreakerJob> job(const std::string& matchId) const;
  // Ending a session forgets the jobs; states, the queue and runs in flight are left alone.
  void clearJobs();

  const std::map<std::string, IcebreakerJob>& jobs() const { return jobs_; }
  const std::map<std::string, JobState>& jobStates() const { return jobStates_; }
  std::int64_t runningAgents() const { return runningAgents_; }
  std::size_t queuedAgents() const { return agentQueue_.size(); }
  const std::optional<AgentResult>& lastAgentResult() const { return lastAgentResult_; }
  const std::optional<std::string>& llmCheck() const { return llmCheck_; }
  const std::optional<bool>& llmCheckOK() const { return llmCheckOK_; }
  bool llmTesting() const { return llmTesting_; }

  // "http://127.0.0.1:<port>/mcp", the endpoint every agent run is pointed at.
  static std::string mcpURL(std::uint16_t port);

 signals:
  void jobsChanged();
  void jobStatesChanged();
  void lastAgentResultChanged();
  void llmCheckChanged();

 private:
  void drainAgents();
  QCoro::Task<void> runJob(IcebreakerJob job);
  void setState(const std::string& matchId, JobState state);
  void setLastAgentResult(bool ok, std::string text);
  void sendResult(const std::string& matchId, IcebreakersByLang icebreakers, std::optional<std::string> error);
  std::string presenterLang() const;

  Collaborators c_;
  std::map<std::string, IcebreakerJob> jobs_;
  std::map<std::string, JobState> jobStates_;
  std::vector<IcebreakerJob> agentQueue_;
  std::int64_t runningAgents_ = 0;
  std::set<std::string> delivering_;
  std::optional<AgentResult> lastAgentResult_;
  std::optional<std::string> llmCheck_;
  std::optional<bool> llmCheckOK_;
  bool llmTesting_ = false;
};

// The display label of an agent provider ("Off", "Claude Code", "Codex", "Gemini CLI", "Custom").
std::string agentProviderLabel(const Config& config);

}  // namespace qv
