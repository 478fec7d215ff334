// The companion pipe: the pairing route, the host and phone sockets of a pairing, and the
// forwarding of sealed binary frames between them with a byte budget per socket.

#include <algorithm>
#include <map>
#include <vector>

#include <arpa/inet.h>

#include "Shared/Relay/ERContent.h"
#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERHttp.h"
#include "Shared/Relay/ERQueue.h"
#include "Shared/Relay/ERURL.h"

namespace qv::relay {

namespace {

ERRouteResult refuse(int status, std::string_view body) {
  return ERRouteResult::response(ERResponse::text(status, body));
}

ERJ phoneNotice(std::uint32_t ch, bool open) {
  return ERJ::o({{"type", "companion.phone"}, {"ch", ch}, {"open", open}});
}

ERJ hostNotice(bool online) { return ERJ::o({{"type", "companion.host"}, {"online", online}}); }

// The host's nonce hello to a phone: byte 2 and 16 bytes. The host sends it only once the phone's
// key-exchange confirmation has proven the code, so it marks the phone as paired.
bool isHostHello(std::span<const std::uint8_t> body) { return body.size() == 17 && body[0] == 2; }

// The address the pairing caps count: an IPv4 address as it is, an IPv6 address by its /64
// (one network hands out as many of those as it likes).
std::string pairingAddress(const std::string& peer) {
  in6_addr v6{};
  if (inet_pton(AF_INET6, peer.c_str(), &v6) != 1) return peer;
  std::fill(v6.s6_addr + 8, v6.s6_addr + 16, std::uint8_t{0});
  char text[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET6, &v6, text, sizeof text)) return peer;
  return std::string(text) + "/64";
}

ERCompanionLink* linkOf(const std::shared_ptr<ERConnection>& conn) {
  if (!conn || !conn->role()) return nullptr;
  const auto* role = std::get_if<ERRole::Companion>(&conn->role()->value);
  return role ? role->link.get() : nullptr;
}

bool olderPhone(const std::shared_ptr<ERConnection>& a, const std::shared_ptr<ERConnection>& b) {
  const std::int64_t at = linkOf(a)->openedAt, bt = linkOf(b)->openedAt;
  return at != bt ? at < bt : a->id() < b->id();
}

// Takes its own reference: a socket that stopped reading is closed inside the write, and its
// close clears the pipe entry the caller may have read it from.
void sendBinary(std::shared_ptr<ERConnection> conn, std::span<const std::uint8_t> bytes) {
  if (conn && conn->phase() == ERConnection::Phase::ws) conn->sendBinary(bytes);
}

}  // namespace

