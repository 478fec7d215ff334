/*
 * Admits node connections for the presenter, pairs them and keeps the nodes told of their roles.
 * An accepted socket first passes the address, session and pairing limits, then becomes a NodeLink
 * whose callbacks lead back here; opening decides whether it is keyed by the current code or by a
 * remembered re-link key. Once the link is ready, its messages go through handle to the registry
 * and the owner's callbacks, and role changes go back out through apply. sessions_ ties a link to
 * the node id its hello gave, and messages from a link no longer in that map are ignored.
 */
#include "Enterprise/Nodes/NodeServer.h"

#include <algorithm>
#include <memory>
#include <set>

#include <sys/socket.h>

#include <QSslSocket>
#include <QSysInfo>
#include <QTimer>

#include "Enterprise/Nodes/NodeTLS.h"
#include "Platform/Bonjour/Bonjour.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/DescriptorServer.h"
#include "Shared/Foundation/Err.h"

namespace qv {

NodeServer::NodeServer() {
  nowMs = [] { return secondsSince1970(systemNow()) * 1000.0; };
  name = QSysInfo::machineHostName().toStdString();
  if (name.empty()) name = nodeTexts::fallbackName;
}

NodeServer::~NodeServer() { stop(); }

void NodeServer::start(std::uint16_t port, const std::string& code) {
  code_ = code;
  // The listener stays local until listen succeeds, so a throw leaves listener_, port_ and the
  // ticker as they were; only code_ has changed by then.
  auto listener = std::make_unique<DescriptorServer>([this](qintptr descriptor) { accept(descriptor); });
  if (!listener->listen(QHostAddress::Any, port))
    throw Err("Port " + std::to_string(port) + " is not free (" + listener->errorString().toStdString() + ").");
  listener_ = std::move(listener);
  // With port 0 the system picks the port, so the real number is read back before it is
  // advertised.
  port_ = listener_->serverPort();
  connect(listener_.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
    trace("NODE SERVER FAILED " + listener_->errorString().toStdString());
  });
  ticker_ = new QTimer(this);
  ticker_->setInterval(500);
  connect(ticker_, &QTimer::timeout, this, &NodeServer::tick);
  ticker_->start();
  advertiser_ = std::make_unique<bonjour::ServiceAdvertiser>();
  advertiser_->fallbackNote = "nodes connect by \"host:port\" only";
  QPointer<NodeServer> self(this);
  advertiser_->onLog = [self](const std::string& line) {
    if (self) self->trace("NODE " + line);
  };
  advertiser_->publish(name, std::string(nodeTexts::serviceType), port_);
  // Ready once listening: reported from the event loop, as a listener that came up later would be.
  QTimer::singleShot(0, this, [self] {
    // A stop() before the event loop gets here has cleared listener_, and then no readiness is
    // reported.
    if (!self || !self->listener_) return;
    self->trace("NODE SERVER READY port=" + std::to_string(self->port_));
    if (self->onChange) self->onChange();
  });
}

// failures_, relinks_ and pausedUntil_ are left alone, so blocks, the pairing pause and re-link
// keys carry over to a later start on the same object.
void NodeServer::stop() {
  if (ticker_) ticker_->deleteLater();
  ticker_ = nullptr;
  advertiser_.reset();
  if (listener_) listener_->close();
  listener_.reset();
  // The map is emptied before the links are closed, so nothing that runs meanwhile finds a
  // session. NodeLink::close ends a link without calling onEnd, which is why closeSession and
  // noteFailure do not run for these.
  auto sessions = std::move(sessions_);
  sessions_.clear();
  for (auto& [link, session] : sessions) {
    if (session.link) {
      session.link->close();
      session.link->deleteLater();
    }
  }
}

// The block ends at blockedUntil itself: one set at 100,000 ms lasts until 160,000, so 159,999 is
// still blocked and 160,000 is not.
bool NodeServer::blocked(const std::string& address, double now) {
  auto it = failures_.find(address);
  return it != failures_.end() && it->second.blockedUntil > now;
}

