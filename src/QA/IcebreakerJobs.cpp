/*
 * Gets icebreakers for a match from an agent, from the configured seeds or from a submit call, and
 * sends them on in the languages the job asks for. enqueueJob picks the route; agent jobs wait in
 * agentQueue_ until drainAgents starts them in runJob. All three routes end in deliver, which
 * translates, sends the result and marks the job done. jobStates_ and delivering_ are shared by
 * these coroutines and keep two deliveries of one match apart. After each wait a QPointer tells
 * whether the object still exists.
 */
#include "IcebreakerJobs.h"

#include <QPointer>

#include <cmath>
#include <exception>

#include "App/Config.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Language/Lang.h"
#include "Shared/PresenterMessage.h"
#include "Shared/Foundation/Text.h"

namespace qv {

namespace {

std::string peopleNames(const IcebreakerJob& job) {
  std::vector<std::string> names;
  for (const auto& p : job.people) names.push_back(p.name);
  return joined(names, " & ");
}

}  // namespace

std::string agentProviderLabel(const Config& config) {
  switch (config.llmProvider) {
    case LLMProvider::none:
      return "Off";
    case LLMProvider::claude:
      return "Claude Code";
    case LLMProvider::codex:
      return "Codex";
    case LLMProvider::gemini:
      return "Gemini CLI";
    case LLMProvider::custom:
      return "Custom";
  }
  // Reached only by a value outside the enum.
  return "Off";
}

IcebreakerJobs::IcebreakerJobs(Collaborators collaborators, QObject* parent)
    : QObject(parent), c_(std::move(collaborators)) {}

// A coroutine still waiting at this point finds its QPointer null when it resumes, and ends
// without touching a member.
IcebreakerJobs::~IcebreakerJobs() = default;

std::string IcebreakerJobs::mcpURL(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

std::string IcebreakerJobs::presenterLang() const { return Lang::fromSpeechLocale(c_.config().presenterLocale); }

// An unchanged state emits nothing, so listeners hear of real changes only.
void IcebreakerJobs::setState(const std::string& matchId, JobState state) {
  auto it = jobStates_.find(matchId);
  if (it != jobStates_.end() && it->second == state) return;
  jobStates_[matchId] = std::move(state);
  emit jobStatesChanged();
}

void IcebreakerJobs::setLastAgentResult(bool ok, std::string text) {
  lastAgentResult_ = AgentResult{ok, std::move(text)};
  emit lastAgentResultChanged();
}

void IcebreakerJobs::sendResult(const std::string& matchId, IcebreakersByLang icebreakers,
                                std::optional<std::string> error) {
  if (c_.send) c_.send(PresenterMessage{PresenterMessage::IcebreakersResult{matchId, std::move(icebreakers), std::move(error)}});
}

// A match id is accepted once for as long as it is listed. Icebreakers being off wins over
// everything, then a chosen provider, then the seeds; with none of these the result carries the
// reason instead.
void IcebreakerJobs::enqueueJob(const IcebreakerJob& job) {
  if (jobs_.count(job.matchId)) return;
  jobs_[job.matchId] = job;
  emit jobsChanged();
  const Config& config = c_.config();
  std::string reason;
  if (!config.icebreakersEnabled) {
    reason = "icebreakers off";
  } else if (config.llmProvider != LLMProvider::none) {
    agentQueue_.push_back(job);
    drainAgents();
    return;
  } else if (!config.icebreakerSeeds.empty()) {
    // Seeds count as written in the presenter's language; deliver translates them into the job's
    // others.
    deliver(job, IcebreakersByLang{{presenterLang(), config.icebreakerSeeds}}, "seeds");
    return;
  } else {
    reason = "llm disabled";
  }
  // The job stays listed without a state, so an agent on the MCP server can still answer it.
  sendResult(job.matchId, {}, reason);
}

void IcebreakerJobs::drainAgents() {
  while (runningAgents_ < maxRunningAgents && !agentQueue_.empty()) {
    // Taken off the queue, counted and marked running before runJob starts, because runJob runs at
    // once up to its first wait and may come back into this loop. It also delivers only a job
    // whose state is running.
    IcebreakerJob job = std::move(agentQueue_.front());
    agentQueue_.erase(agentQueue_.begin());
    ++runningAgents_;
    setState(job.matchId, JobState::running());
    runJob(std::move(job));
  }
}

// The job is taken by value: the coroutine outlives the call that started it, so a reference could
// dangle.
QCoro::Task<void> IcebreakerJobs::runJob(IcebreakerJob job) {
  QPointer<IcebreakerJobs> self(this);
  IcebreakersByLang byLang;
  std::optional<std::string> error;
  try {
    // Thrown inside the try, so a missing agent takes the same failure path as one that failed.
    if (!c_.runAgent) throw std::runtime_error("No provider selected");
    byLang = co_await c_.runAgent(job);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!self) co_return;

  if (error) {
    setState(job.matchId, JobState::failed(*error));
    setLastAgentResult(false, *error);
    log("agent failed: " + *error);
    sendResult(job.matchId, {}, *error);
  } else {
    // Still running and nobody else delivering it: an agent that answered through the MCP tools
    // during its run has settled the job already.
    const auto it = jobStates_.find(job.matchId);
    if (it != jobStates_.end() && it->second == JobState::running() && !delivering_.count(job.matchId)) {
      bool delivered = false;
      if (!byLang.empty()) {
        const std::string answer = co_await deliver(job, byLang, "stdout");
        if (!self) co_return;
        // Only the hint means nothing was usable. "already delivered" counts as delivered, so no
        // "empty" result follows one that went out another way.
        delivered = answer != noIcebreakersHint;
      }
      if (!delivered) {
        setState(job.matchId, JobState::failed("agent returned nothing"));
        setLastAgentResult(false, "The agent finished without submitting icebreakers.");
        sendResult(job.matchId, {}, "empty");
      }
    }
  }
  // Reached on success and failure alike, so the slot is given back and the next queued job can
  // start.
  --runningAgents_;
  drainAgents();
}

// Returns a sentence for the caller rather than throwing. Only a done state or a delivery under
// way turns an answer down, so a job that failed can still be answered later.
QCoro::Task<std::string> IcebreakerJobs::deliver(IcebreakerJob job, IcebreakersByLang byLang, std::string via) {
  const auto state = jobStates_.find(job.matchId);
  if ((state != jobStates_.end() && state->second.kind == JobState::Kind::done) || delivering_.count(job.matchId))
    co_return "already delivered";

  IcebreakersByLang clean;
  // Empty lists are dropped, so their languages are translated like missing ones. If two codes
  // normalise to the same one, the later list replaces the earlier.
  for (auto& [lang, list] : byLang)
    if (!list.empty()) clean[Lang::norm(lang)] = std::move(list);
  if (clean.empty()) co_return noIcebreakersHint;

  // Marked from here until the result is out, so a second delivery during the translations
  // cannot send a second result.
  delivering_.insert(job.matchId);
  QPointer<IcebreakerJobs> self(this);

  const std::string presenter = presenterLang();
  // The presenter's language is the preferred source, then English, then the first entry: with
  // presenter "de" and an answer in "en" and "fr", "en" is used.
  std::string source = clean.count(presenter) ? presenter : clean.count("en") ? "en" : clean.begin()->first;
  const std::vector<Icebreaker> sourceList = clean[source];
  for (const std::string& lang : job.langs) {
    if (clean.count(lang)) continue;
    std::vector<Icebreaker> translated;
    for (const Icebreaker& ib : sourceList) {
      Icebreaker out = ib;
      for (std::string* text : {&out.topic, &out.prompt}) {
        if (text->empty() || !c_.translate) continue;
        std::optional<std::string> t;
        try {
          t = co_await c_.translate(*text, source, lang);
        } catch (const std::exception& e) {
          // A failed translation is logged and the source text kept, so the list keeps its length.
          // Catching it here also ensures that the mark in delivering_ is removed below.
          log(std::string("icebreaker translation failed: ") + e.what());
        }
        if (!self) co_return "already delivered";
        if (t && !t->empty()) *text = *t;
      }
      translated.push_back(std::move(out));
    }
    clean[lang] = std::move(translated);
  }

  // Nothing is awaited from here to the done state, which then takes over from the mark in turning
  // later deliveries away.
  delivering_.erase(job.matchId);
  std::vector<std::string> codes;
  for (const auto& [lang, list] : clean) codes.push_back(lang);
  sendResult(job.matchId, clean, std::nullopt);
  setState(job.matchId, JobState::done(via));
  setLastAgentResult(true, "Icebreakers delivered to " + peopleNames(job) + ".");
  co_return "Delivered icebreakers in " + joined(codes, ", ") + " to " + peopleNames(job) + ".";
}

QCoro::Task<std::string> IcebreakerJobs::submit(std::string matchId, IcebreakersByLang byLang) {
  const auto it = jobs_.find(matchId);
  if (it == jobs_.end()) co_return "unknown match_id";
  const auto state = jobStates_.find(matchId);
  if (state != jobStates_.end() && state->second.kind == JobState::Kind::done) co_return "already delivered";
  // The job is copied into deliver's parameter, so clearing jobs_ during the translations doesn't
  // affect it.
  co_return co_await deliver(it->second, std::move(byLang), "mcp");
}

// Judges the agent by the tool call counter, not by its reply: a count going from 7 to 8 passes,
// while one that stays at 7 fails even though the agent answered.
QCoro::Task<void> IcebreakerJobs::checkLLM() {
  if (llmTesting_) co_return;  // one test at a time
  QPointer<IcebreakerJobs> self(this);
  const std::string label = agentProviderLabel(c_.config());
  llmTesting_ = true;
  llmCheckOK_.reset();
  llmCheck_ = "Asking " + label + " to call Quorvella's tools… (10–40 s)";
  emit llmCheckChanged();
  // Read before the probe starts, or its own calls would be counted in. Without a counter both
  // readings are 0 and the check can't pass.
  const std::int64_t before = c_.toolCalls ? c_.toolCalls() : 0;
  std::optional<double> seconds;
  std::string error;
  try {
    if (!c_.probeAgent) throw std::runtime_error("No provider selected");
    seconds = co_await c_.probeAgent();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!self) co_return;
  if (!seconds) {
    llmCheckOK_ = false;
    llmCheck_ = error;
  } else if ((c_.toolCalls ? c_.toolCalls() : 0) > before) {
    llmCheckOK_ = true;
    llmCheck_ = "Works: " + label + " read your talk through MCP in " + std::to_string(std::llround(*seconds)) + " s.";
  } else {
    llmCheckOK_ = false;
    llmCheck_ = "The agent replied but never called Quorvella's tools.";
  }
  llmTesting_ = false;
  emit llmCheckChanged();
}

// Everything not done counts as pending: jobs without a state, running ones and failed ones.
std::vector<IcebreakerJob> IcebreakerJobs::pendingJobs() const {
  std::vector<IcebreakerJob> out;
  for (const auto& [id, job] : jobs_) {
    const auto state = jobStates_.find(id);
    if (state == jobStates_.end() || state->second.kind != JobState::Kind::done) out.push_back(job);
  }
  return out;
}

std::optional<IcebreakerJob> IcebreakerJobs::job(const std::string& matchId) const {
  const auto it = jobs_.find(matchId);
  if (it == jobs_.end()) return std::nullopt;
  return it->second;
}

// Clears the list only. Queued and running jobs work on their own copies and carry on, while
// submit answers "unknown match_id" for the cleared ones.
void IcebreakerJobs::clearJobs() {
  if (jobs_.empty()) return;
  jobs_.clear();
  emit jobsChanged();
}

}  // namespace qv
