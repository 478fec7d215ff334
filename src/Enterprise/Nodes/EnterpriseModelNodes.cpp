// The enterprise model's node link: the node server while this computer accepts ingest nodes,
// and the node runtime while it is one.

#include <algorithm>

#include <QPointer>

#include "App/AppModel.h"
#include "Enterprise/Audio/MultiChannelEngine.h"
#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/Nodes/NodeRuntime.h"
#include "Enterprise/Nodes/NodeServer.h"
#include "Enterprise/Providers/AppleSpeechProvider.h"
#include "Enterprise/Providers/TranslationRouter.h"

namespace qv {

// Stops and drops the running server before it looks at the settings, so each call is a full
// restart with the current port and pairing code, or a plain shutdown when this computer is itself
// a node.
void EnterpriseModel::syncNodeServer() {
  if (nodeServer_) nodeServer_->stop();
  nodeServer_.reset();
  if (!settings_.acceptNodes || settings_.runAsNode || !nodeLinks) return;
  auto server = std::make_unique<NodeServer>();
  QPointer<EnterpriseModel> self(this);
  // Serves only for comparison with nodeServer_ and is never dereferenced. It makes onChange and
  // onCodeSpent from a replaced server do nothing, and also those fired during start(), since
  // nodeServer_ is assigned only once that has returned.
  NodeServer* raw = server.get();
  server->targets = [self] {
    return self && self->app_ ? self->app_->roomLangs() : std::vector<std::string>{};
  };
  server->onTrace = [](const std::string& line) { trace(line); };
  server->onChange = [self, raw] {
    if (self && self->nodeServer_.get() == raw) self->nodeServerChanged();
  };
  server->onCodeSpent = [self, raw] {
    if (self && self->nodeServer_.get() == raw) self->renewPairingCode();
  };
  server->onChannel = [self](const NodeChannel& channel) {
    if (self) self->addNodeChannel(channel);
  };
  server->onSegment = [self](const std::string& id, const TranscriptEvent& event, double tMs,
                             const std::map<std::string, std::string>& texts) {
    if (!self) return;
    auto source = self->nodeSources.find(id);
    if (source == self->nodeSources.end()) return;
    // A second owner for the source: the signals and handlers below may lead to its entry in
    // nodeSources being replaced or erased while it is still in use.
    std::shared_ptr<CaptionSource> keep = source->second;
    if (auto row = self->channels_.find(id); row != self->channels_.end()) {
      row->second.lastDataAt = self->env_.clock();
      emit self->channelsChanged();
    }
    // Only final text reaches the router and the log, and both get it before the source's onEvent
    // runs. The log takes seconds, so a tMs of 1500 becomes 1.5.
    if (event.isFinal()) {
      self->router_->remember(event.text, texts);
      self->appendLog(*keep, event.text, instantFromSecondsSince1970(tMs / 1000.0));
    }
    if (keep->onEvent) keep->onEvent(event);
  };
  server->onLevel = [self](const std::string& id, float level) {
    if (!self) return;
    auto source = self->nodeSources.find(id);
    if (source == self->nodeSources.end()) return;
    std::shared_ptr<CaptionSource> keep = source->second;
    const Instant now = self->env_.clock();
    if (auto row = self->channels_.find(id); row != self->channels_.end()) {
      row->second.level = level;
      row->second.lastDataAt = now;
      emit self->channelsChanged();
    }
    if (keep->onLevel) keep->onLevel(level, now);
  };
  server->onFailover = [self](const NodeRegistry::Change&, const std::string& message) {
    if (self) self->problem(message);
  };
  try {
    server->start(settings_.nodePort, pairingCode_);
  } catch (const std::exception& e) {
    // The local server is destroyed on return and nodeServer_ stays null, so a failed start leaves
    // no half-open server behind.
    problem(std::string("Couldn't accept ingest nodes: ") + e.what());
    return;
  }
  nodeServer_ = std::move(server);
}

void EnterpriseModel::nodeServerChanged() {
  const NodeRegistry& registry = nodeServer_->registry();
  std::vector<NodeRegistry::Node> nodes;
  for (const auto& [id, node] : registry.nodes) nodes.push_back(node);
  // Nodes of equal name keep the registry's order. A steady order matters because the vector
  // comparison below would report a mere reordering as a change.
  std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  // Has to be worked out before the three members are overwritten. The signals wait until the end,
  // so that listeners see nodes, owners and port from the same moment.
  const bool changed = nodes != nodes_ || registry.owner != owners_ || nodeServer_->port() != nodeServerPort_;
  nodes_ = std::move(nodes);
  owners_ = registry.owner;
  nodeServerPort_ = nodeServer_->port();
  bool rows = false;
  for (const auto& [channel, nodeId] : owners_) {
    auto row = channels_.find(channel);
    if (row == channels_.end()) continue;
    auto node = registry.nodes.find(nodeId);
    // An owner id that is not among the registry's nodes shows as "no node". Channels without an
    // entry in owners_ are not visited and keep the origin they had.
    const std::string origin = node == registry.nodes.end() ? "no node" : node->second.name;
    if (row->second.origin != origin) {
      row->second.origin = origin;
      rows = true;
    }
  }
  if (changed) emit nodesChanged();
  if (rows) emit channelsChanged();
}

void EnterpriseModel::setNodes(std::vector<NodeRegistry::Node> nodes, std::map<std::string, std::string> owners) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  if (nodes == nodes_ && owners == owners_) return;
  nodes_ = std::move(nodes);
  owners_ = std::move(owners);
  emit nodesChanged();
}

