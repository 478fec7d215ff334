// Load generator for the broadcast benchmark: opens N WebSocket clients on a server, lets a few
// of them send timestamped text messages at a fixed rate, and measures what every client
// receives: connections held, messages delivered per second, delivery latency, and the server's
// resident memory per connection.
//
// usage: relay_load --port P --pid PID [--clients N] [--senders S] [--rate R] [--seconds T]
//                   [--threads K] [--size BYTES]
// R is messages per second for each sender; every message is delivered to all N clients.

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoadProbe.h"

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;

namespace {

using qv::bench::LatencyStats;
using qv::bench::nowNs;
using qv::bench::measureWindow;
using qv::bench::waitUntil;
using namespace std::chrono_literals;

// Drives many loopback WebSocket clients from a few Worker threads and times the messages that a
// server fans out to them. Each Client belongs to one Worker and runs connect, handshake and then
// an endless read loop on that Worker's io_context, recording latencies in the Worker's own stats.
// Separate sender threads keep the schedule but only post frames to worker 0, so sockets are
// touched from handlers alone. The atomics here are what the threads share: main waits on upgraded
// and failed, and measuring decides which messages count.
std::atomic<bool> measuring{false};
std::atomic<int> upgraded{0};
std::atomic<int> failed{0};

struct Worker;

// Each pending operation holds a shared_ptr to its client through the captured self, so a client
// lives at least until its last handler has run. The Worker is held by reference and must outlive
// it.
struct Client : std::enable_shared_from_this<Client> {
  Client(asio::io_context& io, Worker& w) : socket(io), worker(w) {}
  Tcp::socket socket;
  Worker& worker;
  qv::bench::ClientFrames in{4096};
  bool open = false;
  void start(const Tcp::endpoint& ep);
  void read();
  void consume();
};

struct Worker {
  // The hint 1 tells Asio that a single thread runs this context, so stats and clients need no
  // lock as long as they are used from its handlers.
  asio::io_context io{1};
  LatencyStats stats;
  std::vector<std::shared_ptr<Client>> clients;
};

// One request text serves all clients. asio::buffer only refers to it, so it has to outlive the
// writes, which a global does.
const std::string kHandshake = qv::bench::upgradeRequest("/ws");

void Client::start(const Tcp::endpoint& ep) {
  auto self = shared_from_this();
  socket.async_connect(ep, [self](const boost::system::error_code& ec) {
    if (ec) {
      ++failed;
      return;
    }
    // Turns off Nagle's algorithm, which could hold back a small message and add to the measured
    // latency.
    self->socket.set_option(Tcp::no_delay(true));
    asio::async_write(self->socket, asio::buffer(kHandshake), [self](const boost::system::error_code& e, std::size_t) {
      if (e) {
        ++failed;
        return;
      }
      self->read();
    });
  });
}

void Client::read() {
  auto self = shared_from_this();
  socket.async_read_some(in.room(1024), [self](const boost::system::error_code& ec, std::size_t n) {
    if (ec) {
      // Only a client that had been counted is taken out again, so upgraded follows the
      // connections open now. No further read is started, which releases the client's self
      // reference.
      if (self->open) --upgraded;
      self->open = false;
      return;
    }
    self->in.received(n);
    self->consume();
    self->read();
  });
}

// Runs after each read. Until the handshake is answered it returns and waits for more bytes; once
// it is, the same call goes on to the frames that may have arrived in the same read.
void Client::consume() {
  if (!open) {
    const auto upgrade = in.upgrade();
    if (upgrade == qv::bench::ClientFrames::Upgrade::waiting) return;
    if (upgrade == qv::bench::ClientFrames::Upgrade::refused) {
      ++failed;
      return;
    }
    open = true;
    ++upgraded;
  }
  // Taken once per read, so all frames in one batch share an arrival time and the cost of parsing
  // them is not added to their latency.
  const std::uint64_t now = nowNs();
  in.frames([&](std::uint8_t opcode, std::string_view text) {
    if (opcode == 1 && measuring.load(std::memory_order_relaxed)) {
      // Payload: "<sender> <seq> <sendNs>" padded with spaces.
      const std::size_t a = text.find(' '), b = text.find(' ', a + 1);
      if (b != std::string_view::npos) {
        // For "0 17 123456 " a is 1 and b is 4, so the number starts at index 5. Twenty characters
        // hold the longest 64-bit value, and strtoull stops at the padding.
        const std::uint64_t sent = std::strtoull(std::string(text.substr(b + 1, 20)).c_str(), nullptr, 10);
        // Clamped at 0, as the unsigned difference would wrap to a huge latency if the send time
        // were the later one.
        const std::uint64_t lat = now > sent ? now - sent : 0;
        worker.stats.record(lat);
      }
    }
    return true;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const qv::bench::Options options(argc, argv);
  const int port = options.integer("--port", 0), pid = options.integer("--pid", 0);
  const int clients = options.integer("--clients", 1000), senders = options.integer("--senders", 4);
  const int threads = options.integer("--threads", 2), size = options.integer("--size", 64);
  const double rate = options.number("--rate", 10), seconds = options.number("--seconds", 10);
  if (!port) {
    std::fprintf(stderr, "relay_load: --port is required\n");
    return 2;
  }
  qv::bench::raiseFileLimit();
  // Read before the first connection as the baseline; -1 marks that no pid was given.
  const long rssBefore = pid ? qv::bench::rssKb(pid) : -1;
  const Tcp::endpoint ep(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  qv::bench::WorkerThreads<Worker> workers(threads);

  // Connect in waves so the listen backlog is not overrun.
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < clients; ++i) {
    Worker& w = workers[static_cast<std::size_t>(i % threads)];
    // The client is created on its worker's own thread, which keeps w.clients free of locks.
    asio::post(w.io, [&w, ep] {
      auto c = std::make_shared<Client>(w.io, w);
      w.clients.push_back(c);
      c->start(ep);
    });
    // Checked after each 500 clients. At i = 1499 it waits until 499 have settled, so about 1,000
    // attempts are open at most unless the wait times out.
    if (i % 500 == 499) waitUntil([&] { return upgraded + failed >= i - 1000; }, t0, 60s, 1ms);
  }
  waitUntil([&] { return upgraded + failed >= clients; }, t0, 90s, 5ms);
  const double connectSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Lets the server's memory settle before the second reading.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long rssAfter = pid ? qv::bench::rssKb(pid) : -1;
  const int held = upgraded.load();

  // Senders: the first clients of worker 0, each on its own timer.
  Worker& w0 = workers[0];
  std::atomic<bool> sending{true};
  std::vector<std::thread> senderThreads;
  const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / rate));
  std::atomic<std::uint64_t> sent{0};
  for (int s = 0; s < senders; ++s) {
    senderThreads.emplace_back([&, s] {
      std::uint64_t seq = 0;
      auto next = std::chrono::steady_clock::now();
      while (sending) {
        // Steps on a fixed grid, so a late wake-up does not shift later sends. At rate 10 the
        // interval is 100 ms.
        next += interval;
        std::this_thread::sleep_until(next);
        std::string payload = std::to_string(s) + " " + std::to_string(seq++) + " " + std::to_string(nowNs());
        // Only pads; a payload already longer than --size is sent whole.
        if (payload.size() < static_cast<std::size_t>(size)) payload.resize(static_cast<std::size_t>(size), ' ');
        auto frame = std::make_shared<std::string>(qv::bench::maskedFrame(1, payload));
        // The socket belongs to worker 0's thread, so the write is posted there. The completion
        // handler holds the frame, because asio::buffer does not own the bytes. A sender without a
        // matching client sends and counts nothing.
        asio::post(w0.io, [&w0, s, frame, &sent] {
          if (static_cast<std::size_t>(s) >= w0.clients.size()) return;
          auto& c = w0.clients[static_cast<std::size_t>(s)];
          asio::async_write(c->socket, asio::buffer(*frame), [frame](const boost::system::error_code&, std::size_t) {});
          ++sent;
        });
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up
  const std::uint64_t sent0 = sent;
  const auto [window, serverCpu] = measureWindow(measuring, seconds, pid);
  // Multiplied by held this gives the expected deliveries: 400 messages to 1,000 clients make
  // 400,000.
  const std::uint64_t sentInWindow = sent - sent0;
  sending = false;
  for (auto& t : senderThreads) t.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const LatencyStats total = workers.closeAll();
  // The growth in server memory shared out over the open connections, or -1 without a baseline or
  // clients.
  const double perConnKb = (rssBefore >= 0 && held > 0) ? static_cast<double>(rssAfter - rssBefore) / held : -1;
  std::printf(
      "clients=%d held=%d failed=%d connect_s=%.1f senders=%d rate=%.0f sent=%llu expected=%llu delivered=%llu "
      "delivered_per_s=%.0f p50_ms=%.2f p99_ms=%.2f rss_before_kb=%ld rss_after_kb=%ld rss_per_conn_kb=%.1f server_cpu_pct=%.0f\n",
      clients, held, failed.load(), connectSeconds, senders, rate, static_cast<unsigned long long>(sentInWindow),
      static_cast<unsigned long long>(sentInWindow * static_cast<std::uint64_t>(held)),
      static_cast<unsigned long long>(total.delivered), static_cast<double>(total.delivered) / window,
      total.percentileMs(0.50), total.percentileMs(0.99), rssBefore, rssAfter,
      perConnKb, serverCpu);
  return 0;
}