void NodeServer::pruneFailures(double now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    Failures& f = it->second;
    while (!f.times.empty() && now - f.times.front() > blockMs) f.times.pop_front();
    // An entry goes only when it has neither a recent failure nor a running block; a blocked
    // address has an empty times list and is held by blockedUntil alone.
    it = f.times.empty() && f.blockedUntil <= now ? failures_.erase(it) : std::next(it);
  }
  // Still full: the address heard from longest ago goes first.
  while (failures_.size() > maxFailureEntries) {
    // An address ranks by the later of its block's end and its last failure, so one blocked until
    // 160,000 outlasts one that last failed at 130,000.
    auto last = [](const Failures& f) { return std::max(f.blockedUntil, f.times.empty() ? 0.0 : f.times.back()); };
    auto oldest = std::min_element(failures_.begin(), failures_.end(),
                                   [&](const auto& a, const auto& b) { return last(a.second) < last(b.second); });
    failures_.erase(oldest);
  }
}

void NodeServer::noteFailure(const std::string& address, bool wrongCode, double now) {
  trace("NODE PAIRING FAILED " + address);
  // Old failures must go before the new one is counted. With failures at 0, 10, 20 and 30 s and
  // another at 61 s, the first is dropped, four remain and no block starts.
  pruneFailures(now);
  Failures& f = failures_[address];
  f.times.push_back(now);
  if (int(f.times.size()) >= maxFailuresPerMinute) {
    f.blockedUntil = now + blockMs;
    // The block now stands for these failures; when it ends, the address has a full count of five
    // again.
    f.times.clear();
  }
  // The new entry may have taken the map over its limit. This call can erase the entry f refers
  // to, so f must not be used after it.
  pruneFailures(now);
  if (wrongCode && ++wrongCodes_ >= wrongCodesPerCode) spendCode(now);
}

// Every guess must meet a fresh code: the spent one is replaced, handshakes still keyed by it are
// dropped, and nobody pairs by code for a minute, so guesses stay few however many addresses send
// them. Nodes that paired before link again by their re-link keys, which no guess can reach.
void NodeServer::spendCode(double now) {
  wrongCodes_ = 0;
  pausedUntil_ = now + blockMs;
  // Links are collected first because erasing from sessions_ inside the loop would invalidate its
  // iterator. Ready links and those re-linking by key do not depend on the code and stay.
  std::vector<NodeLink*> unfinished;
  for (const auto& [link, session] : sessions_) {
    if (!session.link || (!session.link->isReady() && !session.link->relinking())) unfinished.push_back(link);
  }
  for (NodeLink* link : unfinished) {
    sessions_.erase(link);
    link->close();
    link->deleteLater();
  }
  trace("NODE PAIRING CODE RENEWED after " + std::to_string(wrongCodesPerCode) +
        " failed pairings; new pairings wait a minute");
  // Called last, when the pause is set and the unfinished links are gone, so the owner's setCode
  // finds the count already back at zero.
  if (onCodeSpent) onCodeSpent();
}

// The node hears why in place of the presenter's share. The reply is half-closed and what the
// node sent is read and dropped, so that the close does not reset the link before it is read.
void NodeServer::refuse(QSslSocket* socket, std::uint8_t why) {
  // Each refusal holds a socket for up to two seconds; beyond the limit the connection is cut
  // without a reason.
  if (refusing_ >= maxRefusing) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  ++refusing_;
  socket->setParent(this);
  QPointer<NodeServer> self(this);
  // The disconnect, an error and the timer can each call end, and abort inside it can emit
  // disconnected again. The shared flag lets only the first call through, so refusing_ drops once
  // per refusal.
  auto done = std::make_shared<bool>(false);
  auto end = [self, socket, done] {
    if (*done) return;
    *done = true;
    socket->abort();
    socket->deleteLater();
    if (self) --self->refusing_;
  };
  connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
  connect(socket, &QAbstractSocket::disconnected, socket, end);
  connect(socket, &QAbstractSocket::errorOccurred, socket, end);
  QTimer::singleShot(2000, socket, end);
  // No TLS exists yet, so the reason goes out as a plain frame of the key exchange, in the place
  // where the node expects the presenter's share.
  const std::string frame = NodeLink::refusalMessage(NodeLink::Refusal(why));
  socket->write(frame.data(), qint64(frame.size()));
  socket->flush();
  ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
  socket->readAll();
}

