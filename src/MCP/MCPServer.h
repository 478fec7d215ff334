#pragma once

// The built-in MCP server: HTTP/1.1 on TCP, one JSON-RPC message (or batch) per connection, on
// the loopback address and, when the presenter allows it, on the private-network address.
//
// Every socket lives on one thread, "quorvella.mcp", which reads requests by hand, answers the
// transport's own refusals and keeps the JSON. Authorisation, the tool list and tool calls hop
// to the main thread (where the agent access object and the application model live) and back,
// so a slow tool never holds up another connection. A connection must deliver its head within
// 10 s and then keep the body moving (30 s idle at most); open connections are capped overall
// and per address; the remote listener authorises once the head is in, before the body is read.

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorothread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "MCP/AgentAccess.h"
#include "MCP/MCPHttp.h"
#include "MCP/MCPToolResult.h"
#include "QA/IcebreakerJobs.h"
#include "Shared/Foundation/JsonCoding.h"

class QThread;

namespace qv {

class MCPContext;

namespace mcp {
class Network;
class ListenerHandle;
}  // namespace mcp

// A group of tools owned by another feature (the recap tools, the preparation tools), registered
// with the server. `ready` tells whether the feature's model exists; while it does not, its tools
// answer "quorvella is not ready". Both functions run on the main thread.
struct MCPToolGroup {
  json::Json definitions = json::Json::array();
  std::function<bool()> ready;
  std::function<QCoro::Task<MCPToolResult>(std::string name, json::Json arguments, AgentPeer peer)> call;
  std::set<std::string> names() const;
};

class MCPServer : public QObject {
  Q_OBJECT
 public:
  struct Limits {
    std::chrono::milliseconds headTimeout{10'000};
    std::chrono::milliseconds idleTimeout{30'000};
    std::size_t maxConnections = 128;
    std::size_t maxPerAddress = 80;
  };

  // A listening socket on the server's thread; closed by cancel() or when the last holder lets go.
  class Listener {
   public:
    ~Listener();
    void cancel();
    std::uint16_t port() const { return port_; }
    const std::string& host() const { return host_; }
    bool remote() const { return remote_; }

   private:
    friend class MCPServer;
    Listener() = default;
    std::shared_ptr<mcp::ListenerHandle> handle_;
    std::uint16_t port_ = 0;
    std::string host_;
    bool remote_ = false;
  };

  static constexpr const char* protocolVersion = "2025-06-18";
  static constexpr const char* notReady = "quorvella is not ready";

  explicit MCPServer(std::uint16_t port, QObject* parent = nullptr);
  explicit MCPServer(std::uint16_t port, Limits limits, QObject* parent = nullptr);
  ~MCPServer() override;

  std::uint16_t port() const { return port_; }

  // A listener on host and the server's port; remote decides how its requests are screened.
  // Throws Err with the system's reason when the address can't be bound.
  std::shared_ptr<Listener> listen(const std::string& host, bool remote);
  void stopRemote();

  std::shared_ptr<Listener> listener;
  std::shared_ptr<Listener> remoteListener;
  std::optional<std::string> remoteHost;

  // The live talk; held weakly through its QObject.
  void setContext(MCPContext* context, QObject* owner);
  MCPContext* context() const;
  AgentAccess* accessOverride = nullptr;
  MCPToolGroup recapTools;
  MCPToolGroup prepTools;

  // Whether a loopback peer (address, port) belongs to this user. Default: the kernel's socket
  // diagnostics against this process's user id; a peer of another account is screened as remote.
  std::function<bool(const std::string& address, std::uint16_t port, std::uint16_t localPort)> ownPeer;

  // ---- transport ------------------------------------------------------------------------------
  QCoro::Task<mcp::HTTPResponse> respond(mcp::HTTPRequest request, bool remote, std::string address,
                                         std::optional<AgentPeer> admitted = std::nullopt);
  // Steps 1-4 of answering: path, browser guards, authorisation and the client name. A response
  // when the request is refused, else the admitted peer. With toolList set, an admitted peer's
  // tool list is fetched there too, in the same main-thread hop.
  QCoro::Task<std::variant<mcp::HTTPResponse, AgentPeer>> admit(mcp::HTTPRequest request, bool remote,
                                                                std::string address,
                                                                std::optional<json::Json>* toolList = nullptr);

  // ---- JSON-RPC -------------------------------------------------------------------------------
  static const std::set<std::string>& localOnlyTools();
  QCoro::Task<std::optional<json::Json>> handleRPC(json::Json message, AgentPeer peer);
  json::Json toolList(AgentPeer::Scope scope) const;  // main thread
  QCoro::Task<MCPToolResult> callTool(std::string name, json::Json arguments, AgentPeer peer);

  // ---- live tools -----------------------------------------------------------------------------
  static const json::Json& tools();
  QCoro::Task<std::pair<json::Json, bool>> callLiveTool(std::string name, json::Json arguments, AgentPeer peer);
  static IcebreakersByLang parseIcebreakers(const json::Json* payload);

  // Main-thread time spent on requests (authorisation, lists, tool calls), for the benchmark.
  std::chrono::nanoseconds mainThreadTime() const { return std::chrono::nanoseconds(mainNanos_.load()); }
  std::chrono::nanoseconds longestMainThreadHop() const { return std::chrono::nanoseconds(longestHop_.load()); }
  // The main thread's CPU time within that longest hop (the rest of it was waiting for a core).
  std::chrono::nanoseconds longestMainThreadHopCPU() const { return std::chrono::nanoseconds(longestHopCPU_.load()); }
  std::size_t openConnections() const;

 private:
  friend class mcp::Network;
  AgentAccess& access() const;
  QCoro::ThreadContext toMain() const;
  QCoro::ThreadContext toNetwork() const;
  QCoro::ThreadContext toParser() const;
  // The thread a request's coroutine returns to after a main-thread hop: the one it came from (a
  // call made on the main thread continues on the network thread).
  QThread* offMain() const;
  struct MainClock {
    MainClock();
    std::chrono::steady_clock::time_point wall;
    std::int64_t cpu;  // this thread's CPU time, ns
  };
  void noteMainTime(const MainClock& since);

  std::uint16_t port_;
  QThread* mainThread_;
  std::unique_ptr<QThread> thread_;
  std::unique_ptr<QThread> parseThread_;  // large bodies are read here, so no socket waits on them
  mcp::Network* network_ = nullptr;  // lives on thread_
  MCPContext* context_ = nullptr;
  QPointer<QObject> contextOwner_;
  // False once the server is gone: requests suspended on the main thread stop there. Read and
  // written on the main thread only.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::atomic<std::int64_t> mainNanos_{0};
  std::atomic<std::int64_t> longestHop_{0};
  std::atomic<std::int64_t> longestHopCPU_{0};
};

}  // namespace qv
