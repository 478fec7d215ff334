#pragma once

// The ingest node's end of the link: finds the presenter's computer at "host:port" or through
// Bonjour, pairs, says hello, keeps its clock in step with pings, sends a heartbeat every second
// and the node's segments and levels. After a loss it tries again a second later, and twice as
// long after each further failure, until stopped. Once paired by code it links again by the
// re-link key of that pairing. A code the presenter does not take is not tried again: no retry
// could make it right, and each would spend one of the presenter's few guesses. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "Enterprise/Nodes/ClockSync.h"
#include "Enterprise/Nodes/NodeMsg.h"
#include "Enterprise/Nodes/NodeTLS.h"
#include "Shared/Speech/TranscriptEvent.h"

class QTimer;

namespace qv {

namespace bonjour {
class ServiceBrowser;
}
class UserDefaults;

class NodeClient : public QObject {
 public:
  struct State {
    enum class Case { idle, searching, connecting, connected, failed };
    Case which = Case::idle;
    std::string payload;  // the presenter's name, or the reason
    std::string text() const;
    bool operator==(const State&) const = default;
  };
  struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
  };

  NodeClient(std::string nodeId, std::string name, std::vector<NodeChannel> channels, std::string code,
             std::string address);
  ~NodeClient() override;

  std::function<std::map<std::string, std::string>()> status = [] { return std::map<std::string, std::string>{}; };
  std::function<void(const State&)> onState;
  std::function<void(const std::map<std::string, std::string>&)> onRoles;
  std::function<void(const std::string&)> onTrace;
  std::function<double()> nowMs;
  // The pause after a loss before the next attempt, doubled after each failure in a row up to
  // maxRetryMs; a link that became ready starts again at retryMs.
  int retryMs = 1000;
  int maxRetryMs = 16'000;

  void start();
  void connectNow();
  void stop();
  void sendSegment(const std::string& channel, const TranscriptEvent& event,
                   const std::map<std::string, std::string>& texts, double atMs);
  void sendLevel(const std::string& channel, float level);

  const State& state() const { return state_; }
  const ClockSync& clock() const { return clock_; }
  const std::map<std::string, std::string>& roles() const { return roles_; }
  const std::vector<std::string>& targets() const { return targets_; }
  const std::string& nodeId() const { return nodeId_; }

  // "host:port" split at the last colon after trimming spaces and tabs; none when unreadable.
  static std::optional<Endpoint> endpoint(const std::string& address);
  // QUORVELLA_NODE_ID, else the stored "quorvella.node.id", else a new one stored there.
  static std::string localNodeId(const std::map<std::string, std::string>& environment, UserDefaults& defaults);

 private:
  void open(const Endpoint& endpoint);
  void ready();
  void handle(const NodeMsg& message);
  void send(const NodeMsg& message);
  void lost(const std::string& reason);
  // The presenter took neither the code nor a re-link key: say so and try no more.
  void refusedCode(const std::string& reason);
  void dropLink();
  void setState(State next);
  void trace(const std::string& line) const {
    if (onTrace) onTrace(line);
  }
  void endTimers();

  std::string nodeId_, name_;
  std::vector<NodeChannel> channels_;
  std::string code_, address_;
  State state_;
  ClockSync clock_;
  std::map<std::string, std::string> roles_;
  std::vector<std::string> targets_;
  QPointer<NodeLink> link_;
  std::unique_ptr<bonjour::ServiceBrowser> browser_;
  QTimer* pingTimer_ = nullptr;
  QTimer* heartbeatTimer_ = nullptr;
  QTimer* retry_ = nullptr;  // at most one attempt pending
  bool stopped_ = true;
  int pings_ = 0;
  int failures_ = 0;               // attempts in a row that ended without a ready link
  std::optional<NodeRelink> relink_;  // from the last pairing by code
  bool pairedByCode_ = false;      // the code was right once in this run
  bool codeRefused_ = false;       // the code is wrong now: no more attempts with it
};

}  // namespace qv
