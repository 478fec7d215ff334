#pragma once

// What the recap tools of the MCP server reach of the recap model: the session a call refers to
// and the hand-in of an agent's summaries. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace qv {

class EventStore;
class Session;

class RecapMCPContext {
 public:
  virtual ~RecapMCPContext() = default;
  // A session id in UUID text; otherwise the session being generated, the live one, or the one
  // that ended last. None without a store.
  virtual std::shared_ptr<Session> resolve(const std::optional<std::string>& sessionId) = 0;
  // The sentence the agent gets back.
  virtual QCoro::Task<std::string> submitRecap(std::optional<std::string> sessionId,
                                               std::map<std::string, std::string> byLang) = 0;
  virtual EventStore* recapStore() = 0;
};

}  // namespace qv
