// The socket side of a connection and the I/O threads that run them.

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <cerrno>
#include <string>

#include "Shared/Relay/ERFrame.h"
#include "Shared/Relay/ERHttpReader.h"
#include "Shared/Relay/ERNet.h"
#include "Shared/Relay/ERUtf8.h"

namespace qv::relay {

namespace {

constexpr auto kLingerFor = std::chrono::seconds(2);
constexpr std::size_t kBatchBytes = 1 << 20;
constexpr std::uint64_t kSecond = 1'000'000'000ULL;
// What a message handed to the engine costs beyond its bytes.
constexpr std::int64_t kMessageOverhead = 256;
// A thread's queues grow by this much between comparisons of all queues with the budget.
constexpr std::int64_t kBudgetCheckEvery = 65536;

// Codes a peer may send: the defined ones (1004 to 1006 and 1015 are reserved for reports, never
// sent), and those of registered and private use.
bool closeCodeAllowed(unsigned code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

ERFrameRef shared(ERBytes bytes) { return std::make_shared<const ERBytes>(std::move(bytes)); }

}  // namespace

// ---- one socket ------------------------------------------------------------------------------

ERLink::ERLink(Tcp::socket socket, std::int64_t id, ERIoThread& io, std::uint64_t nowNs)
    : socket_(std::move(socket)), closeTimer_(socket_.get_executor()), id_(id), io_(io), lastRx_(nowNs) {
  waiting.store(nowNs, std::memory_order_relaxed);
}

void ERLink::start() { receive(); }

void ERLink::receive() {
  std::weak_ptr<ERLink> weak = weak_from_this();
  socket_.async_wait(Tcp::socket::wait_read, [weak](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (!self || self->phase_ == Phase::closed) return;
    if (ec) {
      self->onReceive(0, false, true);
      return;
    }
    auto& scratch = self->io_.scratch();
    boost::system::error_code rec;
    const std::size_t n =
        self->socket_.read_some(boost::asio::buffer(scratch.data(), ERConnection::receiveLimit), rec);
    if (rec == boost::asio::error::would_block || rec == boost::asio::error::try_again) {
      self->receive();
      return;
    }
    if (n > 0) self->buf_.insert(self->buf_.end(), scratch.data(), scratch.data() + n);
    self->onReceive(n, rec == boost::asio::error::eof, rec && rec != boost::asio::error::eof);
  });
}

void ERLink::onReceive(std::size_t n, bool complete, bool error) {
  auto keep = shared_from_this();
  if (phase_ == Phase::closed) return;
  if (n > 0) {
    lastRx_ = io_.server().nowNs();
    pinged_ = false;
    if (phase_ == Phase::http && headSince_ == 0) headSince_ = lastRx_;
    process();
  }
  if (phase_ == Phase::closed) return;
  if (paused()) {
    // Reading goes on once what holds it back is over.
    stalled_ = true;
    if (error) terminateWith(false);
    else if (complete) endPending_ = true;
    return;
  }
  afterInput(complete, error);
}

void ERLink::afterInput(bool complete, bool error) {
  if (complete) {
    // The peer ended its side. What was already answered still goes out before we close.
    peerEnded_ = true;
    if (writing_ || !queue_.empty()) {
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
  // While the sockets' threads are behind the engine, WebSocket input waits: every sender
  // alike, so the backlog stays bounded and the writes of many passes merge.
  if (phase_ == Phase::ws && io_.server().inputHeld_.load(std::memory_order_relaxed)) {
    io_.hold(shared_from_this());
    return;
  }
  receive();
}

void ERLink::process() {
  processing_ = true;
  for (;;) {
    bool goOn = false;
    switch (phase_) {
      case Phase::http:
        if (awaiting_) break;
        // A client that sends requests without reading the answers waits for them to leave.
        if (queued_ > ERConnection::httpPipelineLimit) {
          readPaused_ = true;
          break;
        }
        goOn = parseRequest();
        break;
      case Phase::ws:
      case Phase::closing:
        if (inputDone_) {
          pos_ = buf_.size();
          break;
        }
        if (engineWait_) break;
        goOn = parseFrame();
        break;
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
  noteWaiting();
  processing_ = false;
}

void ERLink::resumeReading() {
  if (!stalled_ || processing_ || phase_ == Phase::closed) return;
  if (readPaused_ && queued_ <= ERConnection::httpPipelineLimit / 2) readPaused_ = false;
  if (paused()) return;
  auto keep = shared_from_this();
  process();
  if (phase_ == Phase::closed || paused()) return;
  stalled_ = false;
  const bool ended = endPending_;
  endPending_ = false;
  afterInput(ended, false);
}

bool ERLink::headIncomplete() const {
  if (phase_ != Phase::http) return false;
  static constexpr std::string_view end = "\r\n\r\n";
  const std::string_view waiting(reinterpret_cast<const char*>(buf_.data()) + pos_, buf_.size() - pos_);
  return waiting.find(end) == std::string_view::npos;
}

void ERLink::noteWaiting() {
  const bool waits = phase_ == Phase::http && !awaiting_ && headIncomplete();
  waiting.store(waits ? (headSince_ ? headSince_ : lastRx_) : 0, std::memory_order_relaxed);
}

bool ERLink::parseRequest() {
  ERHttpParse r = ERHttpReader::parse(buf_.data() + pos_, buf_.size() - pos_);
  switch (r.kind) {
    case ERHttpParse::Kind::wait: return false;
    case ERHttpParse::Kind::skipped: pos_ += r.consumed; return true;
    case ERHttpParse::Kind::failure: failRequest(r.status); return false;
    case ERHttpParse::Kind::request:
      pos_ += r.consumed;
      // The room engine answers; the next request is read once the answer is back.
      awaiting_ = true;
      io_.server().toEngine([id = id_, request = std::move(r.request)](ERServer& server) mutable {
        server.onRequest(id, std::move(request));
      });
      return false;
  }
  return false;
}

void ERLink::failRequest(int status) {
  const ERResponse response = ERResponse::text(status, ERResponse::reason(status));
  reply(shared(response.serialized(false, true)), true);
  pos_ = buf_.size();
}

void ERLink::reply(const ERFrameRef& bytes, bool closing) {
  write(bytes);
  if (closing && phase_ != Phase::closed) {
    phase_ = Phase::draining;
    finishThenTerminate();
  }
}

void ERLink::answer(const ERFrameRef& bytes, bool closing) {
  if (phase_ == Phase::closed || !awaiting_) return;
  awaiting_ = false;
  answeredAt_ = io_.server().nowNs();
  reply(bytes, closing);
  if (phase_ == Phase::closed) return;
  noteWaiting();
  resumeReading();
}

void ERLink::upgraded(const ERFrameRef& head, bool companion) {
  if (phase_ == Phase::closed || !awaiting_) return;
  awaiting_ = false;
  answeredAt_ = io_.server().nowNs();
  write(head);
  if (phase_ == Phase::closed) return;
  phase_ = Phase::ws;
  companion_ = companion;
  noteWaiting();
  // Bytes that came right behind the upgrade request are frames.
  resumeReading();
}

void ERLink::finishThenTerminate() {
  if (finalQueued_ || phase_ == Phase::closed) return;
  finalQueued_ = true;
  std::weak_ptr<ERLink> weak = weak_from_this();
  Out out;
  out.final = true;
  out.then = [weak] {
    if (auto self = weak.lock()) self->terminateWith(true);
  };
  queue_.push_back(std::move(out));
  flush();
}

bool ERLink::parseFrame() {
  ERFrameParse r = ERFrame::parse(buf_.data() + pos_, buf_.size() - pos_, fragBuf_.size());
  if (r.kind == ERFrameParse::Kind::wait) return false;
  if (r.kind == ERFrameParse::Kind::error) {
    protocolError(r.closeCode);
    return false;
  }
  pos_ += r.consumed;
  std::weak_ptr<ERLink> weak = weak_from_this();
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
      if (!afterEngine_.empty() || caughtUpTo_ < sent_) {
        // The answers to the messages before the close go first.
        inputDone_ = true;
        pos_ = buf_.size();
        whenEngineCaughtUp([weak, echo = std::move(echo)]() mutable {
          if (auto self = weak.lock()) self->peerClose(std::move(echo));
        });
        return false;
      }
      peerClose(std::move(echo));
      return false;
    }
    case 9:
      if (phase_ == Phase::ws) {
        // Only the latest ping is answered, after the answers to the messages before it.
        pingPayload_ = std::move(r.payload);
        if (!pingWaiting_) {
          pingWaiting_ = true;
          std::weak_ptr<ERLink> self = weak_from_this();
          whenEngineCaughtUp([self] {
            if (auto l = self.lock()) l->sendPong();
          });
        } else if (!afterEngine_.empty()) {
          afterEngine_.back().first = sent_;  // the waiting pong; nothing is read behind a close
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

void ERLink::deliver(std::uint8_t opcode, ERBytes message) {
  if (phase_ != Phase::ws) return;
  bool binary = false;
  if (companion_) {
    if (opcode != 2) return;
    binary = true;
  } else if (opcode == 1) {
    const std::string_view raw(reinterpret_cast<const char*>(message.data()), message.size());
    if (!utf8::isValid(raw)) {
      protocolError(1007);
      return;
    }
  } else {
    // Binary messages reach the engine as text, with invalid sequences replaced.
    const std::string text =
        utf8::repaired(std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
    message.assign(text.begin(), text.end());
  }
  const std::int64_t cost = static_cast<std::int64_t>(message.size()) + kMessageOverhead;
  const std::int64_t pending = enginePending_.fetch_add(cost) + cost;
  ++sent_;
  io_.server().toEngine([id = id_, binary, message = std::move(message)](ERServer& server) mutable {
    server.onMessage(id, binary, std::move(message));
  });
  if (pending <= ERConnection::engineBacklogLimit) return;
  // The engine is behind with this socket: it is not read until the engine has caught up,
  // so one sender cannot crowd out the others.
  wantsResume_.store(true);
  if (enginePending_.load() > ERConnection::engineBacklogLimit / 2 || !wantsResume_.exchange(false))
    engineWait_ = true;
}

void ERLink::whenEngineCaughtUp(std::function<void()> action) {
  if (afterEngine_.empty() && caughtUpTo_ >= sent_) {
    action();
    return;
  }
  afterEngine_.emplace_back(sent_, std::move(action));
  if (!askedEngine_) askEngine();
}

void ERLink::askEngine() {
  askedEngine_ = true;
  io_.server().toEngine([id = id_, upTo = sent_](ERServer& server) { server.onCatchUp(id, upTo); });
}

void ERLink::engineCaughtUp(std::uint64_t upTo) {
  askedEngine_ = false;
  caughtUpTo_ = std::max(caughtUpTo_, upTo);
  while (!afterEngine_.empty() && afterEngine_.front().first <= caughtUpTo_) {
    auto action = std::move(afterEngine_.front().second);
    afterEngine_.erase(afterEngine_.begin());
    action();
    if (phase_ == Phase::closed) return;
  }
  if (!afterEngine_.empty()) askEngine();
}

void ERLink::sendPong() {
  if (!pingWaiting_ || phase_ != Phase::ws) return;
  pingWaiting_ = false;
  // In order while the socket keeps up; behind a blocked socket only the latest waits.
  auto pong = shared(ERConnection::frame(10, pingPayload_));
  ERBytes().swap(pingPayload_);
  if (!writing_ && pongsQueued_ == 0) {
    write(std::move(pong));
    if (!queue_.empty() && phase_ == Phase::ws) {
      queue_.back().pong = true;
      ++pongsQueued_;
    }
  } else {
    pong_ = std::move(pong);
    scheduleFlush();
  }
}

void ERLink::peerClose(ERBytes echo) {
  if (phase_ == Phase::closing) {
    terminateWith(true);
    return;
  }
  if (phase_ != Phase::ws) return;
  phase_ = Phase::closing;
  std::weak_ptr<ERLink> weak = weak_from_this();
  write(ERConnection::frame(8, echo), [weak] {
    if (auto self = weak.lock()) self->terminateWith(true);
  });
}

void ERLink::engineHandled(std::int64_t bytes) {
  const std::int64_t cost = bytes + kMessageOverhead;
  const std::int64_t left = enginePending_.fetch_sub(cost) - cost;
  if (left > ERConnection::engineBacklogLimit / 2 || !wantsResume_.load() || !wantsResume_.exchange(false)) return;
  boost::asio::post(io_.context(), [self = shared_from_this()] { self->resumeFromEngine(); });
}

void ERLink::resumeFromEngine() {
  engineWait_ = false;
  resumeReading();
}

void ERLink::protocolError(std::uint16_t code) {
  if (phase_ != Phase::ws) {
    terminateWith(true);
    return;
  }
  if (!inputDone_ && (!afterEngine_.empty() || caughtUpTo_ < sent_)) {
    // The answers to the messages before the fault go first.
    inputDone_ = true;
    pos_ = buf_.size();
    std::weak_ptr<ERLink> weak = weak_from_this();
    whenEngineCaughtUp([weak, code] {
      if (auto self = weak.lock()) self->protocolError(code);
    });
    return;
  }
  phase_ = Phase::draining;
  const std::uint8_t payload[2] = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  std::weak_ptr<ERLink> weak = weak_from_this();
  write(ERConnection::frame(8, payload), [weak] {
    if (auto self = weak.lock()) self->terminateWith(true);
  });
  pos_ = buf_.size();
}

void ERLink::enqueueFrame(const ERFrameRef& frame) {
  // Frames meet only an open socket: none follows a close frame.
  if (phase_ == Phase::ws) write(frame);
}

void ERLink::serverClose(const ERFrameRef& closeFrame) {
  if (phase_ != Phase::ws) return;
  phase_ = Phase::closing;
  write(closeFrame);
  if (phase_ == Phase::closed) return;
  armCloseTimer();
}

void ERLink::cut() {
  if (phase_ == Phase::closed || phase_ == Phase::closing) return;
  overLimit(queued_);
}

void ERLink::armCloseTimer() {
  closeTimer_.expires_after(io_.server().tuning().closeGrace);
  closeTimerArmed_ = true;
  std::weak_ptr<ERLink> weak = weak_from_this();
  closeTimer_.async_wait([weak](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->terminateWith(false);
  });
}

void ERLink::write(ERBytes bytes, std::function<void()> then) { write(shared(std::move(bytes)), std::move(then)); }

void ERLink::addQueued(std::int64_t delta) {
  queued_ += delta;
  outstanding.store(queued_, std::memory_order_relaxed);
  io_.noteQueued(delta);
}

void ERLink::overLimit(std::int64_t queued) {
  if (!limitHit_) {
    limitHit_ = true;
    io_.server().log("closing a socket that stopped reading (" + std::to_string(queued) + " bytes queued)");
  }
  if (phase_ != Phase::ws) {
    terminateWith(false);
    return;
  }
  // What waits is freed; only a frame already partly written stays, so the close frame after it
  // is still read as one.
  pong_.reset();
  ERSendQueue<Out> kept;
  if (!queue_.empty() && sentOfFront_ > 0) {
    kept.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  for (const auto& out : queue_)
    if (out.bytes) addQueued(-(static_cast<std::int64_t>(out.bytes->size()) + ERConnection::itemOverhead));
  queue_ = std::move(kept);
  pongsQueued_ = 0;
  phase_ = Phase::closing;
  const std::uint8_t payload[2] = {0x03, 0xF0};  // 1008, policy violation
  auto close = shared(ERConnection::frame(8, payload));
  addQueued(static_cast<std::int64_t>(close->size()) + ERConnection::itemOverhead);
  queue_.push_back(Out{std::move(close), {}, false});
  scheduleFlush();
  armCloseTimer();
  // The engine hears of the close now that the queue is freed.
  if (!io_.stopping()) io_.server().toEngine([id = id_](ERServer& server) { server.onGone(id); });
}

void ERLink::write(ERFrameRef bytes, std::function<void()> then) {
  if (phase_ == Phase::closed) return;
  const std::int64_t cost = static_cast<std::int64_t>(bytes->size()) + ERConnection::itemOverhead;
  if (queued_ + cost > ERConnection::backlogLimit) {
    overLimit(queued_ + cost);
    return;
  }
  addQueued(cost);
  queue_.push_back(Out{std::move(bytes), std::move(then), false});
  scheduleFlush();
}

void ERLink::scheduleFlush() {
  // Flushed once the work at hand is over, so that what several passes queue for this socket
  // (a burst of broadcasts, say) leaves in one write.
  if (!dirty_ && !writing_) {
    dirty_ = true;
    io_.markDirty(shared_from_this());
  }
}

void ERLink::flush(long sent) {
  flushQueue(sent);
  if (readPaused_ && phase_ != Phase::closed) resumeReading();
}

bool ERLink::joinPong() {
  // The pong of the latest ping joins the queue once the socket takes bytes again.
  if (pong_ && !writing_ && phase_ == Phase::ws) {
    ERFrameRef pong = std::move(pong_);
    pong_.reset();
    const std::int64_t cost = static_cast<std::int64_t>(pong->size()) + ERConnection::itemOverhead;
    if (queued_ + cost > ERConnection::backlogLimit) {
      overLimit(queued_ + cost);
      return false;
    }
    addQueued(cost);
    queue_.push_back(Out{std::move(pong), {}, false});
  }
  return true;
}

std::size_t ERLink::gatherQueue(std::vector<boost::asio::const_buffer>& gather) const {
  gather.clear();
  std::size_t offered = 0;
  for (auto it = queue_.begin(); it != queue_.end() && !it->final && gather.size() < 64; ++it) {
    const std::size_t skip = gather.empty() ? sentOfFront_ : 0;
    gather.emplace_back(it->bytes->data() + skip, it->bytes->size() - skip);
    offered += it->bytes->size() - skip;
  }
  return offered;
}

bool ERLink::prepareBatched(ERSendBatch& batch) {
  static thread_local std::vector<boost::asio::const_buffer> gather;
  if (phase_ == Phase::closed || writing_ || !joinPong()) return false;
  if (queue_.empty() || queue_.front().final) return false;
  gatherQueue(gather);
  batch.add(socket_.native_handle(), gather);
  return true;
}

void ERLink::flushQueue(long sent) {
  // Buffers of one gathered write, one list per thread.
  static thread_local std::vector<boost::asio::const_buffer> gather;
  if (sent == ERSendBatch::kUnknown) {
    // Some of the queued bytes may have left, or none: the stream cannot be carried on.
    terminateWith(false);
    return;
  }
  if (!joinPong()) return;
  while (!writing_ && !queue_.empty()) {
    if (queue_.front().final) {
      Out out = std::move(queue_.front());
      queue_.pop_front();
      boost::system::error_code ec;
      socket_.shutdown(Tcp::socket::shutdown_send, ec);
      if (out.then) out.then();
      return;
    }
    // Most writes fit the socket's buffer at once: try that first, everything queued in one
    // call, without an asynchronous operation. A write error is not looked at here; the
    // receiving side ends the connection.
    std::size_t n = 0;
    bool blocked = false;
    if (sent != ERSendBatch::kNotSent) {
      // Written in the batch, with exactly the buffers gathered here.
      if (sent >= 0) n = static_cast<std::size_t>(sent);
      else if (sent == -EAGAIN || sent == -EWOULDBLOCK) blocked = true;
      else n = gatherQueue(gather);
    } else {
      const std::size_t offered = gatherQueue(gather);
      boost::system::error_code ec;
      n = socket_.write_some(gather, ec);
      blocked = ec == boost::asio::error::would_block || ec == boost::asio::error::try_again;
      if (ec && !blocked) n = offered;
    }
    sent = ERSendBatch::kNotSent;
    std::vector<std::function<void()>> done;
    while (n > 0) {
      Out& front = queue_.front();
      const std::size_t rest = front.bytes->size() - sentOfFront_;
      if (n < rest) {
        sentOfFront_ += n;
        break;
      }
      n -= rest;
      addQueued(-(static_cast<std::int64_t>(front.bytes->size()) + ERConnection::itemOverhead));
      if (front.then) done.push_back(std::move(front.then));
      if (front.pong) --pongsQueued_;
      queue_.pop_front();
      sentOfFront_ = 0;
    }
    for (auto& then : done) then();
    if (phase_ == Phase::closed) return;
    if (blocked || (!queue_.empty() && !queue_.front().final && sentOfFront_ > 0)) break;
  }
  if (writing_ || queue_.empty() || queue_.front().final) return;
  // The socket is full: everything queued up to the next final marker goes out in one gathered
  // asynchronous write.
  auto batch = std::make_shared<std::vector<Out>>();
  std::vector<boost::asio::const_buffer> buffers;
  std::int64_t total = 0;
  // A bounded batch: what has not gone into it can still be freed if the socket is cut off.
  std::size_t batchBytes = 0;
  while (!queue_.empty() && !queue_.front().final && batch->size() < 256 &&
         (batch->empty() || batchBytes < kBatchBytes)) {
    batchBytes += queue_.front().bytes->size();
    batch->push_back(std::move(queue_.front()));
    if (batch->back().pong) --pongsQueued_;
    queue_.pop_front();
    const ERBytes& bytes = *batch->back().bytes;
    total += static_cast<std::int64_t>(bytes.size()) + ERConnection::itemOverhead;
    const std::size_t skip = batch->size() == 1 ? sentOfFront_ : 0;
    buffers.emplace_back(boost::asio::buffer(bytes.data() + skip, bytes.size() - skip));
  }
  sentOfFront_ = 0;
  writing_ = true;
  // The composed write refers to the socket until it completes, so it holds the link.
  boost::asio::async_write(socket_, buffers,
                           [self = shared_from_this(), batch, total](const boost::system::error_code&, std::size_t) {
                             self->addQueued(-total);
                             self->writing_ = false;
                             for (auto& out : *batch)
                               if (out.then) out.then();
                             if (self->phase_ != Phase::closed) self->flush();
                           });
}

void ERLink::idleCheck(std::uint64_t now) {
  // The engine answers on another thread: the time a request waits there is ours, not the
  // peer's silence, which starts again once the answer goes out.
  const std::uint64_t silent = now - std::max(lastRx_, answeredAt_);
  const auto& tuning = io_.server().tuning();
  switch (phase_) {
    case Phase::http:
      if (awaiting_) break;
      // Bytes that keep coming do not extend a head's time.
      if (silent >= 10 * kSecond ||
          (headSince_ && now - headSince_ >= static_cast<std::uint64_t>(tuning.headDeadline.count()) &&
           headIncomplete()))
        terminateWith(false);
      break;
    case Phase::closing:
    case Phase::draining:
      if (silent >= 10 * kSecond) terminateWith(false);
      break;
    case Phase::ws:
      if (silent >= 120 * kSecond) {
        terminateWith(false);
      } else if (silent >= 60 * kSecond && !pinged_) {
        pinged_ = true;
        write(ERConnection::frame(9, {}));
      }
      break;
    case Phase::closed: break;
  }
}

void ERLink::closeSocket() {
  if (!socket_.is_open()) return;
  boost::system::error_code ec;
  socket_.close(ec);
  --io_.server().openSockets_;
}

void ERLink::terminateWith(bool graceful) {
  if (phase_ == Phase::closed) return;
  phase_ = Phase::closed;
  auto self = shared_from_this();
  if (closeTimerArmed_) {
    closeTimer_.cancel();
    closeTimerArmed_ = false;
  }
  buf_.clear();
  pos_ = 0;
  fragBuf_.clear();
  fragOpcode_.reset();
  for (const auto& out : queue_)
    if (out.bytes) addQueued(-(static_cast<std::int64_t>(out.bytes->size()) + ERConnection::itemOverhead));
  queue_.clear();
  pongsQueued_ = 0;
  pong_.reset();
  sentOfFront_ = 0;
  waiting.store(0, std::memory_order_relaxed);

  ERServer& server = io_.server();
  if (graceful && !peerEnded_ && !server.stopped_ && !io_.stopping() && socket_.is_open()) {
    io_.linger(std::move(socket_));
  } else {
    closeSocket();
  }
  io_.remove(id_);
  if (!io_.stopping()) server.toEngine([id = id_](ERServer& s) { s.onClosed(id); });
}

// ---- one I/O thread --------------------------------------------------------------------------

ERIoThread::ERIoThread(ERServer& server, std::size_t index, ERQueue* shared)
    : server_(server),
      index_(index),
      own_(shared ? nullptr : std::make_unique<ERQueue>("quorvella.io" + std::to_string(index + 1))),
      queue_(shared ? *shared : *own_),
      idleTimer_(context()) {
  boost::asio::post(context(), [this] { armIdle(); });
}

void ERIoThread::adopt(std::shared_ptr<ERLink> link) {
  boost::asio::post(context(), [this, link = std::move(link)] {
    links_.emplace(link->id(), link);
    link->start();
  });
}

void ERIoThread::deliver(std::vector<EROutOp> ops) {
  boost::asio::post(context(), [this, ops = std::move(ops)]() mutable { run(ops); });
}

void ERIoThread::run(std::vector<EROutOp>& ops) {
  ++received_;
  // On the relay's own queue, work handed over before the stop still runs after it, when the
  // links its pointers name are gone.
  if (stopping_) return;
  for (auto& op : ops) {
    switch (op.kind) {
      case EROutOp::Kind::frames:
        for (ERLink* link : op.links) link->enqueueFrame(op.bytes);
        break;
      case EROutOp::Kind::answer: op.links.front()->answer(op.bytes, op.flag); break;
      case EROutOp::Kind::upgrade: op.links.front()->upgraded(op.bytes, op.flag); break;
      case EROutOp::Kind::close: op.links.front()->serverClose(op.bytes); break;
      case EROutOp::Kind::cut: op.links.front()->cut(); break;
      case EROutOp::Kind::terminate: op.links.front()->terminateWith(false); break;
      case EROutOp::Kind::release: op.keep.reset(); break;
      case EROutOp::Kind::dropLingering: dropLingering(); break;
      case EROutOp::Kind::caughtUp: op.links.front()->engineCaughtUp(op.count); break;
    }
  }
  if (!flushPosted_) settle();
}

void ERIoThread::settle() {
  settled.store(received_);
  if (server_.inputHeld_.load()) server_.releaseInput();
}

void ERIoThread::resumeHeld() {
  std::vector<std::shared_ptr<ERLink>> held;
  held.swap(held_);
  for (const auto& link : held)
    if (link->phase_ != ERLink::Phase::closed) link->receive();
}

void ERIoThread::markDirty(const std::shared_ptr<ERLink>& link) {
  dirty_.push_back(link);
  if (flushPosted_) return;
  // After the hand-overs already waiting: they join the same writes.
  flushPosted_ = true;
  boost::asio::post(context(), [this] { flushDirty(); });
}

void ERIoThread::flushDirty() {
  flushPosted_ = false;
  std::vector<std::shared_ptr<ERLink>> dirty;
  dirty.swap(dirty_);
  if (!batchTried_ && dirty.size() > 1) {
    batchTried_ = true;
    batch_ = ERSendBatch::open();
  }
  if (batch_ && dirty.size() > 1) {
    // Every socket's first write goes to the kernel in one batch; what is left (a full socket,
    // more than one write's worth) is carried on one socket at a time, as below.
    slots_.assign(dirty.size(), dirty.size());
    for (std::size_t i = 0; i < dirty.size(); ++i) {
      dirty[i]->dirty_ = false;
      if (dirty[i]->prepareBatched(*batch_)) slots_[i] = batch_->size() - 1;
    }
    if (!batch_->run()) {
      // The kernel took the ring away: every socket is written the ordinary way from now on.
      server_.log("relay: io_uring sends failed; writing each socket on its own");
      for (std::size_t i = 0; i < dirty.size(); ++i)
        if (dirty[i]->phase_ != ERLink::Phase::closed)
          dirty[i]->flush(slots_[i] < dirty.size() ? batch_->result(slots_[i]) : ERSendBatch::kNotSent);
      batch_.reset();
    } else {
      for (std::size_t i = 0; i < dirty.size(); ++i)
        if (dirty[i]->phase_ != ERLink::Phase::closed)
          dirty[i]->flush(slots_[i] < dirty.size() ? batch_->result(slots_[i]) : ERSendBatch::kNotSent);
      batch_->clear();
    }
  } else {
    for (const auto& link : dirty) {
      link->dirty_ = false;
      if (link->phase_ != ERLink::Phase::closed) link->flush();
    }
  }
  settle();
}

void ERIoThread::noteQueued(std::int64_t delta) {
  const std::int64_t now = queued_.load(std::memory_order_relaxed) + delta;
  queued_.store(now, std::memory_order_relaxed);
  if (delta < 0) {
    checkedAt_ = std::min(checkedAt_, now);
    return;
  }
  if (now - checkedAt_ < kBudgetCheckEvery || budgetCheckPosted_) return;
  checkedAt_ = now;
  // Once the work at hand is done, so that the engine weighs whole queues, not half a batch.
  budgetCheckPosted_ = true;
  boost::asio::post(context(), [this] {
    budgetCheckPosted_ = false;
    server_.checkBudget();
  });
}

void ERIoThread::armIdle() {
  idleTimer_.expires_after(server_.tuning().idleCheckEvery);
  idleTimer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopping_) return;
    std::vector<std::shared_ptr<ERLink>> snapshot;
    snapshot.reserve(links_.size());
    for (const auto& [id, link] : links_) snapshot.push_back(link);
    const std::uint64_t now = server_.nowNs();
    for (const auto& link : snapshot) link->idleCheck(now);
    armIdle();
  });
}

void ERIoThread::linger(Tcp::socket socket) {
  auto l = std::make_shared<ERLingering>(std::move(socket));
  boost::system::error_code ec;
  l->socket.shutdown(Tcp::socket::shutdown_send, ec);
  lingering_.insert(l);
  ++server_.lingering_;
  auto finish = [this, l] {
    // Whichever of the timer and the read comes first.
    if (lingering_.erase(l) == 0) return;
    boost::system::error_code ignored;
    l->timer.cancel();
    l->socket.close(ignored);
    --server_.lingering_;
    --server_.openSockets_;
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
}

void ERIoThread::dropLingering() {
  for (const auto& l : lingering_) {
    boost::system::error_code ignored;
    l->timer.cancel();
    l->socket.close(ignored);
    --server_.lingering_;
    --server_.openSockets_;
  }
  lingering_.clear();
}

void ERIoThread::shutDown() {
  const auto endAll = [this] {
    stopping_ = true;
    idleTimer_.cancel();
    std::vector<std::shared_ptr<ERLink>> snapshot;
    for (const auto& [id, link] : links_) snapshot.push_back(link);
    for (const auto& link : snapshot) link->terminateWith(false);
    links_.clear();
    dropLingering();
    dirty_.clear();
    held_.clear();
  };
  if (!own_) {
    endAll();  // on the relay queue, which the server stops itself
    return;
  }
  boost::asio::post(context(), [this, endAll] {
    endAll();
    context().stop();
  });
  own_->finish();
}

}  // namespace qv::relay
