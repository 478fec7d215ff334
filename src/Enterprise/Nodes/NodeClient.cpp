/*
 * Keeps a node connected to the presenter's computer and carries its captions and levels there.
 * start() leads to connectNow(), which opens the given address or browses for one; once the link
 * is ready, ready() sends the hello and starts pings and heartbeats, and the presenter's welcome
 * makes the state connected. Captions and levels are dropped before that point. When a link ends,
 * its end kind decides between a delayed retry, an immediate pairing by code without the stored
 * re-link key, and giving up on a refused code. Everything runs through callbacks that ignore
 * links no longer held in link_.
 */
#include "Enterprise/Nodes/NodeClient.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <QSslSocket>
#include <QTimer>

#include "Enterprise/Nodes/NodeTLS.h"
#include "Platform/Bonjour/Bonjour.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Foundation/Uuid.h"

namespace qv {

std::string NodeClient::State::text() const {
  switch (which) {
    case Case::idle:
      return "Idle";
    case Case::searching:
      return "Looking for the presenter's computer…";
    case Case::connecting:
      return "Connecting…";
    case Case::connected:
      return "Connected to " + payload;
    case Case::failed:
      return payload;
  }
  return payload;
}

NodeClient::NodeClient(std::string nodeId, std::string name, std::vector<NodeChannel> channels, std::string code,
                       std::string address)
    : nodeId_(std::move(nodeId)),
      name_(std::move(name)),
      channels_(std::move(channels)),
      code_(std::move(code)),
      address_(std::move(address)) {
  nowMs = [] { return secondsSince1970(systemNow()) * 1000.0; };
  retry_ = new QTimer(this);
  retry_->setSingleShot(true);
  connect(retry_, &QTimer::timeout, this, &NodeClient::connectNow);
}

NodeClient::~NodeClient() = default;

// Splits at the last colon, after trimming spaces and tabs: "studio:7000" gives host "studio" and
// port 7000, while "studio", "studio:" and "studio:70000" give none. For connectNow() none means
// browsing instead.
std::optional<NodeClient::Endpoint> NodeClient::endpoint(const std::string& address) {
  const auto first = address.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const std::string text = address.substr(first, address.find_last_not_of(" \t") - first + 1);
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string port = text.substr(colon + 1);
  if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (error != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
  return Endpoint{text.substr(0, colon), static_cast<std::uint16_t>(value)};
}

// The environment's id is used as it is and not stored. Otherwise the id is made once and saved,
// so the node keeps the same identity over restarts.
std::string NodeClient::localNodeId(const std::map<std::string, std::string>& environment, UserDefaults& defaults) {
  if (auto it = environment.find("QUORVELLA_NODE_ID"); it != environment.end()) return it->second;
  constexpr std::string_view key = "quorvella.node.id";
  if (auto stored = defaults.string(key)) return *stored;
  std::string id = asciiLowercased(Uuid::random().string());
  defaults.set(key, id);
  return id;
}

// An equal state is dropped without a callback. state_ is updated first, so onState handlers that
// read it see the new value.
void NodeClient::setState(State next) {
  if (next == state_) return;
  state_ = std::move(next);
  if (onState) onState(state_);
}

void NodeClient::start() {
  stopped_ = false;
  connectNow();
}

void NodeClient::connectNow() {
  // A refused code is final for this object: start() clears stopped_ but not codeRefused_.
  if (stopped_ || codeRefused_) return;
  retry_->stop();
  if (auto e = endpoint(address_)) return open(*e);
  setState({State::Case::searching, {}});
  browser_ = std::make_unique<bonjour::ServiceBrowser>();
  browser_->purpose = "find the presenter's computer (give its \"host:port\" instead)";
  QPointer<NodeClient> self(this);
  browser_->onError = [self](const std::string& text) {
    if (self) self->trace("NODE BONJOUR " + text);
  };
  browser_->onResults = [self](const std::vector<bonjour::ServiceBrowser::Found>& found) {
    if (!self || self->link_ || found.empty()) return;
    // An IPv4 address needs no interface scope; take one when there is one.
    auto pick = std::find_if(found.begin(), found.end(),
                             [](const bonjour::ServiceBrowser::Found& f) { return f.address.find(':') == std::string::npos; });
    const auto& chosen = pick != found.end() ? *pick : found.front();
    const Endpoint e{chosen.address, chosen.port};
    // Dropped from the event loop: the browser is still inside its own callback.
    QTimer::singleShot(0, self, [self, e] {
      // Checked again because stop() or another link may have come between the browser's callback
      // and this turn of the event loop.
      if (!self || self->link_ || self->stopped_) return;
      self->browser_.reset();
      self->open(e);
    });
  };
  browser_->browse(std::string(nodeTexts::serviceType));
}

void NodeClient::open(const Endpoint& endpoint) {
  setState({State::Case::connecting, {}});
  if (link_) {
    link_->close();
    link_->deleteLater();
  }
  auto* link = new NodeLink(NodeLink::Side::node, new QSslSocket, code_, this);
  // The key learned from an earlier pairing replaces the code for this attempt. It lives only in
  // this object, so a new client starts by code.
  if (relink_) link->relinkWith(*relink_);
  link_ = link;
  QPointer<NodeClient> self(this);
  QPointer<NodeLink> weak(link);
  link->onReady = [self, weak] {
    if (!self || !weak || self->link_ != weak) return;
    // pairedByCode_ later changes the message for a wrong code: after one success it reads as a
    // changed code rather than a failed pairing.
    if (weak->learned()) {
      self->relink_ = weak->learned();
      self->pairedByCode_ = true;
    }
    // A link that gets this far resets the back-off, so the next loss waits retryMs again.
    self->failures_ = 0;
    self->ready();
  };
  link->onMessage = [self, weak](const NodeMsg& m) {
    if (self && weak && self->link_ == weak) self->handle(m);
  };
  link->onEnd = [self, weak](const NodeLink::End& end) {
    if (!self || !weak || self->link_ != weak) return;
    using Kind = NodeLink::End::Kind;
    // An unreachable host says nothing about the key, so that case keeps relink_ and takes the
    // ordinary retry below.
    if (end.relinking && !end.answered && end.kind != Kind::unreachable) {
      // A presenter of an earlier version takes the re-link id for a broken share and hangs up
      // without answering: the key is of no use there, so pair by code, at once.
      self->relink_.reset();
      self->trace("NODE RELINK unanswered; pairing by code");
      self->dropLink();
      // Even a zero delay goes through the event loop, so the new link is not opened inside the
      // old one's callback. This path skips lost(), so it neither shows a failure nor lengthens
      // the back-off.
      self->retry_->start(0);
      return;
    }
    switch (end.kind) {
      case Kind::unreachable:
        return self->lost("Waiting: " + end.text);
      case Kind::pairing:
        return self->lost(std::string(nodeTexts::pairingFailed));
      case Kind::wrongCode:
        if (end.relinking) {
          // The presenter holds another key under this id: pair by code next time.
          self->relink_.reset();
          return self->lost(std::string(nodeTexts::pairingFailed));
        }
        return self->refusedCode(std::string(self->pairedByCode_ ? nodeTexts::codeChanged : nodeTexts::pairingFailed));
      case Kind::refused:
        if (end.refusal == std::uint8_t(NodeLink::Refusal::unknownRelink)) {
          // The presenter started afresh and forgot the key: pair by code, at once.
          self->relink_.reset();
          self->trace("NODE RELINK " + end.text + "; pairing by code");
          self->dropLink();
          self->retry_->start(0);
          return;
        }
        return self->lost(end.text);
      case Kind::badData:
        return self->lost(std::string(nodeTexts::badData));
      case Kind::closed:
        return self->lost(std::string(nodeTexts::closedLink));
      case Kind::timeout:
        return self->lost("Connection failed: the pairing handshake timed out");
      case Kind::malformed:
        return self->lost("Connection failed: the pairing handshake was malformed");
      case Kind::error:
        return self->lost((end.ready ? "Disconnected: " : "Connection failed: ") + end.text);
    }
  };
  link->connectTo(endpoint.host, endpoint.port);
}

// The hello goes out first, but the state stays connecting until handle() sees the welcome.
void NodeClient::ready() {
  NodeMsg hello;
  hello.type = "hello";
  hello.nodeId = nodeId_;
  hello.name = name_;
  hello.version = 1;
  hello.channels = channels_;
  send(hello);
  QPointer<NodeClient> self(this);
  const auto ping = [self] {
    if (!self) return;
    NodeMsg m;
    m.type = "ping";
    m.t0 = self->nowMs();
    self->send(m);
  };
  pings_ = 0;
  ping();
  // Clears the timers of an earlier link, so that two sets never run side by side.
  endTimers();
  pingTimer_ = new QTimer(this);
  pingTimer_->setInterval(200);
  connect(pingTimer_, &QTimer::timeout, this, [this, ping] {
    // The timer ticks every 200 ms, and nodePingOnTick() picks the ticks that send a ping, counted
    // from this connection's start.
    if (nodePingOnTick(++pings_)) ping();
  });
  pingTimer_->start();
  heartbeatTimer_ = new QTimer(this);
  heartbeatTimer_->setInterval(1000);
  connect(heartbeatTimer_, &QTimer::timeout, this, [this] {
    NodeMsg hb;
    hb.type = "hb";
    const auto best = clock_.best();
    // Zeros also stand for "no pong yet", so a heartbeat alone cannot tell a perfect clock from an
    // unmeasured one.
    hb.offsetMs = best ? best->offset : 0.0;
    hb.rttMs = best ? best->delay : 0.0;
    hb.status = status ? status() : std::map<std::string, std::string>{};
    send(hb);
  });
  heartbeatTimer_->start();
}

void NodeClient::handle(const NodeMsg& m) {
  if (m.type == "welcome" || m.type == "assign") {
    // Roles are merged, not replaced: after a message with channel a and another with channel b,
    // roles_ holds both. onRoles therefore gets the whole map.
    for (const auto& [ch, role] : m.roles.value_or(std::map<std::string, std::string>{})) roles_[ch] = role;
    if (m.type == "welcome") {
      targets_ = m.targets.value_or(std::vector<std::string>{});
      setState({State::Case::connected, m.primary.value_or("primary")});
      trace("NODE CONNECTED primary=" + m.primary.value_or("?") + " roles=" + nodeRolesText(roles_));
    } else {
      trace("NODE ROLES " + nodeRolesText(roles_));
    }
    if (onRoles) onRoles(roles_);
  } else if (m.type == "pong") {
    // The pong brings back the ping's own t0, so no list of open pings is needed. A pong lacking
    // one of its three times is ignored.
    if (m.t0 && m.t1 && m.t2) clock_.add(*m.t0, *m.t1, *m.t2, nowMs());
  }
}

void NodeClient::sendSegment(const std::string& channel, const TranscriptEvent& event,
                             const std::map<std::string, std::string>& texts, double atMs) {
  // Nothing is queued: a segment produced while the link is down is lost.
  if (state_.which != State::Case::connected) return;
  NodeMsg m;
  m.type = "seg";
  m.ch = channel;
  m.final = event.isFinal();
  m.text = event.text;
  if (!texts.empty()) m.texts = texts;
  // Sent in the presenter's time: with an offset of 50, 1000 becomes 1050. Before the first sample
  // the local time goes out unchanged.
  m.t = clock_.primaryTime(atMs);
  send(m);
}

void NodeClient::sendLevel(const std::string& channel, float level) {
  if (state_.which != State::Case::connected) return;
  NodeMsg m;
  m.type = "level";
  m.ch = channel;
  // A level that is not a number would make the whole line unsendable.
  m.level = std::isfinite(level) ? level : 0.0f;
  send(m);
}

void NodeClient::send(const NodeMsg& message) {
  if (link_) link_->send(message);
}

void NodeClient::endTimers() {
  // Pointers to the members themselves, so that each is nulled and a repeated call does nothing.
  for (QTimer** t : {&pingTimer_, &heartbeatTimer_}) {
    if (*t) {
      (*t)->stop();
      (*t)->deleteLater();
    }
    *t = nullptr;
  }
}

void NodeClient::dropLink() {
  endTimers();
  if (link_) {
    link_->close();
    // Deleted later because this often runs inside the link's own onEnd.
    link_->deleteLater();
  }
  link_ = nullptr;
}

void NodeClient::lost(const std::string& reason) {
  dropLink();
  setState({State::Case::failed, reason});
  trace("NODE LOST " + reason);
  // The wait doubles with each failure up to maxRetryMs: a retryMs of 500 would give 500, 1000,
  // 2000. Capping the shift at 20 keeps the product from overflowing in a long outage.
  const int wait = int(std::min<long long>(maxRetryMs, (long long)retryMs << std::min(failures_, 20)));
  ++failures_;
  // Checked here because an onState handler called above may have stopped the client.
  if (!stopped_) retry_->start(wait);
}

// Unlike lost(), it starts no timer, since the same code would only be refused again.
void NodeClient::refusedCode(const std::string& reason) {
  codeRefused_ = true;
  dropLink();
  setState({State::Case::failed, reason});
  trace("NODE LOST " + reason);
}

void NodeClient::stop() {
  // Set first, so that a browse result already queued finds it and opens nothing. The re-link key
  // and the roles are kept for a later start().
  stopped_ = true;
  retry_->stop();
  browser_.reset();
  dropLink();
  setState({State::Case::idle, {}});
}

}  // namespace qv
