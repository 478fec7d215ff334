// The room engine's side of a connection and the server's half of the hand-over: what the
// sockets' threads report, and the outboxes that carry the engine's sends back to them.

#include "Shared/Relay/ERConnection.h"

#include <openssl/evp.h>

#include <boost/asio/post.hpp>
#include <string>

#include "Shared/Relay/ERFrame.h"
#include "Shared/Relay/ERHttp.h"
#include "Shared/Relay/ERNet.h"
#include "Shared/Relay/ERUtf8.h"

namespace qv::relay {

namespace {

std::string trimWhite(const std::string& s) {
  const auto isWhite = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  std::size_t a = 0, b = s.size();
  while (a < b && isWhite(s[a])) ++a;
  while (b > a && isWhite(s[b - 1])) --b;
  return s.substr(a, b - a);
}

std::string acceptKey(const std::string& key) {
  const std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), digest, &len, EVP_sha1(), nullptr);
  unsigned char out[64];
  const int n = EVP_EncodeBlock(out, digest, static_cast<int>(len));
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

bool handshakeAccepted(const ERRequest& req) {
  if (req.method != "GET") return false;
  const auto upgrade = req.header("upgrade");
  if (!upgrade) return false;
  bool websocket = false;
  const std::string value = asciiLower(*upgrade);
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    if (trimWhite(value.substr(start, comma - start)) == "websocket") websocket = true;
    start = comma + 1;
  }
  if (!websocket) return false;
  const auto key = req.header("sec-websocket-key");
  if (!key || key->empty()) return false;
  const auto version = req.header("sec-websocket-version");
  return version && *version == "13";
}

ERFrameRef sharedERConnection(ERBytes bytes) { return std::make_shared<const ERBytes>(std::move(bytes)); }

// The room engine is not expected to throw; if it does, the connection and the relay go on.
template <class F>
void guarded(ERServer& server, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    server.log(std::string("relay engine error: ") + e.what());
  }
}

}  // namespace

// ---- the engine's side of one connection -----------------------------------------------------

ERConnection::ERConnection(std::shared_ptr<ERLink> link, std::size_t thread, std::int64_t id, ERServer& server)
    : link_(std::move(link)), thread_(thread), id_(id), server_(server) {}

ERConnection::~ERConnection() {
  // The socket's thread may still hold requests naming it: the last reference goes there,
  // after them. Once the server stops, its threads are gone and it can go anywhere.
  if (link_ && !server_.stopped_ && server_.queue().isCurrent()) {
    EROutOp op{EROutOp::Kind::release};
    op.keep = std::move(link_);
    server_.push(thread_, std::move(op));
  }
}

ERBytes ERConnection::frame(std::uint8_t opcode, std::span<const std::uint8_t> payload) {
  return ERFrame::build(opcode, payload);
}

std::uint64_t ERConnection::headWaitingSince() const { return link_->waiting.load(std::memory_order_relaxed); }

void ERConnection::write(ERBytes bytes) { write(sharedERConnection(std::move(bytes))); }

void ERConnection::write(const ERFrameRef& frame) {
  if (phase_ != Phase::ws) return;
  // What one pass hands to a socket is bounded before it leaves this thread; the socket's own
  // thread holds the whole queue to the same limit.
  if (pass_ != server_.pass_) {
    pass_ = server_.pass_;
    passBytes_ = 0;
  }
  passBytes_ += static_cast<std::int64_t>(frame->size()) + itemOverhead;
  if (passBytes_ > backlogLimit) {
    // The engine hears of the close once the socket's thread has freed the queue.
    phase_ = Phase::closing;
    cut_ = true;
    server_.push(thread_, EROutOp{EROutOp::Kind::cut, false, nullptr, {link_.get()}});
    return;
  }
  server_.pushFrame(*this, frame);
}

void ERConnection::sendText(std::string_view utf8) {
  if (phase_ != Phase::ws) return;
  write(frame(1, std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size())));
}

void ERConnection::sendBinary(std::span<const std::uint8_t> bytes) {
  if (phase_ != Phase::ws) return;
  write(frame(2, bytes));
}

void ERConnection::close(std::uint16_t code, std::string_view reason) {
  if (phase_ != Phase::ws) return;
  phase_ = Phase::closing;
  // Cut on a character boundary so the close frame stays valid UTF-8.
  const std::string cut = utf8::cut(utf8::repaired(reason), 120, 123);
  ERBytes payload{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  payload.insert(payload.end(), cut.begin(), cut.end());
  server_.push(thread_, EROutOp{EROutOp::Kind::close, false, sharedERConnection(frame(8, payload)), {link_.get()}});
  if (openFired_) {
    openFired_ = false;
    guarded(server_, [&] { server_.core().wsClose(shared_from_this()); });
  }
}

void ERConnection::terminate() {
  if (phase_ == Phase::closed) return;
  server_.push(thread_, EROutOp{EROutOp::Kind::terminate, false, nullptr, {link_.get()}});
}

bool ERConnection::takeVoteToken(std::int64_t nowMs) {
  const double elapsed = voteAt_ ? static_cast<double>(nowMs - *voteAt_) : 0.0;
  const double tokens = std::min(4.0, voteTokens_.value_or(4.0) + elapsed / 1000.0 * 2.0);
  voteAt_ = nowMs;
  if (tokens >= 1.0) {
    voteTokens_ = tokens - 1.0;
    return true;
  }
  voteTokens_ = tokens;
  return false;
}

// ---- outboxes --------------------------------------------------------------------------------

void ERServer::push(std::size_t thread, EROutOp op) {
  outboxes_[thread].push_back(std::move(op));
  if (outboxPosted_ || stopped_) return;
  // Handed over once the pass is done, behind what the queue already holds: what several
  // passes send to one socket then leaves in one write.
  outboxPosted_ = true;
  boost::asio::post(queue_.impl().io, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->flushOutboxes();
  });
}