// A channel id that is already known gets a fresh source and a fresh health row, which discards
// the old level and last data time.
void EnterpriseModel::addNodeChannel(const NodeChannel& channel) {
  auto source = std::make_shared<NodeChannelSource>(channel);
  nodeSources[channel.id] = source;
  ChannelHealth row;
  row.id = channel.id;
  row.label = channel.label;
  row.lang = channel.lang;
  row.origin = "node";
  row.recognizer = RecognizerState::remote("node");
  row.isNode = true;
  channels_[channel.id] = row;
  emit channelsChanged();
  if (engine_) {
    // The lambda captures nothing on purpose: it is a temporary, and captures would die with it at
    // the first suspension. Parameters are copied into the coroutine frame and keep engine and
    // source alive until add() finishes.
    [](std::shared_ptr<MultiChannelEngine> engine, std::shared_ptr<CaptionSource> s) -> QCoro::Task<void> {
      co_await engine->add(std::move(s));
    }(engine_, source);
  }
}

void EnterpriseModel::startNodeMode() {
  if (runtime_) return;
  std::string code = pairingCode_;
  if (settings_.runAsNode) {
    // A code saved on this computer wins over pairingCode_, but only when the settings make it a
    // node; an empty saved code counts as none.
    if (std::string saved = key(std::string("node-pairing-code")); !saved.empty()) code = saved;
  }
  auto runtime = std::make_shared<NodeRuntime>(settings_, code,
                                               NodeRuntime::Environment{env_.variables, env_.defaults, env_.clock});
  QPointer<EnterpriseModel> self(this);
  runtime->onState = [self](const std::string& text) {
    if (!self || self->nodeClientState_ == text) return;
    self->nodeClientState_ = text;
    emit self->nodeClientChanged();
  };
  runtime->onRoles = [self](const std::map<std::string, std::string>& roles) {
    if (!self || self->nodeRoles_ == roles) return;
    self->nodeRoles_ = roles;
    emit self->nodeClientChanged();
  };
  runtime->onHealth = [self](const std::string& id, const ChannelHealth& row) {
    if (!self) return;
    auto& slot = self->channels_[id];
    if (slot == row) return;
    slot = row;
    emit self->channelsChanged();
  };
  // Set before start() is launched, so that a second call made while it is still suspended returns
  // at the top instead of creating another runtime.
  runtime_ = runtime;
  const SpeechProviderFactory factory = [self](SpeechProviderKind kind) -> std::shared_ptr<SpeechProvider> {
    if (self) return self->provider(kind);
    return std::make_shared<AppleSpeechProvider>();
  };
  [](std::shared_ptr<NodeRuntime> r, SpeechProviderFactory f, std::shared_ptr<TranslationRouter> router) -> QCoro::Task<void> {
    co_await r->start(std::move(f), std::move(router));
  }(runtime, factory, router_);
}

QCoro::Task<void> EnterpriseModel::stopNodeMode() {
  QPointer<EnterpriseModel> self(this);
  // The local copy keeps the runtime alive across the wait, during which this model may be
  // destroyed; hence the check of self before any member is touched. runtime_ stays set until
  // then, so startNodeMode() does nothing while the stop is under way.
  if (auto runtime = runtime_) co_await runtime->stop();
  if (!self) co_return;
  runtime_.reset();
  if (!nodeClientState_.empty()) {
    nodeClientState_.clear();
    emit nodeClientChanged();
  }
}

}  // namespace qv
