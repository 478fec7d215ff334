// The model's side of the MCP server: starting it, the remote agent listener on the private
// network, the agent runner made from the settings, and the live-talk context the tools read.

#include <QTimer>

#include <thread>

#include "AppModel.h"
#include "QA/QnaModel.h"
#include "Shared/PollModel.h"
#include "Shared/Language/Lang.h"
#include "MCP/AgentAccess.h"
#include "MCP/AgentBinding.h"
#include "MCP/MCPServer.h"
#include "Prep/PrepService.h"
#include "Prep/PrepTools.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapTools.h"
#include "QA/QnaModel.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"

namespace qv {

namespace {
// In milliseconds: while the watch runs, a changed private address is noticed within about 20
// seconds.
constexpr int tailnetWatchMs = 20'000;
}

// An injected object is used by reference and not owned, so whoever passes it in the options must
// keep it alive as long as the model uses it.
AgentAccess& AppModel::agentAccess() const {
  return options_.agentAccess ? *options_.agentAccess : AgentAccess::shared();
}

std::string AppModel::mcpURL() const { return IcebreakerJobs::mcpURL(config_.mcpPort); }

// Built afresh from the settings on each call, so a changed provider, model or command counts from
// the next runner on. An empty model name becomes nullopt rather than an empty string.
AgentRunner AppModel::agentRunner() const {
  return AgentRunner(config_.llmProvider, mcpURL(),
                     config_.llmModel.empty() ? std::nullopt : std::optional<std::string>(config_.llmModel),
                     config_.customCommand);
}

// The thread is detached and captures nothing of the model, so it may still be running when the
// model is destroyed.
void AppModel::probeLoginPath() {
  // The login shell runs the presenter's profile once; the first agent job should not wait for it.
  std::thread([] {
    (void)AgentRunner::loginPath();
    (void)AgentRunner::codexIgnoresUserConfig();
  }).detach();
}

// Can be called again to restart the server. The old one is closed and dropped first, and mcp_ is
// set only once the new local listener is up, so after a failed start mcp_ is null.
void AppModel::startMCP() {
  if (!options_.startMCP) return;
  if (mcp_) {
    // Both the local and the remote listener are closed before the new server asks for its port,
    // which may be the same one.
    if (mcp_->listener) mcp_->listener->cancel();
    mcp_->stopRemote();
  }
  mcp_.reset();
  StderrGuard::install();
  auto server = std::make_unique<MCPServer>(config_.mcpPort);
  server->setContext(this, this);
  // The tools call this later, at a time of their own, so it looks the recap up on each call and
  // gives null when the model is gone or has no recap yet.
  server->recapTools = RecapTools::group([self = QPointer<AppModel>(this)]() -> RecapMCPContext* {
    return self && self->recap_ ? self->recap_.get() : nullptr;
  });
  server->prepTools = PrepTools::group([self = QPointer<AppModel>(this)]() -> PrepService* {
    return self ? &self->prep() : nullptr;
  });
  // Set before listening begins, so no request can be handled ahead of it.
  if (options_.agentAccess) server->accessOverride = options_.agentAccess;
  try {
    server->listener = server->listen("127.0.0.1", false);
  } catch (const std::exception& e) {
    setLastError("MCP server: " + std::string(e.what()));
    // Also called after a failed start: with mcp_ null it only installs the change callback and
    // returns.
    applyAgentAccess();
    return;
  }
  mcp_ = std::move(server);
  applyAgentAccess();
}

// Brings the remote listener, its status text and its URL into line with the current settings and
// network address. It runs at server start, on each settings change and on each tick of the watch,
// so repeating it with nothing changed must not rebind or add activity entries.
void AppModel::applyAgentAccess() {
  AgentAccess& access = agentAccess();
  QPointer<AppModel> self(this);
  // The access object can outlive this model, as the shared one may, so the callback holds a
  // guarded pointer.
  access.onChange = [self] {
    if (self) self->applyAgentAccess();
  };
  if (!mcp_) return;
  const std::uint16_t port = mcp_->listener ? mcp_->listener->port() : mcp_->port();
  const std::string portText = std::to_string(port);
  if (!access.settings().remoteEnabled) {
    // The entry is added only when a remote listener was up, so repeated calls with access off
    // stay silent.
    if (mcp_->remoteHost) {
      mcp_->stopRemote();
      access.addActivity("You", "this computer", "remote access off", true, "");
    }
    access.setRemoteStatus("Off");
    access.setRemoteURL(std::nullopt);
    return;
  }
  std::optional<std::string> override;
  if (auto it = environment_.find("QUORVELLA_AGENT_BIND"); it != environment_.end()) override = it->second;
  // Yields either the address to listen on or an error whose description becomes the status.
  const auto chosen = AgentBinding::remoteHost(AgentBinding::interfaces(), override);
  if (const auto* error = std::get_if<AgentBinding::BindError>(&chosen)) {
    if (mcp_->remoteHost) mcp_->stopRemote();
    access.setRemoteStatus(error->description());
    access.setRemoteURL(std::nullopt);
    return;
  }
  const std::string& address = std::get<std::string>(chosen);
  // Rebinds only for a first or a different address; a tick that finds the same one goes straight
  // on to the status lines.
  if (!mcp_->remoteHost || *mcp_->remoteHost != address) {
    mcp_->stopRemote();
    try {
      mcp_->remoteListener = mcp_->listen(address, true);
    } catch (const std::exception& e) {
      access.setRemoteStatus("Couldn't listen on " + address + ":" + portText + ": " + e.what());
      access.setRemoteURL(std::nullopt);
      return;
    }
    // Recorded only after listening succeeded, so a failed attempt at this address is made again
    // on the next call.
    mcp_->remoteHost = address;
    access.addActivity("You", "this computer", "remote access on", true, address + ":" + portText);
    trace("agents: listening on " + address + ":" + portText);
  }
  access.setRemoteStatus("Listening on " + address + ":" + portText + " (Tailscale only)");
  access.setRemoteURL("http://" + address + ":" + portText + "/mcp");
  if (!tailnetWatch_) {
    // Follows a tailnet address that appears, changes or goes while remote access stays on.
    tailnetWatch_ = new QTimer(this);
    tailnetWatch_->setInterval(tailnetWatchMs);
    connect(tailnetWatch_, &QTimer::timeout, this, [this] {
      // Turning access off does not stop the timer directly; the next tick does. Turning it on
      // again starts the same timer further down.
      if (!agentAccess().settings().remoteEnabled) {
        tailnetWatch_->stop();
        return;
      }
      applyAgentAccess();
    });
  }
  // Starting a running QTimer would begin its interval anew, so an active one is left alone.
  if (!tailnetWatch_->isActive()) tailnetWatch_->start();
}

// ---- live-talk context for the features that answer through their own models ----------------

namespace {

// Agents on the private network never get attendee names: every author reads "Anonymous".
void anonymise(json::Json& value) {
  // Walks the whole tree, so nested replies are covered too: {"author": "A", "replies":
  // [{"author": "B"}]} ends with both authors "Anonymous". The key must be exactly "author"; a
  // value there that is not a string is searched like any other.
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

std::optional<json::Json> AppModel::mcpPolls() const {
  if (!polls_) return std::nullopt;
  return polls_->mcpSnapshot(Lang::fromSpeechLocale(config_.presenterLocale));
}

// Names are replaced after the snapshot is taken, and only for a remote peer; a local one gets it
// unaltered.
std::optional<json::Json> AppModel::mcpQuestionsFull(bool remotePeer) const {
  if (!qna_) return std::nullopt;
  json::Json full = qna_->mcpQuestionsFull(Lang::fromSpeechLocale(config_.presenterLocale));
  if (remotePeer) anonymise(full);
  return full;
}

// Without a Q&A model the answer is the notReady text with the flag true.
std::pair<std::string, bool> AppModel::mcpSubmitThemes(const json::Json& arguments) {
  if (!qna_) return {MCPServer::notReady, true};
  return qna_->submitThemes(arguments);
}

}  // namespace qv