void NodeServer::accept(qintptr descriptor) {
  auto* socket = new QSslSocket;
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  const std::string peer = NodeTLS::peerText(*socket);
  // Only the last colon is cut at, since an IPv6 address has colons of its own. Without the port,
  // reconnecting from another one still counts against the same address.
  const std::string address = peer.substr(0, peer.rfind(':'));
  std::size_t pairing = 0;
  // Re-links in progress count here too, as they are not ready either.
  for (const auto& [link, session] : sessions_) pairing += session.link && !session.link->isReady();
  const double now = nowMs();
  using Refusal = NodeLink::Refusal;
  if (blocked(address, now)) return refuse(socket, std::uint8_t(Refusal::tooManyAttempts));
  if (sessions_.size() >= maxSessions) return refuse(socket, std::uint8_t(Refusal::tooManyNodes));
  if (pairing >= maxPairing) return refuse(socket, std::uint8_t(Refusal::busyPairing));
  // The link becomes the socket's parent, so from here on the socket lives and dies with it.
  auto* link = new NodeLink(NodeLink::Side::presenter, socket, code_, this);
  link->handshakeTimeoutMs = handshakeTimeoutMs;
  // The session and all callbacks must be in place before startAccepted, which reads at once what
  // has already arrived and may call them before it returns.
  sessions_[link] = Session{link, std::nullopt};
  QPointer<NodeServer> self(this);
  link->onMessage = [self, link](const NodeMsg& m) {
    if (self) self->handle(link, m);
  };
  link->onOpening = [self](const std::optional<std::string>& relinkId) {
    return self ? self->opening(relinkId) : NodeLink::Opening{Refusal::tooManyAttempts, std::nullopt, {}};
  };
  link->onReady = [self, link] {
    if (self && link->learned()) self->remember(*link->learned());
  };
  // A refusal is not among the kinds counted, so a node told that its re-link key is unknown has
  // not used up one of its address's five tries.
  link->onEnd = [self, link, address](const NodeLink::End& end) {
    if (!self) return;
    using Kind = NodeLink::End::Kind;
    self->closeSession(link);
    // A failed re-link tested no code: it counts against its address only.
    if (!end.ready && (end.kind == Kind::pairing || end.kind == Kind::wrongCode || end.kind == Kind::timeout ||
                       end.kind == Kind::malformed))
      self->noteFailure(address, end.kind == Kind::wrongCode && !end.relinking, self->nowMs());
  };
  link->startAccepted();
}

// Called when the node's first message shows how it wants to pair. The pause is checked here and
// not in accept, because only now is a re-link, which the pause does not concern, told from a
// pairing by code.
NodeLink::Opening NodeServer::opening(const std::optional<std::string>& relinkId) {
  using Refusal = NodeLink::Refusal;
  if (relinkId) {
    const auto it = relinks_.find(*relinkId);
    if (it == relinks_.end()) return {Refusal::unknownRelink, std::nullopt, {}};
    it->second.at = nowMs();
    return {std::nullopt, it->second.relink, {}};
  }
  if (pausedUntil_ > nowMs()) return {Refusal::tooManyAttempts, std::nullopt, {}};
  // The code is read now, so a setCode since the connection was accepted already applies.
  return {std::nullopt, std::nullopt, code_};
}

