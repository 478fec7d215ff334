#pragma once

// The application model's side of the built-in MCP server: the server on the loopback address,
// the remote listener on the private network, the agent runner made from the settings, and the
// live state the tools read and submit. Documents are JSON values with snake_case keys; the
// read operations never fail (missing parts give empty lists, null or a fallback text).

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "App/FeatureWiring.h"
#include "MCP/AgentRunner.h"
#include "MCP/MCPContext.h"
#include "Shared/Presentation.h"
#include "Shared/SlideDeck.h"

class QTimer;

namespace qv {

class AgentAccess;
class MCPServer;

class MCPWiring : public QObject, public MCPContext, public FeatureWiring {
 public:
  explicit MCPWiring(AppModel& model);
  ~MCPWiring() override;

  // The login shell's search path probed off the main thread, then the server started.
  void start();

  // The MCP server (none until started, or after a failed start) and what agents reach it by.
  MCPServer* mcp() const { return mcp_.get(); }
  std::string mcpURL() const;
  AgentAccess& agentAccess() const;
  void applyAgentAccess();          // the remote listener brought in line with the agent settings
  AgentRunner agentRunner() const;  // an agent runner from the current settings
  // How often agents have read the presentation; the agent connection test compares it.
  std::int64_t toolCalls() const { return toolCalls_; }

  // The presentation document: talk title, presenter, file, slides, a note, and with
  // includeNotes the speaker notes (from the deck when one is loaded, else the presentation's).
  static json::Json presentationPayload(const std::string& title, const std::string& presenter,
                                        const std::optional<Presentation>& presentation,
                                        const std::optional<SlideDeck>& deck, bool includeNotes);
  // The presentation document of the current talk; counts one tool call.
  json::Json mcpPresentation(bool includeNotes) override;
  // The presenter's language and the texts of the last lastN final lines (1 to 400), oldest first.
  json::Json mcpTranscript(std::int64_t lastN) const override;
  // The visible questions in their sorted order, with text in the presenter's language.
  json::Json mcpQuestions() const { return mcpQuestions(false); }
  // Every job not yet delivered (running, failed and not started ones).
  json::Json mcpPendingJobs() const { return mcpPendingJobs(false); }
  // The job with this match id, delivered or not; nothing for an unknown match id.
  std::optional<json::Json> mcpJob(const std::string& matchId) const { return mcpJob(matchId, false); }
  // "unknown match_id", "already delivered", or the delivery's own line.
  QCoro::Task<std::string> mcpSubmitIcebreakers(std::string matchId, IcebreakersByLang byLang) override;
  // The remote flag keeps attendee names from agents on the private network.
  json::Json mcpQuestions(bool remotePeer) const override;
  std::optional<json::Json> mcpPolls() const override;
  std::optional<json::Json> mcpQuestionsFull(bool remotePeer) const override;
  json::Json mcpPendingJobs(bool remotePeer) const override;
  std::optional<json::Json> mcpJob(const std::string& matchId, bool remotePeer) const override;
  std::pair<std::string, bool> mcpSubmitThemes(const json::Json& arguments) override;
  std::pair<std::string, bool> mcpSubmitHint(const std::optional<std::string>& questionId,
                                             const std::optional<std::string>& hint) override;

 private:
  void probeLoginPath();
  void startMCP();
  json::Json jobDict(const IcebreakerJob& job, bool remotePeer = false) const;

  std::unique_ptr<MCPServer> mcp_;
  QTimer* tailnetWatch_ = nullptr;  // re-applies remote access every 20 s while it is on
  std::int64_t toolCalls_ = 0;
};

}  // namespace qv
