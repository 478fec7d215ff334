#include "Shared/Relay/ERConnection.h"

#include <openssl/evp.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <string>

#include "Shared/Relay/ERFrame.h"
#include "Shared/Relay/ERHttpReader.h"
#include "Shared/Relay/ERNet.h"
#include "Shared/Relay/ERUtf8.h"

namespace qv::relay {

namespace {

constexpr auto kLingerFor = std::chrono::seconds(2);
constexpr std::size_t kBatchBytes = 1 << 20;

std::string lowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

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
  const std::string value = lowerAscii(*upgrade);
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

// Codes a peer may send: the defined ones (1004 to 1006 and 1015 are reserved for reports, never
// sent), and those of registered and private use.
bool closeCodeAllowed(unsigned code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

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

ERConnection::ERConnection(std::unique_ptr<Net> net, std::int64_t id, std::weak_ptr<ERServer> server,
                           std::uint64_t nowNs)
    : net_(std::move(net)), id_(id), server_(std::move(server)), lastRx_(nowNs) {}

ERConnection::~ERConnection() = default;

ERBytes ERConnection::frame(std::uint8_t opcode, std::span<const std::uint8_t> payload) {
  return ERFrame::build(opcode, payload);
}

void ERConnection::start() { receive(); }

void ERConnection::receive() {
  std::weak_ptr<ERConnection> weak = weak_from_this();
  net_->socket.async_wait(Tcp::socket::wait_read, [weak](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (!self || self->phase_ == Phase::closed) return;
    if (ec) {
      self->onReceive(0, false, true);
      return;
    }
    auto server = self->server_.lock();
    if (!server) {
      self->terminateWith(false);
      return;
    }
    auto& scratch = server->net_->scratch;
    boost::system::error_code rec;
    const std::size_t n = self->net_->socket.read_some(boost::asio::buffer(scratch.data(), receiveLimit), rec);
    if (rec == boost::asio::error::would_block || rec == boost::asio::error::try_again) {
      self->receive();
      return;
    }
    if (n > 0) self->buf_.insert(self->buf_.end(), scratch.data(), scratch.data() + n);
    self->onReceive(n, rec == boost::asio::error::eof, rec && rec != boost::asio::error::eof);
  });
}

void ERConnection::onReceive(std::size_t n, bool complete, bool error) {
  auto keep = shared_from_this();
  if (phase_ == Phase::closed) return;
  if (n > 0) {
    if (auto server = server_.lock()) lastRx_ = server->nowNs();
    pinged_ = false;
    if (phase_ == Phase::http && headSince_ == 0) headSince_ = lastRx_;
    process();
  }
  if (phase_ == Phase::closed) return;
  if (readPaused_) {
    // Reading goes on once the answers already queued have left.
    if (error) terminateWith(false);
    else if (complete) endPending_ = true;
    return;
  }
  afterInput(complete, error);
}

void ERConnection::afterInput(bool complete, bool error) {
  if (complete) {
    // The peer ended its side. What was already answered still goes out before we close.
    peerEnded_ = true;
    if (net_->writing || !net_->queue.empty()) {
      if (phase_ != Phase::draining && phase_ != Phase::closed) phase_ = Phase::draining;
      finishThenTerminate();
    } else {
      terminateWith(false);
    }
    return;
  }
  if (error) {
    terminateWith(false);
    return;
  }
  receive();
}

void ERConnection::process() {
  processing_ = true;
  for (;;) {
    bool goOn = false;
    switch (phase_) {
      case Phase::http:
        // A client that sends requests without reading the answers waits for them to leave.
        if (outstanding_ > httpPipelineLimit) {
          readPaused_ = true;
          break;
        }
        goOn = parseRequest();
        break;
      case Phase::ws:
      case Phase::closing: goOn = parseFrame(); break;
      case Phase::draining: pos_ = buf_.size(); break;
      case Phase::closed: break;
    }
    if (!goOn) break;
  }
  const bool consumed = pos_ > 0;
  if (pos_ > 0) {
    // An idle socket keeps no receive buffer.
    if (pos_ >= buf_.size()) ERBytes().swap(buf_);
    else buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
  }
  // The head deadline runs from the first byte of each request.
  if (buf_.empty()) headSince_ = 0;
  else if (consumed) headSince_ = lastRx_;
  processing_ = false;
}

void ERConnection::resumeReading() {
  if (!readPaused_ || processing_ || phase_ == Phase::closed || outstanding_ > httpPipelineLimit / 2) return;
  auto keep = shared_from_this();
  readPaused_ = false;
  process();
  if (phase_ == Phase::closed || readPaused_) return;
  const bool ended = endPending_;
  endPending_ = false;
  afterInput(ended, false);
}

bool ERConnection::headIncomplete() const {
  if (phase_ != Phase::http) return false;
  static constexpr std::string_view end = "\r\n\r\n";
  const std::string_view waiting(reinterpret_cast<const char*>(buf_.data()) + pos_, buf_.size() - pos_);
  return waiting.find(end) == std::string_view::npos;
}

bool ERConnection::parseRequest() {
  ERHttpParse r = ERHttpReader::parse(buf_.data() + pos_, buf_.size() - pos_);
  switch (r.kind) {
    case ERHttpParse::Kind::wait: return false;
    case ERHttpParse::Kind::skipped: pos_ += r.consumed; return true;
    case ERHttpParse::Kind::failure: failRequest(r.status); return false;
    case ERHttpParse::Kind::request:
      pos_ += r.consumed;
      handleRequest(std::move(r.request));
      return phase_ != Phase::closed;
  }
  return false;
}

void ERConnection::failRequest(int status) {
  const ERResponse response = ERResponse::text(status, ERResponse::reason(status));
  answer(response.serialized(false, true), true);
  pos_ = buf_.size();
}

void ERConnection::answer(const ERBytes& bytes, bool closing) {
  write(bytes);
  if (closing && phase_ != Phase::closed) {
    phase_ = Phase::draining;
    finishThenTerminate();
  }
}

void ERConnection::finishThenTerminate() {
  if (finalQueued_ || phase_ == Phase::closed) return;
  finalQueued_ = true;
  std::weak_ptr<ERConnection> weak = weak_from_this();
  Net::Out out;
  out.final = true;
  out.then = [weak] {
    if (auto self = weak.lock()) self->terminateWith(true);
  };
  net_->queue.push_back(std::move(out));
  flush();
}

void ERConnection::handleRequest(ERRequest request) {
  auto server = server_.lock();
  if (!server) return;
  const bool closing = !request.wantsKeepAlive();
  ERRouteResult result = ERRouteResult::response(ERResponse::text(500, ERResponse::reason(500)));
  guarded(*server, [&] { result = server->core().route(request); });
  if (phase_ == Phase::closed) return;
  if (auto* response = std::get_if<ERResponse>(&result.value)) {
    answer(response->serialized(request.method == "HEAD", closing), closing);
    return;
  }
  ERRole& role = std::get<ERRole>(result.value);
  if (!handshakeAccepted(request)) {
    ERResponse refusal = ERResponse::text(400, "upgrade failed");
    // A client of another protocol version learns which one we speak.
    if (const auto version = request.header("sec-websocket-version"); version && *version != "13")
      refusal.headers.emplace_back("Sec-WebSocket-Version", "13");
    answer(refusal.serialized(false, closing), closing);
    return;
  }
  const std::string head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Accept: " +
                           acceptKey(*request.header("sec-websocket-key")) + "\r\n\r\n";
  write(ERBytes(head.begin(), head.end()));
  if (phase_ == Phase::closed) return;
  role_ = std::move(role);
  phase_ = Phase::ws;
  openFired_ = true;
  guarded(*server, [&] { server->core().wsOpen(shared_from_this()); });
}

bool ERConnection::parseFrame() {
  ERFrameParse r = ERFrame::parse(buf_.data() + pos_, buf_.size() - pos_, fragBuf_.size());
  if (r.kind == ERFrameParse::Kind::wait) return false;
  if (r.kind == ERFrameParse::Kind::error) {
    protocolError(r.closeCode);
    return false;
  }
  pos_ += r.consumed;
  std::weak_ptr<ERConnection> weak = weak_from_this();
  switch (r.opcode) {
    case 8: {
      if (phase_ == Phase::closing) {
        terminateWith(true);
        return false;
      }
      // A close frame holds nothing, or a code that may go on the wire and a UTF-8 reason.
      if (r.payload.size() == 1) {
        protocolError(1002);
        return false;
      }
      ERBytes echo;
      if (r.payload.size() >= 2) {
        const unsigned code = (static_cast<unsigned>(r.payload[0]) << 8) | r.payload[1];
        if (!closeCodeAllowed(code)) {
          protocolError(1002);
          return false;
        }
        const std::string_view reason(reinterpret_cast<const char*>(r.payload.data()) + 2, r.payload.size() - 2);
        if (!utf8::isValid(reason)) {
          protocolError(1007);
          return false;
        }
        echo.assign(r.payload.begin(), r.payload.begin() + 2);
      }
      phase_ = Phase::closing;
      write(frame(8, echo), [weak] {
        if (auto self = weak.lock()) self->terminateWith(true);
      });
      return false;
    }
    case 9:
      if (phase_ == Phase::ws) {
        // In order while the socket keeps up; behind a blocked socket only the latest waits.
        auto pong = std::make_shared<const ERBytes>(frame(10, r.payload));
        if (!net_->writing && net_->pongsQueued == 0) {
          write(std::move(pong));
          if (!net_->queue.empty() && phase_ == Phase::ws) {
            net_->queue.back().pong = true;
            ++net_->pongsQueued;
          }
        } else {
          net_->pong = std::move(pong);
          scheduleFlush();
        }
      }
      return true;
    case 10: return true;
    case 1:
    case 2:
      if (fragOpcode_) {
        protocolError(1002);
        return false;
      }
      if (r.fin) {
        deliver(r.opcode, std::move(r.payload));
      } else {
        fragOpcode_ = r.opcode;
        fragBuf_ = std::move(r.payload);
      }
      return true;
    case 0: {
      if (!fragOpcode_) {
        protocolError(1002);
        return false;
      }
      fragBuf_.insert(fragBuf_.end(), r.payload.begin(), r.payload.end());
      if (r.fin) {
        ERBytes message = std::move(fragBuf_);
        fragBuf_.clear();
        const std::uint8_t opcode = *fragOpcode_;
        fragOpcode_.reset();
        deliver(opcode, std::move(message));
      }
      return true;
    }
    default: protocolError(1002); return false;
  }
}

void ERConnection::deliver(std::uint8_t opcode, ERBytes message) {
  if (phase_ != Phase::ws) return;
  auto server = server_.lock();
  if (!server) return;
  auto self = shared_from_this();
  if (role_ && role_->isCompanion()) {
    if (opcode == 2) guarded(*server, [&] { server->core().companionMessage(self, message); });
    return;
  }
  const std::string_view raw(reinterpret_cast<const char*>(message.data()), message.size());
  if (opcode == 1) {
    if (!utf8::isValid(raw)) {
      protocolError(1007);
      return;
    }
    guarded(*server, [&] { server->core().wsMessage(self, raw); });
    return;
  }
  const std::string text = utf8::repaired(raw);
  guarded(*server, [&] { server->core().wsMessage(self, text); });
}

void ERConnection::protocolError(std::uint16_t code) {
  if (phase_ != Phase::ws) {
    terminateWith(true);
    return;
  }
  phase_ = Phase::draining;
  const std::uint8_t payload[2] = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  std::weak_ptr<ERConnection> weak = weak_from_this();
  write(frame(8, payload), [weak] {
    if (auto self = weak.lock()) self->terminateWith(true);
  });
  pos_ = buf_.size();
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
  write(frame(8, payload));
  if (phase_ == Phase::closed) return;
  armCloseTimer();
  auto server = server_.lock();
  if (openFired_) {
    openFired_ = false;
    if (server) guarded(*server, [&] { server->core().wsClose(shared_from_this()); });
  }
}

void ERConnection::armCloseTimer() {
  auto server = server_.lock();
  const auto grace = server ? server->tuning().closeGrace : std::chrono::nanoseconds(std::chrono::seconds(3));
  net_->closeTimer.expires_after(grace);
  net_->closeTimerArmed = true;
  std::weak_ptr<ERConnection> weak = weak_from_this();
  net_->closeTimer.async_wait([weak](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->terminateWith(false);
  });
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

void ERConnection::write(ERBytes bytes, std::function<void()> then) {
  write(std::make_shared<const ERBytes>(std::move(bytes)), std::move(then));
}

void ERConnection::addQueued(std::int64_t delta) {
  outstanding_ += delta;
  if (auto server = server_.lock()) server->noteQueued(delta);
}

void ERConnection::overLimit(std::int64_t queued) {
  if (auto server = server_.lock())
    server->log("closing a socket that stopped reading (" + std::to_string(queued) + " bytes queued)");
  if (phase_ != Phase::ws) {
    terminateWith(false);
    return;
  }
  // What waits is freed; only a frame already partly written stays, so the close frame after it
  // is still read as one.
  net_->pong.reset();
  ERSendQueue<Net::Out> kept;
  if (!net_->queue.empty() && net_->sentOfFront > 0) {
    kept.push_back(std::move(net_->queue.front()));
    net_->queue.pop_front();
  }
  for (const auto& out : net_->queue)
    if (out.bytes) addQueued(-(static_cast<std::int64_t>(out.bytes->size()) + itemOverhead));
  net_->queue = std::move(kept);
  net_->pongsQueued = 0;
  phase_ = Phase::closing;
  const std::uint8_t payload[2] = {0x03, 0xF0};  // 1008, policy violation
  auto close = std::make_shared<const ERBytes>(frame(8, payload));
  addQueued(static_cast<std::int64_t>(close->size()) + itemOverhead);
  net_->queue.push_back(Net::Out{std::move(close), {}, false});
  scheduleFlush();
  armCloseTimer();
  if (openFired_) {
    openFired_ = false;
    if (auto server = server_.lock()) guarded(*server, [&] { server->core().wsClose(shared_from_this()); });
  }
}

void ERConnection::write(ERFrameRef bytes, std::function<void()> then) {
  if (phase_ == Phase::closed) return;
  const std::int64_t cost = static_cast<std::int64_t>(bytes->size()) + itemOverhead;
  if (outstanding_ + cost > backlogLimit) {
    overLimit(outstanding_ + cost);
    return;
  }
  addQueued(cost);
  net_->queue.push_back(Net::Out{std::move(bytes), std::move(then), false});
  scheduleFlush();
}

void ERConnection::scheduleFlush() {
  // Flushed once the current pass is over, so that what one pass queues for this socket (a
  // burst of broadcasts, say) leaves in one write.
  if (!net_->flushPosted && !net_->writing) {
    net_->flushPosted = true;
    boost::asio::post(net_->socket.get_executor(), [self = shared_from_this()] {
      self->net_->flushPosted = false;
      if (self->phase_ != Phase::closed) self->flush();
    });
  }
}

void ERConnection::flush() {
  flushQueue();
  if (readPaused_ && phase_ != Phase::closed) resumeReading();
}

void ERConnection::flushQueue() {
  // Buffers of one gathered write, one list per thread.
  static thread_local std::vector<boost::asio::const_buffer> gather;
  // The pong of the latest ping joins the queue once the socket takes bytes again.
  if (net_->pong && !net_->writing && phase_ == Phase::ws) {
    ERFrameRef pong = std::move(net_->pong);
    net_->pong.reset();
    const std::int64_t cost = static_cast<std::int64_t>(pong->size()) + itemOverhead;
    if (outstanding_ + cost > backlogLimit) {
      overLimit(outstanding_ + cost);
      return;
    }
    addQueued(cost);
    net_->queue.push_back(Net::Out{std::move(pong), {}, false});
  }
  while (!net_->writing && !net_->queue.empty()) {
    if (net_->queue.front().final) {
      Net::Out out = std::move(net_->queue.front());
      net_->queue.pop_front();
      boost::system::error_code ec;
      net_->socket.shutdown(Tcp::socket::shutdown_send, ec);
      if (out.then) out.then();
      return;
    }
    // Most writes fit the socket's buffer at once: try that first, everything queued in one
    // call, without an asynchronous operation. A write error is not looked at here; the
    // receiving side ends the connection.
    gather.clear();
    std::size_t offered = 0;
    for (auto it = net_->queue.begin(); it != net_->queue.end() && !it->final && gather.size() < 64; ++it) {
      const std::size_t skip = gather.empty() ? net_->sentOfFront : 0;
      gather.emplace_back(it->bytes->data() + skip, it->bytes->size() - skip);
      offered += it->bytes->size() - skip;
    }
    boost::system::error_code ec;
    std::size_t n = net_->socket.write_some(gather, ec);
    const bool blocked = ec == boost::asio::error::would_block || ec == boost::asio::error::try_again;
    if (ec && !blocked) n = offered;
    std::vector<std::function<void()>> done;
    while (n > 0) {
      Net::Out& front = net_->queue.front();
      const std::size_t rest = front.bytes->size() - net_->sentOfFront;
      if (n < rest) {
        net_->sentOfFront += n;
        break;
      }
      n -= rest;
      addQueued(-(static_cast<std::int64_t>(front.bytes->size()) + itemOverhead));
      if (front.then) done.push_back(std::move(front.then));
      if (front.pong) --net_->pongsQueued;
      net_->queue.pop_front();
      net_->sentOfFront = 0;
    }
    for (auto& then : done) then();
    if (phase_ == Phase::closed) return;
    if (blocked || (!net_->queue.empty() && !net_->queue.front().final && net_->sentOfFront > 0)) break;
  }
  if (net_->writing || net_->queue.empty() || net_->queue.front().final) return;
  // The socket is full: everything queued up to the next final marker goes out in one gathered
  // asynchronous write.
  auto batch = std::make_shared<std::vector<Net::Out>>();
  std::vector<boost::asio::const_buffer> buffers;
  std::int64_t total = 0;
  // A bounded batch: what has not gone into it can still be freed if the socket is cut off.
  std::size_t batchBytes = 0;
  while (!net_->queue.empty() && !net_->queue.front().final && batch->size() < 256 &&
         (batch->empty() || batchBytes < kBatchBytes)) {
    batchBytes += net_->queue.front().bytes->size();
    batch->push_back(std::move(net_->queue.front()));
    if (batch->back().pong) --net_->pongsQueued;
    net_->queue.pop_front();
    const ERBytes& bytes = *batch->back().bytes;
    total += static_cast<std::int64_t>(bytes.size()) + itemOverhead;
    const std::size_t skip = batch->size() == 1 ? net_->sentOfFront : 0;
    buffers.emplace_back(boost::asio::buffer(bytes.data() + skip, bytes.size() - skip));
  }
  net_->sentOfFront = 0;
  net_->writing = true;
  // The composed write refers to the socket until it completes, so it holds the connection.
  boost::asio::async_write(net_->socket, buffers,
                           [self = shared_from_this(), batch, total](const boost::system::error_code&, std::size_t) {
                             self->addQueued(-total);
                             self->net_->writing = false;
                             for (auto& out : *batch)
                               if (out.then) out.then();
                             if (self->phase_ != Phase::closed) self->flush();
                           });
}

void ERConnection::terminate() { terminateWith(true); }

void ERConnection::terminateWith(bool graceful) {
  if (phase_ == Phase::closed) return;
  phase_ = Phase::closed;
  auto self = shared_from_this();
  if (net_->closeTimerArmed) {
    net_->closeTimer.cancel();
    net_->closeTimerArmed = false;
  }
  buf_.clear();
  pos_ = 0;
  fragBuf_.clear();
  fragOpcode_.reset();
  for (const auto& out : net_->queue)
    if (out.bytes) addQueued(-(static_cast<std::int64_t>(out.bytes->size()) + itemOverhead));
  net_->queue.clear();
  net_->pongsQueued = 0;
  net_->pong.reset();
  net_->sentOfFront = 0;

  auto server = server_.lock();
  boost::system::error_code ec;
  if (graceful && !peerEnded_ && server && !server->stopped_ && net_->socket.is_open()) {
    auto l = std::make_shared<ERLingering>(std::move(net_->socket));
    l->socket.shutdown(Tcp::socket::shutdown_send, ec);
    auto& set = server->net_->lingering;
    set.insert(l);
    std::weak_ptr<ERServer> weakServer = server;
    auto finish = [weakServer, l] {
      boost::system::error_code ignored;
      l->timer.cancel();
      l->socket.close(ignored);
      if (auto s = weakServer.lock()) s->net_->lingering.erase(l);
    };
    l->timer.expires_after(kLingerFor);
    l->timer.async_wait([finish](const boost::system::error_code& e) {
      if (!e) finish();
    });
    struct Drain {
      std::shared_ptr<ERLingering> l;
      std::function<void()> finish;
      void operator()(const boost::system::error_code& e, std::size_t) const {
        if (e) {
          if (e != boost::asio::error::operation_aborted) finish();
          return;
        }
        l->socket.async_read_some(boost::asio::buffer(l->scratch), *this);
      }
    };
    l->socket.async_read_some(boost::asio::buffer(l->scratch), Drain{l, finish});
  } else {
    net_->socket.close(ec);
  }

  const bool wasOpen = openFired_;
  openFired_ = false;
  if (server) {
    server->remove(id_);
    if (wasOpen) guarded(*server, [&] { server->core().wsClose(self); });
  }
}

}  // namespace qv::relay
