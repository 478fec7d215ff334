// The model's side of the MCP server: starting it, the remote agent listener on the private
// network, the agent runner made from the settings, and the live state the tools read and submit.
// Everything runs on the main thread; the server hops there for every tool call.

#include "MCP/MCPWiring.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <thread>

#include "App/AppModel.h"
#include "Polls/PollWiring.h"
#include "Recap/RecapWiring.h"
#include "MCP/AgentAccess.h"
#include "MCP/AgentBinding.h"
#include "MCP/MCPServer.h"
#include "Prep/PrepService.h"
#include "Prep/PrepTools.h"
#include "QA/QnaModel.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapTools.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"

namespace qv {

namespace {
// An interval in milliseconds, so a changed private-network address is picked up within about 20
// seconds.
constexpr int tailnetWatchMs = 20'000;
}

MCPWiring::MCPWiring(AppModel& model) : FeatureWiring(model) {}

MCPWiring::~MCPWiring() = default;

// An access object injected through the options wins over the shared one. startMCP hands the same
// override to the server, so the settings read here and the server's own checks use one object.
AgentAccess& MCPWiring::agentAccess() const {
  return m_.options_.agentAccess ? *m_.options_.agentAccess : AgentAccess::shared();
}

// Built from the configured port, whether or not a server is currently listening.
std::string MCPWiring::mcpURL() const { return IcebreakerJobs::mcpURL(m_.config_.mcpPort); }

// An empty model setting is passed as nullopt, so the runner can tell "no model chosen" from a
// model name.
AgentRunner MCPWiring::agentRunner() const {
  return AgentRunner(m_.config_.llmProvider, mcpURL(),
                     m_.config_.llmModel.empty() ? std::nullopt : std::optional<std::string>(m_.config_.llmModel),
                     m_.config_.customCommand);
}

void MCPWiring::start() {
  probeLoginPath();
  startMCP();
}

// The thread is detached and captures nothing, so it may outlive this object. Its results are
// discarded; only the early run matters.
void MCPWiring::probeLoginPath() {
  // The login shell runs the presenter's profile once; the first agent job should not wait for it.
  std::thread([] {
    (void)AgentRunner::loginPath();
    (void)AgentRunner::codexIgnoresUserConfig();
  }).detach();
}

// May be called again to restart. The new server stays in a local variable until its loopback
// listener is bound, so mcp_ never holds a server that failed to start.
void MCPWiring::startMCP() {
  if (!m_.options_.startMCP) return;
  // The old sockets are closed explicitly, because a listener is shared and another holder could
  // keep it open. They must be gone before the new server binds the same port.
  if (mcp_) {
    if (mcp_->listener) mcp_->listener->cancel();
    mcp_->stopRemote();
  }
  mcp_.reset();
  StderrGuard::install();
  auto server = std::make_unique<MCPServer>(m_.config_.mcpPort);
  server->setContext(this, this);
  // The lambda outlives this call, so it holds the model weakly and looks the recap model up on
  // each use. It yields null once the application model is gone or while the recap wiring does not
  // exist.
  server->recapTools = RecapTools::group([self = QPointer<AppModel>(&m_)]() -> RecapMCPContext* {
    return self && self->recapWiring_ ? self->recapWiring_->model() : nullptr;
  });
  server->prepTools = PrepTools::group([self = QPointer<AppModel>(&m_)]() -> PrepService* {
    return self ? &self->prep() : nullptr;
  });
  if (m_.options_.agentAccess) server->accessOverride = m_.options_.agentAccess;
  try {
    server->listener = server->listen("127.0.0.1", false);
  } catch (const std::exception& e) {
    m_.setLastError("MCP server: " + std::string(e.what()));
    // mcp_ is null here, so this call only installs the change callback and returns; the local
    // server is destroyed on return.
    applyAgentAccess();
    return;
  }
  mcp_ = std::move(server);
  applyAgentAccess();
}

// Brings the remote listener into line with the current settings and network interfaces. It runs
// at startup, on every settings change and on each timer tick, so a call that finds nothing
// changed must leave the listener alone. Each path past the null check ends by publishing a
// status, and a URL only when the listener is up.
void MCPWiring::applyAgentAccess() {
  AgentAccess& access = agentAccess();
  QPointer<MCPWiring> self(this);
  // The access object can outlive this wiring, so the callback holds it through a QPointer and
  // does nothing once it is destroyed.
  access.onChange = [self] {
    if (self) self->applyAgentAccess();
  };
  if (!mcp_) return;
  const std::uint16_t port = mcp_->listener ? mcp_->listener->port() : mcp_->port();
  const std::string portText = std::to_string(port);
  if (!access.settings().remoteEnabled) {
    // remoteHost is set only while a remote listener was started, so the "off" entry is logged on
    // the change and not on every later call.
    if (mcp_->remoteHost) {
      mcp_->stopRemote();
      access.addActivity("You", "this computer", "remote access off", true, "");
    }
    access.setRemoteStatus("Off");
    access.setRemoteURL(std::nullopt);
    return;
  }
  std::optional<std::string> override;
  if (auto it = m_.environment_.find("QUORVELLA_AGENT_BIND"); it != m_.environment_.end()) override = it->second;
  // Interfaces are read afresh on each call, which is how a timer tick notices a new address. The
  // result is either an address or a BindError whose description becomes the status.
  const auto chosen = AgentBinding::remoteHost(AgentBinding::interfaces(), override);
  if (const auto* error = std::get_if<AgentBinding::BindError>(&chosen)) {
    if (mcp_->remoteHost) mcp_->stopRemote();
    access.setRemoteStatus(error->description());
    access.setRemoteURL(std::nullopt);
    return;
  }
  const std::string& address = std::get<std::string>(chosen);
  // With an unchanged address the existing socket is kept; otherwise each timer tick would close
  // and reopen it.
  if (!mcp_->remoteHost || *mcp_->remoteHost != address) {
    mcp_->stopRemote();
    try {
      mcp_->remoteListener = mcp_->listen(address, true);
    } catch (const std::exception& e) {
      access.setRemoteStatus("Couldn't listen on " + address + ":" + portText + ": " + e.what());
      access.setRemoteURL(std::nullopt);
      return;
    }
    // Recorded only after listen succeeded. After a failure the comparison above does not match
    // this address, so the next call tries again.
    mcp_->remoteHost = address;
    access.addActivity("You", "this computer", "remote access on", true, address + ":" + portText);
    m_.trace("agents: listening on " + address + ":" + portText);
  }
  access.setRemoteStatus("Listening on " + address + ":" + portText + " (Tailscale only)");
  access.setRemoteURL("http://" + address + ":" + portText + "/mcp");
  if (!tailnetWatch_) {
    // Follows a tailnet address that appears, changes or goes while remote access stays on.
    tailnetWatch_ = new QTimer(this);
    tailnetWatch_->setInterval(tailnetWatchMs);
    connect(tailnetWatch_, &QTimer::timeout, this, [this] {
      if (!agentAccess().settings().remoteEnabled) {
        tailnetWatch_->stop();
        return;
      }
      applyAgentAccess();
    });
  }
  // The timer is created once and reused: it stops itself when it finds remote access off, and
  // this line restarts it when access returns.
  if (!tailnetWatch_->isActive()) tailnetWatch_->start();
}

// ---- live-talk context for the features that answer through their own models ----------------

namespace {

// Agents on the private network never get attendee names: every author reads "Anonymous".
void anonymise(json::Json& value) {
  // Walks objects and arrays to any depth and edits in place. Only string values under "author"
  // are replaced, so a null author stays null.
  if (value.is_object()) {
    for (auto& [key, item] : value.items()) {
      if (key == "author" && item.is_string()) item = "Anonymous";
      else anonymise(item);
    }
  } else if (value.is_array()) {
    for (auto& item : value) anonymise(item);
  }
}

}  // namespace

std::optional<json::Json> MCPWiring::mcpPolls() const {
  if (!m_.pollWiring_) return std::nullopt;
  return m_.polls().mcpSnapshot(Lang::fromSpeechLocale(m_.config_.presenterLocale));
}

std::optional<json::Json> MCPWiring::mcpQuestionsFull(bool remotePeer) const {
  if (!m_.qnaWiring_) return std::nullopt;
  json::Json full = m_.qna().mcpQuestionsFull(Lang::fromSpeechLocale(m_.config_.presenterLocale));
  // Applied to the local copy, so local agents still receive the names.
  if (remotePeer) anonymise(full);
  return full;
}

// The bool in the returned pair is the error flag, hence true with the "not ready" text.
std::pair<std::string, bool> MCPWiring::mcpSubmitThemes(const json::Json& arguments) {
  if (!m_.qnaWiring_) return {MCPServer::notReady, true};
  return m_.qna().submitThemes(arguments);
}


namespace {

constexpr std::int64_t maxTranscriptLines = 400;

json::Json speakerNotes(const std::optional<Presentation>& presentation, const std::optional<SlideDeck>& deck) {
  std::vector<std::string> notes;
  if (deck) {
    for (const Slide& slide : deck->slides) notes.push_back(slide.notes);
  } else if (presentation) {
    // The presentation keeps only the notes that are not empty, so these count in note order.
    notes = presentation->notes;
  }
  json::Json out = json::Json::array();
  std::int64_t number = 0;
  for (const std::string& text : notes) {
    // Counted before the empty check so that numbers follow the deck: notes "Hi", "", "Bye" give
    // slides 1 and 3.
    ++number;
    if (text.empty()) continue;
    out.push_back({{"slide", number}, {"notes", cutToCharacters(text, Presentation::agentTextLimit)}});
  }
  return out;
}

}  // namespace

std::pair<std::string, bool> MCPWiring::mcpSubmitHint(const std::optional<std::string>& questionId,
                                                      const std::optional<std::string>& hint) {
  return m_.qna().submitHint(questionId, hint);
}

// The keys stay the same without a deck: file is null, slides is empty and note tells the agent
// what to use. Only speaker_notes is left out entirely, when notes are not wanted.
json::Json MCPWiring::presentationPayload(const std::string& title, const std::string& presenter,
                                         const std::optional<Presentation>& presentation,
                                         const std::optional<SlideDeck>& deck, bool includeNotes) {
  json::Json out = json::Json::object();
  out["talk_title"] = title;
  out["presenter"] = presenter;
  out["file"] = presentation ? json::Json(presentation->fileName) : json::Json(nullptr);
  out["slides"] = presentation ? presentation->mcpSlides() : json::Json::array();
  out["note"] = presentation ? "" : "No deck loaded; rely on the transcript.";
  if (includeNotes) out["speaker_notes"] = speakerNotes(presentation, deck);
  return out;
}

json::Json MCPWiring::mcpPresentation(bool includeNotes) {
  ++toolCalls_;
  return presentationPayload(m_.config_.title, m_.config_.presenterName, m_.presentation_, m_.currentDeck_, includeNotes);
}

json::Json MCPWiring::mcpTranscript(std::int64_t lastN) const {
  // Clamped while still signed, since a negative count cast to size_t would become huge. A request
  // for -5 gives 1 line and one for 1000 gives 400.
  const std::size_t n = static_cast<std::size_t>(std::clamp<std::int64_t>(lastN, 1, maxTranscriptLines));
  std::vector<const std::string*> finals;
  for (const TranscriptLine& line : m_.lines())
    if (line.final) finals.push_back(&line.text);
  json::Json texts = json::Json::array();
  // The size check prevents unsigned wrap-around: 5 final lines with n = 2 start at index 3, while
  // 2 lines with n = 5 start at 0.
  for (std::size_t i = finals.size() > n ? finals.size() - n : 0; i < finals.size(); ++i) texts.push_back(*finals[i]);
  return {{"language", Lang::fromSpeechLocale(m_.config_.presenterLocale)}, {"lines", std::move(texts)}};
}

// A name is given only to a local agent, and only if the question is not marked anonymous; an
// unset flag counts as not anonymous.
json::Json MCPWiring::mcpQuestions(bool remotePeer) const {
  json::Json list = json::Json::array();
  for (const QuestionFull& q : m_.sortedQuestions()) {
    list.push_back({{"id", q.id},
                    {"text", m_.presenterLangText(q)},
                    {"original", q.original},
                    {"original_lang", q.originalLang},
                    {"likes", q.likes},
                    {"answered", q.answered},
                    {"author", remotePeer || q.anonymous.value_or(false) ? std::string("Anonymous") : q.author.displayName()}});
  }
  return {{"questions", std::move(list)}};
}

json::Json MCPWiring::jobDict(const IcebreakerJob& job, bool remotePeer) const {
  // The first question of the room with the job's question id; a poll match names none.
  const auto found = std::find_if(m_.questions_.begin(), m_.questions_.end(),
                                  [&](const QuestionFull& q) { return q.id == job.question.id; });
  json::Json shared = {{"text", job.question.text}, {"language", job.question.lang}};
  // A question found in the room supplies its current likes. Otherwise the job's own presenter
  // text is used, or the original wording if it has none, with 0 likes.
  if (found != m_.questions_.end()) {
    shared["in_presenter_language"] = m_.presenterLangText(*found);
    shared["likes"] = found->likes;
  } else {
    shared["in_presenter_language"] = job.question.presenterText.value_or(job.question.text);
    shared["likes"] = std::int64_t{0};
  }
  json::Json people = json::Json::array();
  for (const IcebreakerJob::Person& p : job.people) {
    json::Json person = {{"language", p.lang}, {"tagline", p.tagline.value_or("")}};
    // Attendee names are never handed to agents on the private network.
    if (!remotePeer) person["name"] = p.name;
    people.push_back(std::move(person));
  }
  return {{"match_id", job.matchId},
          {"shared_question", std::move(shared)},
          {"people", std::move(people)},
          {"write_icebreakers_in", job.langs}};
}

json::Json MCPWiring::mcpPendingJobs(bool remotePeer) const {
  json::Json out = json::Json::array();
  for (const IcebreakerJob& job : m_.icebreakers_->pendingJobs()) out.push_back(jobDict(job, remotePeer));
  return out;
}

// An unknown match id gives nullopt, not an empty object.
std::optional<json::Json> MCPWiring::mcpJob(const std::string& matchId, bool remotePeer) const {
  const std::optional<IcebreakerJob> job = m_.icebreakers_->job(matchId);
  if (!job) return std::nullopt;
  return jobDict(*job, remotePeer);
}

// Not a coroutine itself: it moves its arguments on and returns the task that submit creates.
QCoro::Task<std::string> MCPWiring::mcpSubmitIcebreakers(std::string matchId, IcebreakersByLang byLang) {
  // The job workflow makes the checks and the delivery (channel "mcp").
  return m_.icebreakers_->submit(std::move(matchId), std::move(byLang));
}

}  // namespace qv