bool ERCore::isPairId(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::shared_ptr<ERCompanionPipe> ERCore::findPipe(const ERCompanionLink& link) const {
  auto room = companionPipes.find(link.slug);
  if (room == companionPipes.end()) return nullptr;
  auto pipe = room->second.find(link.pair);
  return pipe == room->second.end() ? nullptr : pipe->second;
}

std::shared_ptr<ERCompanionPipe> ERCore::pipeOf(const ERCompanionLink& link) {
  auto& pipe = companionPipes[link.slug][link.pair];
  if (!pipe) pipe = std::make_shared<ERCompanionPipe>();
  return pipe;
}

std::size_t ERCore::hostedPipes(std::string_view slug) const {
  auto room = companionPipes.find(std::string(slug));
  if (room == companionPipes.end()) return 0;
  return static_cast<std::size_t>(std::count_if(room->second.begin(), room->second.end(),
                                                [](const auto& entry) { return entry.second->host != nullptr; }));
}

ERRouteResult ERCore::routeCompanion(const ERRequest& request) {
  const std::string slug = asciiLower(ERURL::param(request.query, "room").value_or(""));
  const std::string pair = ERURL::param(request.query, "pair").value_or("");
  const std::optional<std::string> role = ERURL::param(request.query, "role");
  if (pair.size() != 32 || !isPairId(pair) || (role != "host" && role != "phone"))
    return refuse(400, "bad companion params");
  auto room = this->room(slug);
  if (!room) return refuse(404, "no such room");
  const bool isHost = role == "host";
  if (isHost) {
    const std::optional<std::string> token = ERURL::param(request.query, "token");
    if (!token || !erSecretEquals(*token, room->presenterToken)) return refuse(403, "bad token");
  }

  auto link = std::make_shared<ERCompanionLink>();
  link->slug = slug;
  link->pair = pair;
  link->isHost = isHost;
  link->at = nowMs();
  const auto pipe = findPipe(*link);
  // Only pipes with a host count: phones need no token, so pipes that strangers open without
  // one could otherwise fill the room and lock the presenter's own pairing out.
  const bool addsHostedPipe = !pipe || (isHost && !pipe->host);
  if (addsHostedPipe && hostedPipes(slug) >= maxCompanionPipes)
    return refuse(429, "too many companion pairs in this room");
  if (!isHost && pipe && pipe->phones.size() >= ERCompanionPipe::maxPhones)
    return refuse(429, "too many phones for this pairing");
  if (!isHost) {
    link->address = pairingAddress(request.peer);
    if (const auto refusal = roomForPairing(slug, link->address)) return refuse(429, *refusal);
  }
  return ERRouteResult::upgrade(ERRole{ERRole::Companion{std::move(link)}});
}

void ERCore::companionOpen(const Conn& conn, ERCompanionLink& link) {
  const auto pipe = pipeOf(link);
  if (link.isHost) {
    const auto previous = pipe->host;
    pipe->host = conn;
    // The replaced host's close finds another host in the pipe and leaves it alone.
    if (previous && previous != conn) previous->close(4000, "replaced");
    const auto phones = pipe->phones;
    for (const auto& [ch, phone] : phones) {
      send(conn, phoneNotice(ch, true));
      send(phone, hostNotice(true));
    }
    return;
  }
  if (pipe->phones.size() >= ERCompanionPipe::maxPhones) {
    // Only a phone that raced another past the route's check gets here. It never joined, so
    // its close must not touch the pipe: it keeps channel 0, which no phone ever has.
    conn->close(4029, "too many phones");
    return;
  }
  if (const auto refusal = roomForPairing(link.slug, link.address)) {
    conn->close(4029, *refusal);
    return;
  }
  link.openedAt = nowMs();
  std::weak_ptr<ERConnection> weak = conn;
  link.pairingDeadline = after(companionPairingTime, [weak] {
    const auto phone = weak.lock();
    const ERCompanionLink* l = linkOf(phone);
    if (l && !l->paired && phone->phase() == ERConnection::Phase::ws) phone->close(4008, "pairing timed out");
  });
  const std::uint32_t ch = pipe->nextCh;
  link.ch = ch;
  pipe->nextCh = ch + 1;
  pipe->phones[ch] = conn;
  const auto host = pipe->host;
  send(conn, hostNotice(host != nullptr));
  if (host) send(host, phoneNotice(ch, true));
}

void ERCore::companionMessage(const Conn& conn, std::span<const std::uint8_t> bytes) {
  if (!conn->role()) return;
  const auto* role = std::get_if<ERRole::Companion>(&conn->role()->value);
  if (!role || !role->link) return;
  const std::shared_ptr<ERCompanionLink> link = role->link;
  if (auto room = this->room(link->slug)) room->lastActive = nowMs();
  if (bytes.size() > maxCompanionFrame) {
    conn->close(1009, "frame too large");
    return;
  }
  if (!admit(conn, *link, bytes.size())) return;
  const auto pipe = findPipe(*link);
  if (!pipe) return;
  if (link->isHost) {
    if (pipe->host != conn || bytes.size() < 4) return;
    const std::uint32_t ch = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                             (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
    auto phone = pipe->phones.find(ch);
    if (phone == pipe->phones.end()) return;
    const auto to = phone->second;
    if (ERCompanionLink* l = linkOf(to); l && !l->paired && isHostHello(bytes.subspan(4))) {
      l->paired = true;
      if (l->pairingDeadline) l->pairingDeadline->cancel();
      l->pairingDeadline.reset();
    }
    sendBinary(to, bytes.subspan(4));
    return;
  }
  auto self = pipe->phones.find(link->ch);
  if (self == pipe->phones.end() || self->second != conn || !pipe->host) return;
  std::vector<std::uint8_t> framed;
  framed.reserve(bytes.size() + 4);
  framed.push_back(static_cast<std::uint8_t>(link->ch >> 24));
  framed.push_back(static_cast<std::uint8_t>(link->ch >> 16));
  framed.push_back(static_cast<std::uint8_t>(link->ch >> 8));
  framed.push_back(static_cast<std::uint8_t>(link->ch));
  framed.insert(framed.end(), bytes.begin(), bytes.end());
  sendBinary(pipe->host, framed);
}

bool ERCore::admit(const Conn& conn, ERCompanionLink& link, std::size_t n) {
  const std::int64_t now = nowMs();
  const double elapsed = static_cast<double>(std::max<std::int64_t>(0, now - link.at)) / 1000.0;
  link.tokens = std::min(link.tokens + elapsed * ERCompanionLink::refillPerSecond, ERCompanionLink::bucketBytes);
  link.at = now;
  const double cost = static_cast<double>(std::max<std::size_t>(n, 256));
  if (link.tokens >= cost) {
    link.tokens -= cost;
    return true;
  }
  link.dropped += 1;
  if (!link.noticeAt || now - *link.noticeAt >= 1000) {
    link.noticeAt = now;
    send(conn, ERJ::o({{"type", "companion.throttled"}, {"dropped", link.dropped}}));
  }
  return false;
}

std::vector<ERCore::Conn> ERCore::pairingPhones(std::string_view slug) const {
  std::vector<Conn> out;
  auto room = companionPipes.find(std::string(slug));
  if (room == companionPipes.end()) return out;
  for (const auto& [pair, pipe] : room->second)
    for (const auto& [ch, phone] : pipe->phones)
      if (const ERCompanionLink* l = linkOf(phone); l && !l->paired) out.push_back(phone);
  std::sort(out.begin(), out.end(), olderPhone);
  return out;
}

std::optional<std::string_view> ERCore::roomForPairing(std::string_view slug, const std::string& address) {
  const std::vector<Conn> pairing = pairingPhones(slug);
  std::map<std::string, std::vector<Conn>> byAddress;  // each oldest first
  for (const Conn& c : pairing) byAddress[linkOf(c)->address].push_back(c);
  const auto own = byAddress.find(address);
  const std::size_t mine = own == byAddress.end() ? 0 : own->second.size();
  if (mine >= maxPairingPhonesPerAddress) return "too many phones pairing from this address";
  if (pairing.size() < maxPairingPhones) return std::nullopt;
  const std::vector<Conn>* heaviest = nullptr;
  for (const auto& [a, conns] : byAddress) {
    if (!heaviest || conns.size() > heaviest->size() ||
        (conns.size() == heaviest->size() && olderPhone(conns.front(), heaviest->front())))
      heaviest = &conns;
  }
  if (!heaviest || heaviest->size() < mine + 2) return "too many phones pairing in this room";
  // Its own reference: the close removes it from the pipe at once.
  const Conn oldest = heaviest->front();
  oldest->close(4029, "too many phones pairing");
  return std::nullopt;
}

void ERCore::companionClose(const Conn& conn, ERCompanionLink& link) {
  if (link.pairingDeadline) link.pairingDeadline->cancel();
  link.pairingDeadline.reset();
  const auto pipe = findPipe(link);
  if (!pipe) return;
  if (link.isHost) {
    if (pipe->host != conn) return;
    pipe->host = nullptr;
    const auto phones = pipe->phones;
    for (const auto& [ch, phone] : phones) send(phone, hostNotice(false));
  } else {
    auto self = pipe->phones.find(link.ch);
    if (self != pipe->phones.end() && self->second == conn) {
      pipe->phones.erase(self);
      if (const auto host = pipe->host) send(host, phoneNotice(link.ch, false));
    }
  }
  if (pipe->host || !pipe->phones.empty()) return;
  auto room = companionPipes.find(link.slug);
  if (room == companionPipes.end()) return;
  room->second.erase(link.pair);
  if (room->second.empty()) companionPipes.erase(room);
}

}  // namespace qv::relay
