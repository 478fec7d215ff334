#pragma once

// The presenter's end of the ingest-node link: a listener advertised over Bonjour, one session
// per node connection, the registry of nodes and channel owners with its 0.5 s ticker, and the
// captions and levels of each channel's active node handed to the owner. Main thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "Enterprise/Audio/CaptionSource.h"
#include "Enterprise/Nodes/NodeRegistry.h"
#include "Enterprise/Nodes/NodeTLS.h"
#include "Shared/Speech/TranscriptEvent.h"

class QSslSocket;
class QTimer;

namespace qv {

class DescriptorServer;

namespace bonjour {
class ServiceAdvertiser;
}

class NodeServer : public QObject {
 public:
  static constexpr std::size_t maxSessions = 64;
  static constexpr std::size_t maxPairing = 8;            // handshakes not finished yet
  static constexpr std::size_t maxChannelsPerHello = 32;  // a larger hello is ignored
  static constexpr int maxFailuresPerMinute = 5;          // per address, then refused for a minute
  static constexpr int wrongCodesPerCode = 5;             // in all, then a new code and a minute's wait
  static constexpr double blockMs = 60'000;
  static constexpr std::size_t maxFailureEntries = 256;   // addresses remembered for failures
  static constexpr std::size_t maxRefusing = 64;          // refusals still being told; more are cut off
  static constexpr std::size_t maxRelinks = 256;          // re-link keys of nodes paired before

  NodeServer();
  ~NodeServer() override;

  std::function<void()> onChange;
  std::function<void(const NodeChannel&)> onChannel;
  std::function<void(const std::string& channel, const TranscriptEvent&, double tMs,
                     const std::map<std::string, std::string>& texts)>
      onSegment;
  std::function<void(const std::string& channel, float level)> onLevel;
  std::function<void(const NodeRegistry::Change&, const std::string& message)> onFailover;
  std::function<void(const std::string&)> onTrace;
  // The code has been guessed wrong wrongCodesPerCode times: the owner draws a new one and
  // gives it with setCode. Pairing by code waits a minute meanwhile; paired nodes stay, and link
  // again by their re-link keys when they drop.
  std::function<void()> onCodeSpent;
  std::function<std::vector<std::string>()> targets = [] { return std::vector<std::string>{}; };
  // Wall-clock milliseconds since 1970; tests set their own.
  std::function<double()> nowMs;
  std::string name;
  int handshakeTimeoutMs = 10'000;

  // Listens on every interface (port 0: any free port) and advertises "_quorvella-node._tcp".
  // Throws Err when the port cannot be bound.
  void start(std::uint16_t port, const std::string& code);
  // Ends every session; no callback fires for them. The registry stays.
  void stop();
  // The code later pairings need; links already paired are kept.
  void setCode(const std::string& code) { code_ = code; }

  const NodeRegistry& registry() const { return registry_; }
  std::uint16_t port() const { return port_; }
  std::size_t sessionCount() const { return sessions_.size(); }
  std::size_t failureEntries() const { return failures_.size(); }
  std::size_t relinkCount() const { return relinks_.size(); }
  // One reassignment, as the ticker runs it.
  void tick();

 private:
  struct Session {
    QPointer<NodeLink> link;
    std::optional<std::string> nodeId;
  };
  void accept(qintptr descriptor);
  void handle(NodeLink* link, const NodeMsg& message);
  void hello(Session& session, const NodeMsg& message, double now);
  void apply(const std::vector<NodeRegistry::Change>& changes);
  void closeSession(NodeLink* link);
  void sendTo(Session& session, const NodeMsg& message);
  void trace(const std::string& line) const {
    if (onTrace) onTrace(line);
  }
  bool blocked(const std::string& address, double now);
  void noteFailure(const std::string& address, bool wrongCode, double now);
  void pruneFailures(double now);
  void spendCode(double now);
  void refuse(QSslSocket* socket, std::uint8_t why);
  NodeLink::Opening opening(const std::optional<std::string>& relinkId);
  void remember(const NodeRelink& relink);

  std::unique_ptr<DescriptorServer> listener_;
  std::unique_ptr<bonjour::ServiceAdvertiser> advertiser_;
  std::map<NodeLink*, Session> sessions_;
  NodeRegistry registry_;
  QTimer* ticker_ = nullptr;
  std::uint16_t port_ = 0;
  std::string code_;
  struct Failures {
    std::deque<double> times;  // within the last minute
    double blockedUntil = 0;
  };
  std::map<std::string, Failures> failures_;  // by peer address, at most maxFailureEntries
  int wrongCodes_ = 0;                         // against the current code
  double pausedUntil_ = 0;                     // no new pairing before this
  std::size_t refusing_ = 0;
  // Re-link keys learned at pairings by code, by id; memory only, for this server's life.
  struct Relink {
    NodeRelink relink;
    double at = 0;  // learned or last used
  };
  std::map<std::string, Relink> relinks_;
};

// A channel an ingest node serves, as one source of the caption engine; the owner calls its
// handlers with the node's segments and levels.
class NodeChannelSource final : public CaptionSource {
 public:
  explicit NodeChannelSource(const NodeChannel& channel) : id_(channel.id), label_(channel.label), lang_(channel.lang) {}
  std::string id() const override { return id_; }
  std::string label() const override { return label_; }
  std::string lang() const override { return lang_; }
  bool isNode() const override { return true; }
  QCoro::Task<void> start() override { co_return; }
  QCoro::Task<void> stop() override { co_return; }

 private:
  std::string id_, label_, lang_;
};

}  // namespace qv
