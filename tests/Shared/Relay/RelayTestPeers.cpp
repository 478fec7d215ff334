/*
 * Plays both ends of the relay under test. The engine half turns each callback into a line of text
 * in a mutex-guarded Recorder, which the test thread reads, and picks its reaction from the
 * request path or the message text. The client half builds on one receive buffer: fill() appends
 * whatever arrives, and the read methods cut responses or byte runs off its front and leave the
 * rest for the next call. WebSocket frames are parsed through that same buffer, so frames that
 * arrive together with the upgrade response are kept.
 */
#include "RelayTestPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Shared/Relay/ERURL.h"

namespace qv::relay::test {

ERRouteResult ScriptedEngine::route(const ERRequest& request) {
  if (request.pathname == "/ws") {
    // A missing room or uid becomes an empty string; the upgrade goes ahead regardless.
    return ERRouteResult::upgrade(
        ERRole{ERRole::Attendee{ERURL::param(request.query, "room").value_or(""), ERURL::param(request.query, "uid").value_or("")}});
  }
  if (request.pathname == "/companion") return ERRouteResult::upgrade(ERRole{ERRole::Companion{}});
  if (request.pathname == "/hold") {
    // Recorded before blocking, so a test can wait for this event and know that the engine is now
    // held.
    recorder_->add("hold");
    recorder_->waitForRelease();
  }
  const std::string body = "path=" + request.pathname + " query=" + request.query +
                           " body=" + std::string(request.body.begin(), request.body.end());
  ERResponse r = ERResponse::text(200, body);
  // "size=<n>" pads the answer to n bytes.
  if (const auto size = ERURL::param(request.query, "size")) r.body.resize(std::max(r.body.size(), std::stoul(*size)), '.');
  return ERRouteResult::response(std::move(r));
}

void ScriptedEngine::wsOpen(const std::shared_ptr<ERConnection>& conn) {
  recorder_->add("open " + std::to_string(conn->id()));
  open_.push_back(conn);
  conn->sendText("welcome");
}

// The message is recorded before it is interpreted, so commands that close or throw still leave
// their event. Text that matches no command falls through to the echo at the end.
void ScriptedEngine::wsMessage(const std::shared_ptr<ERConnection>& conn, std::string_view text) {
  recorder_->add("msg " + std::to_string(conn->id()) + " " + std::string(text));
  const std::string t(text);
  if (t.rfind("close:", 0) == 0) {
    // For "close:4001:bye" the second colon is at index 10, so the code is the four characters
    // from index 6 and the reason starts at index 11.
    const auto sep = t.find(':', 6);
    conn->close(static_cast<std::uint16_t>(std::stoi(t.substr(6, sep - 6))), t.substr(sep + 1));
    return;
  }
  if (t.rfind("flood:", 0) == 0) {
    const int n = std::stoi(t.substr(6));
    const std::string big(1 << 20, 'f');
    // The phase is checked before each message, so the flood stops early once the connection
    // leaves the ws phase.
    for (int i = 0; i < n && conn->phase() == ERConnection::Phase::ws; ++i) conn->sendText(big);
    return;
  }
  if (t == "bye") {
    conn->close(1000, "");
    conn->close(1001, "again");     // a second close sends nothing
    conn->sendText("after close");  // nor does a send while closing
    return;
  }
  if (t.rfind("rooms:", 0) == 0) {
    onRoomCount(std::stoll(t.substr(6)));
    log("rooms now " + t.substr(6));
    conn->sendText("ok");
    return;
  }
  if (t.rfind("all:", 0) == 0) {
    // One frame shared by every open socket, as a broadcast of the room engine.
    const auto frame = std::make_shared<const ERBytes>(ERConnection::frame(
        1, std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size())));
    // Iterating over a copy keeps the loop valid even if a write leads to wsClose, which erases
    // from open_.
    const auto sockets = open_;
    for (const auto& c : sockets)
      if (c->phase() == ERConnection::Phase::ws) c->write(frame);
    return;
  }
  if (t == "throw") throw std::runtime_error("engine failure");
  if (t == "votes") {
    std::string answer;
    // Fixed timestamps keep the wall clock out of the result: five tries at one instant, then two
    // more 500 later, give a seven-digit string.
    const std::int64_t t0 = 1'700'000'000'000;
    for (int i = 0; i < 5; ++i) answer += conn->takeVoteToken(t0) ? '1' : '0';
    answer += conn->takeVoteToken(t0 + 500) ? '1' : '0';
    answer += conn->takeVoteToken(t0 + 500) ? '1' : '0';
    conn->sendText(answer);
    return;
  }
  conn->sendText(t);
}

void ScriptedEngine::companionMessage(const std::shared_ptr<ERConnection>& conn, std::span<const std::uint8_t> bytes) {
  recorder_->add("bin " + std::to_string(conn->id()) + " " + std::to_string(bytes.size()));
  conn->sendBinary(bytes);
}

void ScriptedEngine::wsClose(const std::shared_ptr<ERConnection>& conn) {
  recorder_->add("close " + std::to_string(conn->id()));
  std::erase(open_, conn);
}

void ScriptedEngine::sweep() { recorder_->sweep(); }

// Recorder::reset only counts the call; events recorded earlier stay readable.
void ScriptedEngine::reset() {
  recorder_->reset();
  open_.clear();
  onRoomCount(0);
}

ERHandlerFactory ScriptedEngine::factory(std::shared_ptr<Recorder> recorder) {
  // The lambda holds the recorder by shared pointer, so every engine it makes reports to the same
  // one and the record outlives the engine.
  return [recorder](ERQueue&, std::optional<std::string>, std::optional<std::string>) {
    return std::make_unique<ScriptedEngine>(recorder);
  };
}

