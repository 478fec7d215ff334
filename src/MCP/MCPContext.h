#pragma once

// What the live agent tools read of the running talk and hand to it. The application model
// implements it; every call is made on the main thread and returns JSON-ready values.

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <utility>

#include "QA/IcebreakerJobs.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

// `remotePeer`: the caller is on the private network; it never gets attendee names (authors read
// "Anonymous", people carry no name).
class MCPContext {
 public:
  virtual ~MCPContext() = default;
  virtual json::Json mcpPresentation(bool includeNotes) = 0;
  virtual json::Json mcpTranscript(std::int64_t lastN) const = 0;
  virtual json::Json mcpQuestions(bool remotePeer) const = 0;
  // mcpPolls and mcpQuestionsFull give none while the feature behind them is not part of the
  // model ("quorvella is not ready").
  virtual std::optional<json::Json> mcpPolls() const = 0;
  virtual std::optional<json::Json> mcpQuestionsFull(bool remotePeer) const = 0;
  virtual json::Json mcpPendingJobs(bool remotePeer) const = 0;
  virtual QCoro::Task<std::string> mcpSubmitIcebreakers(std::string matchId, IcebreakersByLang byLang) = 0;
  virtual std::optional<json::Json> mcpJob(const std::string& matchId, bool remotePeer) const = 0;
  virtual std::pair<std::string, bool> mcpSubmitThemes(const json::Json& arguments) = 0;
  virtual std::pair<std::string, bool> mcpSubmitHint(const std::optional<std::string>& questionId,
                                                     const std::optional<std::string>& hint) = 0;
};

}  // namespace qv