void ERServer::pushFrame(ERConnection& conn, const ERFrameRef& frame) {
  auto& box = outboxes_[conn.thread_];
  if (!box.empty() && box.back().kind == EROutOp::Kind::frames && box.back().bytes == frame) {
    box.back().links.push_back(conn.link_.get());
    return;
  }
  push(conn.thread_, EROutOp{EROutOp::Kind::frames, false, frame, {conn.link_.get()}});
}

void ERServer::flushOutboxes() {
  outboxPosted_ = false;
  if (stopped_) return;
  ++pass_;
  for (std::size_t i = 0; i < io_.size(); ++i) {
    if (outboxes_[i].empty()) continue;
    std::vector<EROutOp> ops;
    ops.swap(outboxes_[i]);
    ERIoThread& io = *io_[i];
    const std::uint64_t handed = io.handed.fetch_add(1) + 1;
    io.deliver(std::move(ops));
    if (handed - io.settled.load() > holdInputAt) {
      inputHeld_.store(true);
      // The thread may have caught up just before: then nobody else would release it.
      releaseInput();
    }
  }
}

void ERServer::releaseInput() {
  for (const auto& io : io_)
    if (io->handed.load() - io->settled.load() > releaseInputAt) return;
  if (!inputHeld_.exchange(false)) return;
  for (const auto& io : io_) boost::asio::post(io->context(), [t = io.get()] { t->resumeHeld(); });
}

// ---- what the sockets' threads report --------------------------------------------------------

void ERServer::onRequest(std::int64_t id, ERRequest request) {
  ERConnection* found = find(id);
  if (!found) return;
  auto conn = found->shared_from_this();
  const bool closing = !request.wantsKeepAlive();
  request.peer = conn->peer_;
  ERRouteResult result = ERRouteResult::response(ERResponse::text(500, ERResponse::reason(500)));
  guarded(*this, [&] { result = core().route(request); });
  const auto answer = [&](const ERResponse& response, bool head) {
    push(conn->thread_, EROutOp{EROutOp::Kind::answer, closing, sharedERConnection(response.serialized(head, closing)),
                                {conn->link_.get()}});
  };
  if (auto* response = std::get_if<ERResponse>(&result.value)) {
    answer(*response, request.method == "HEAD");
    return;
  }
  ERRole& role = std::get<ERRole>(result.value);
  if (!handshakeAccepted(request)) {
    ERResponse refusal = ERResponse::text(400, "upgrade failed");
    // A client of another protocol version learns which one we speak.
    if (const auto version = request.header("sec-websocket-version"); version && *version != "13")
      refusal.headers.emplace_back("Sec-WebSocket-Version", "13");
    answer(refusal, false);
    return;
  }
  const std::string head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Accept: " +
                           acceptKey(*request.header("sec-websocket-key")) + "\r\n\r\n";
  push(conn->thread_, EROutOp{EROutOp::Kind::upgrade, role.isCompanion(), sharedERConnection(ERBytes(head.begin(), head.end())),
                              {conn->link_.get()}});
  conn->role_ = std::move(role);
  conn->phase_ = ERConnection::Phase::ws;
  conn->openFired_ = true;
  guarded(*this, [&] { core().wsOpen(conn); });
}

void ERServer::onMessage(std::int64_t id, bool binary, ERBytes message) {
  ERConnection* found = find(id);
  if (!found) return;
  auto conn = found->shared_from_this();
  conn->link_->engineHandled(static_cast<std::int64_t>(message.size()));
  // Messages that arrive once a close has begun are dropped.
  if (conn->phase_ != ERConnection::Phase::ws) return;
  if (binary) {
    guarded(*this, [&] { core().companionMessage(conn, message); });
    return;
  }
  const std::string_view text(reinterpret_cast<const char*>(message.data()), message.size());
  guarded(*this, [&] { core().wsMessage(conn, text); });
}

void ERServer::onCatchUp(std::int64_t id, std::uint64_t upTo) {
  ERConnection* conn = find(id);
  if (!conn) return;
  EROutOp op{EROutOp::Kind::caughtUp};
  op.count = upTo;
  op.links.push_back(conn->link_.get());
  push(conn->thread_, std::move(op));
}

void ERServer::onGone(std::int64_t id) {
  ERConnection* found = find(id);
  if (!found) return;
  auto conn = found->shared_from_this();
  if (conn->phase_ == ERConnection::Phase::ws) conn->phase_ = ERConnection::Phase::closing;
  if (conn->openFired_) {
    conn->openFired_ = false;
    guarded(*this, [&] { core().wsClose(conn); });
  }
}

void ERServer::onClosed(std::int64_t id) {
  const auto it = conns_.find(id);
  if (it == conns_.end()) return;
  auto conn = it->second;
  conns_.erase(it);
  connCount_ = conns_.size();
  conn->phase_ = ERConnection::Phase::closed;
  if (conn->openFired_) {
    conn->openFired_ = false;
    guarded(*this, [&] { core().wsClose(conn); });
  }
}

}  // namespace qv::relay