void Recorder::add(std::string event) {
  std::lock_guard g(lock_);
  record_.events.push_back(std::move(event));
}

void Recorder::sweep() {
  std::lock_guard g(lock_);
  ++record_.sweeps;
}

void Recorder::reset() {
  std::lock_guard g(lock_);
  ++record_.resets;
}

// The copy is made while the lock is held, so the caller can examine it while the engine goes on
// recording.
EngineRecord Recorder::snapshot() {
  std::lock_guard g(lock_);
  return record_;
}

void Recorder::waitForRelease() {
  std::unique_lock g(lock_);
  released_.wait(g, [this] { return open_; });
}

void Recorder::release() {
  {
    std::lock_guard g(lock_);
    // Setting the flag under the lock means a waiter cannot test it, miss the notification and
    // then sleep on.
    open_ = true;
  }
  released_.notify_all();
}

// Matches by prefix, so "open 1" also counts "open 12".
std::size_t Recorder::count(const std::string& prefix) {
  std::lock_guard g(lock_);
  std::size_t n = 0;
  for (const auto& e : record_.events) n += e.rfind(prefix, 0) == 0;
  return n;
}

RawClient::RawClient(std::uint16_t port, int timeoutMs, const char* from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (from) {
    // The port stays zero, so the system picks one. Binding must come before connect, which would
    // otherwise choose the source address itself.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

void RawClient::send(const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a process-ending
    // SIGPIPE. A failure ends the send silently; the caller notices it when reading.
    const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

void RawClient::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

bool RawClient::fill() {
  if (eof_) return false;
  char buf[65536];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    timedOut_ = true;  // nothing within the time-out; the connection may still be open
    return false;
  }
  // Zero is an orderly close and other errors, such as a reset, count as the end too. Unlike a
  // time-out this is final: later calls return at once.
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  pending_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::string RawClient::readAll() {
  while (fill()) {
  }
  return std::exchange(pending_, {});
}

// Returns fewer than n bytes if the connection ends or times out first, so callers must check the
// size.
std::string RawClient::readExactly(std::size_t n) {
  while (pending_.size() < n && fill()) {
  }
  const std::string out = pending_.substr(0, std::min(n, pending_.size()));
  pending_.erase(0, out.size());
  return out;
}

std::string RawClient::readResponse() {
  std::size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return {};
  std::string head = pending_.substr(0, end + 4);
  std::size_t length = 0;
  if (const auto at = head.find("Content-Length: "); at != std::string::npos && head.rfind("HEAD", 0) != 0)
    length = std::stoul(head.substr(at + 16));
  while (pending_.size() < end + 4 + length && fill()) {
  }
  // Only this response is removed; bytes behind it stay buffered. If the body was cut short, the
  // part that came is returned.
  std::string out = pending_.substr(0, end + 4 + length);
  pending_.erase(0, out.size());
  return out;
}

// Drains incoming data until it stops, since the end of the stream shows only after everything
// before it. The drained bytes remain readable.
bool RawClient::closedByPeer() {
  while (fill()) {
  }
  return eof_;
}

// The first byte is used as given, so tests can form any mix of flags and opcode. Lengths are
// big-endian: a masked payload of 300 bytes gets 0xFE, 0x01, 0x2C, then the key, then the payload
// XORed with the key repeating every four bytes.
std::string encodeClientFrame(std::uint8_t first, const std::string& payload, bool mask) {
  std::string f(1, static_cast<char>(first));
  const std::uint64_t n = payload.size();
  const std::uint8_t m = mask ? 0x80 : 0;
  if (n <= 125) {
    f += static_cast<char>(m | n);
  } else if (n <= 65535) {
    f += static_cast<char>(m | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(m | 127);
    for (int s = 56; s >= 0; s -= 8) f += static_cast<char>((n >> s) & 0xFF);
  }
  const char key[4] = {0x37, 0x5a, 0x01, 0x7f};
  if (mask) f.append(key, 4);
  for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(payload[i] ^ (mask ? key[i % 4] : 0));
  return f;
}

WsClient::WsClient(std::uint16_t port, const std::string& path, const char* from) : raw(port, 30000, from) {
  raw.send("GET " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  const std::string head = raw.readResponse();
  if (head.rfind("HTTP/1.1 101 ", 0) != 0) throw std::runtime_error("no upgrade: " + head);
}

// Clearing fin sends a fragment, and clearing mask sends a frame without a key. Opcode 1 with fin
// set gives 0x81.
void WsClient::sendFrame(std::uint8_t opcode, const std::string& payload, bool fin, bool mask) {
  raw.send(encodeClientFrame(static_cast<std::uint8_t>((fin ? 0x80 : 0) | opcode), payload, mask));
}

std::optional<WsFrame> WsClient::readFrame() {
  const std::string h = raw.readExactly(2);
  if (h.size() < 2) return std::nullopt;
  WsFrame f;
  f.fin = (h[0] & 0x80) != 0;
  f.opcode = h[0] & 0x0F;
  std::uint64_t n = static_cast<unsigned char>(h[1]) & 0x7F;
  if (n == 126) {
    const std::string e = raw.readExactly(2);
    // The casts stop bytes of 0x80 and above from being sign-extended into the length.
    n = (static_cast<unsigned char>(e[0]) << 8) | static_cast<unsigned char>(e[1]);
  } else if (n == 127) {
    const std::string e = raw.readExactly(8);
    n = 0;
    for (char c : e) n = (n << 8) | static_cast<unsigned char>(c);
  }
  f.payload = raw.readExactly(static_cast<std::size_t>(n));
  // A payload cut off by a close or time-out yields no frame rather than a partial one.
  if (f.payload.size() != n) return std::nullopt;
  return f;
}

}  // namespace qv::relay::test