void NodeServer::remember(const NodeRelink& relink) {
  relinks_[relink.id()] = Relink{relink, nowMs()};
  // Full: the key used longest ago goes; its node pairs by code again.
  while (relinks_.size() > maxRelinks) {
    auto oldest = std::min_element(relinks_.begin(), relinks_.end(),
                                   [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    relinks_.erase(oldest);
  }
}

void NodeServer::closeSession(NodeLink* link) {
  auto it = sessions_.find(link);
  if (it == sessions_.end()) return;
  // Copied because erasing the session destroys it.
  const std::optional<std::string> nodeId = it->second.nodeId;
  sessions_.erase(it);
  link->deleteLater();
  if (!nodeId) return;
  // A node that reconnected may still have its older session here; it counts as disconnected only
  // when the last session with its id is gone.
  for (const auto& [other, session] : sessions_) {
    if (session.nodeId == nodeId) return;
  }
  registry_.markDisconnected(*nodeId);
  trace("NODE DISCONNECTED " + registry_.nameOf(nodeId, nodeId->c_str()));
  if (onChange) onChange();
}

void NodeServer::sendTo(Session& session, const NodeMsg& message) {
  if (session.link) session.link->send(message);
}

void NodeServer::handle(NodeLink* link, const NodeMsg& m) {
  auto it = sessions_.find(link);
  if (it == sessions_.end()) return;
  Session& session = it->second;
  const double now = nowMs();
  if (session.nodeId) registry_.touch(*session.nodeId, now);
  // Segments and levels count only from the channel's current owner, so a standby node sending the
  // same channel is dropped. The count check keeps at() from throwing for an unowned channel.
  const bool owns = session.nodeId && m.ch && registry_.owner.count(*m.ch) && registry_.owner.at(*m.ch) == *session.nodeId;
  if (m.type == "hello") {
    hello(session, m, now);
  } else if (m.type == "ping") {
    NodeMsg pong;
    // t1 is the arrival time and t2 is read just before sending, so the node can take the time
    // spent here out of the round trip: 1,000 and 1,003 mean 3 ms.
    pong.type = "pong";
    pong.t0 = m.t0;
    pong.t1 = now;
    pong.t2 = nowMs();
    sendTo(session, pong);
  } else if (m.type == "hb") {
    if (!session.nodeId) return;
    registry_.heartbeat(*session.nodeId, m);
    if (onChange) onChange();
  } else if (m.type == "seg") {
    if (!owns || !m.text) return;
    const TranscriptEvent event = m.final.value_or(false) ? TranscriptEvent::makeFinal(*m.text)
                                                          : TranscriptEvent::makeVolatile(*m.text);
    if (onSegment) onSegment(*m.ch, event, m.t.value_or(now), m.texts.value_or(std::map<std::string, std::string>{}));
  } else if (m.type == "level") {
    if (!owns || !m.level) return;
    if (onLevel) onLevel(*m.ch, *m.level);
  }
}

void NodeServer::hello(Session& session, const NodeMsg& m, double now) {
  if (!m.nodeId || !m.channels || m.channels->size() > maxChannelsPerHello) return;
  // Taken before add, so that onChannel later reports only channels the registry did not have.
  std::set<std::string> known;
  for (const auto& c : registry_.channels()) known.insert(c.id);
  const std::string peer = session.link ? session.link->peer() : std::string();
  if (!registry_.add(*m.nodeId, m.name, peer, *m.channels, now)) return;
  session.nodeId = m.nodeId;
  // Roles are settled before the welcome reads them, so it carries this round's result.
  const auto changes = registry_.reassign(now);
  // An onChannel handler may end this session and leave the session reference dangling. From here
  // only the guarded pointer is used, and the map is checked again before the welcome.
  QPointer<NodeLink> link = session.link;
  for (const auto& c : *m.channels) {
    if (known.count(c.id)) continue;
    if (onChannel) onChannel(c);
  }
  if (!link || !sessions_.count(link.data())) return;
  NodeMsg welcome;
  welcome.type = "welcome";
  welcome.primary = name;
  welcome.targets = targets ? targets() : std::vector<std::string>{};
  std::map<std::string, std::string> roles;
  for (const auto& c : *m.channels) roles[c.id] = registry_.role(c.id, *m.nodeId);
  welcome.roles = roles;
  link->send(welcome);
  trace("NODE HELLO " + m.name.value_or(*m.nodeId) + " channels=" + nodeChannelsText(*m.channels));
  // Applied after the welcome, so the node gets its full role list before any single assign.
  apply(changes);
}

void NodeServer::apply(const std::vector<NodeRegistry::Change>& changes) {
  // An idle tick ends here, so the ticker does not fire onChange twice a second.
  if (changes.empty()) return;
  for (const auto& change : changes) {
    trace(nodeChangeLine(registry_, change));
    if (change.dropped && onFailover) onFailover(change, nodeFailoverMessage(registry_, change));
    for (auto& [link, session] : sessions_) {
      if (!session.nodeId) continue;
      auto node = registry_.nodes.find(*session.nodeId);
      if (node == registry_.nodes.end()) continue;
      const auto& list = node->second.channels;
      // Each connected node that lists the channel is told its role, not just the new owner, so
      // the node that lost the channel hears of it too.
      if (std::none_of(list.begin(), list.end(), [&](const NodeChannel& c) { return c.id == change.channel; }))
        continue;
      NodeMsg assign;
      assign.type = "assign";
      assign.roles = std::map<std::string, std::string>{{change.channel, registry_.role(change.channel, *session.nodeId)}};
      sendTo(session, assign);
    }
  }
  if (onChange) onChange();
}

void NodeServer::tick() { apply(registry_.reassign(nowMs())); }

}  // namespace qv
