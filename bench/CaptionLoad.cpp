// Load generator for the caption fan-out benchmark. Against a relay that speaks the room protocol
// (the real relay, or the Node comparison relay) it creates a room with "POST /api/rooms", opens
// the presenter socket with the room's token and N attendee sockets whose profiles are spread
// over three languages (en, de, fr), then lets the presenter speak: "segment" messages with a
// partial every --interval-ms and a final after every --partials partials, each carrying its
// send time. Every attendee records the time from the presenter's send to its own receive.
//
// It reports attendees held, segments delivered per second (over --seconds after one second of
// warm-up), p50 and p99 delivery time (20 µs buckets), the server's resident memory growth per
// idle attendee (all joined, before any caption), the time the joins took, the server's CPU, and
// the share of the server's runnable time spent waiting for a CPU taken by other processes.
//
// usage: caption_load --port P --pid PID [--attendees N] [--interval-ms MS] [--partials K]
//                     [--seconds T] [--threads W] [--window J]
// J is how many attendees may be joining at once (500). With --profiled K only the first K
// attendees to join set a profile (in the three languages); the others read the presenter's
// language without one. Every first profile re-broadcasts the room to everyone online, so K
// bounds the cost of the joins (about K * K / 2 room updates) at large N.

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoadProbe.h"

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;

namespace {

constexpr const char* kSlug = "caption-bench";
constexpr const char* kLangs[3] = {"en", "de", "fr"};

using qv::bench::LatencyStats;
using qv::bench::maskedFrame;
using qv::bench::nowNs;
using qv::bench::measureWindow;
using qv::bench::waitUntil;
using namespace std::chrono_literals;

// Nanoseconds the process's threads have run and have waited runnable for a CPU, so far.
std::pair<double, double> schedNs(int pid) {
  double run = 0, wait = 0;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!dir) return {-1, -1};
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + e->d_name + "/schedstat");
    double r = 0, w = 0;
    if (in >> r >> w) {
      run += r;
      wait += w;
    }
  }
  closedir(dir);
  return {run, wait};
}

std::atomic<bool> measuring{false};
std::atomic<int> ready{0};   // attendees welcomed with their profile
std::atomic<int> failed{0};  // could not connect or upgrade
std::atomic<int> lost{0};    // closed after being ready
std::atomic<bool> stopping{false};

struct Client;

struct Worker {
  asio::io_context io{1};
  LatencyStats stats;
  // Filled by the main thread before the run, closed on the worker's own thread after it.
  std::vector<std::shared_ptr<Client>> clients;
};

struct Client : std::enable_shared_from_this<Client> {
  Client(Worker& w, std::string path, std::string profileFrame, bool attendee)
      : socket(w.io), worker(w), path(std::move(path)), profile(std::move(profileFrame)), isAttendee(attendee) {}

  Tcp::socket socket;
  Worker& worker;
  std::string path;
  std::string profile;  // the profile.update frame; empty for the presenter and attendees without one
  bool isAttendee;
  qv::bench::ClientFrames in{8192};
  bool open = false;
  bool isReady = false;
  bool finished = false;
  int welcomes = 0;
  std::deque<std::string> out;
  bool writing = false;

  void start(const Tcp::endpoint& ep) {
    auto self = shared_from_this();
    socket.async_connect(ep, [self](const boost::system::error_code& ec) {
      if (ec) {
        self->ended();
        return;
      }
      self->socket.set_option(Tcp::no_delay(true));
      self->send(qv::bench::upgradeRequest(self->path));
      self->read();
    });
  }

  void send(std::string bytes) {
    out.push_back(std::move(bytes));
    if (!writing) writeNext();
  }

  void writeNext() {
    if (out.empty()) {
      writing = false;
      return;
    }
    writing = true;
    auto self = shared_from_this();
    asio::async_write(socket, asio::buffer(out.front()), [self](const boost::system::error_code& ec, std::size_t) {
      self->out.pop_front();
      if (ec) {
        self->writing = false;
        return;
      }
      self->writeNext();
    });
  }

  void read() {
    auto self = shared_from_this();
    socket.async_read_some(in.room(4096), [self](const boost::system::error_code& ec, std::size_t n) {
      if (ec) {
        self->ended();
        return;
      }
      self->in.received(n);
      self->consume();
      if (!self->finished) self->read();
    });
  }

  void ended() {
    if (finished) return;
    finished = true;
    if (stopping) return;
    if (isReady) ++lost;
    else ++failed;
    open = false;
  }

  void text(std::string_view t, std::uint64_t now) {
    constexpr std::string_view segment = R"({"type":"segment")";
    constexpr std::string_view welcome = R"({"type":"welcome")";
    if (t.substr(0, segment.size()) == segment) {
      if (!measuring.load(std::memory_order_relaxed)) return;
      // "source":"#<seq> <sendNs> ..."
      constexpr std::string_view key = R"("source":"#)";
      const std::size_t at = t.find(key);
      if (at == std::string_view::npos) return;
      const char* p = t.data() + at + key.size();
      char* end = nullptr;
      std::strtoull(p, &end, 10);
      const std::uint64_t sent = std::strtoull(end, nullptr, 10);
      const std::uint64_t lat = now > sent ? now - sent : 0;
      worker.stats.record(lat);
    } else if (isAttendee && t.substr(0, welcome.size()) == welcome) {
      // The first welcome greets the socket, the second follows the profile.
      if (++welcomes == (profile.empty() ? 1 : 2) && !isReady) {
        isReady = true;
        ++ready;
      }
    }
  }

  void consume() {
    if (!open) {
      const auto upgrade = in.upgrade();
      if (upgrade == qv::bench::ClientFrames::Upgrade::waiting) return;
      if (upgrade == qv::bench::ClientFrames::Upgrade::refused) {
        closeEnded();
        return;
      }
      open = true;
      if (!profile.empty()) send(profile);
    }
    const std::uint64_t now = nowNs();
    in.frames([&](std::uint8_t opcode, std::string_view payload) {
      if (opcode == 1) text(payload, now);
      if (opcode == 9) send(maskedFrame(10, payload));
      if (opcode == 8) {
        closeEnded();
        return false;
      }
      return true;
    });
  }

  void closeEnded() {
    ended();
    boost::system::error_code ec;
    socket.close(ec);
  }
};

// One blocking HTTP request; the whole answer.
std::string httpRequest(const Tcp::endpoint& ep, const std::string& request) {
  asio::io_context io;
  Tcp::socket s(io);
  s.connect(ep);
  asio::write(s, asio::buffer(request));
  std::string answer;
  boost::system::error_code ec;
  char chunk[4096];
  for (;;) {
    const std::size_t n = s.read_some(asio::buffer(chunk), ec);
    answer.append(chunk, n);
    const std::size_t head = answer.find("\r\n\r\n");
    if (head != std::string::npos) {
      const std::size_t cl = answer.find("Content-Length: ");
      if (cl != std::string::npos && cl < head) {
        const std::size_t len = std::strtoul(answer.c_str() + cl + 16, nullptr, 10);
        if (answer.size() >= head + 4 + len) break;
      }
    }
    if (ec) break;
  }
  return answer;
}

// The caption texts: a sentence per language, spoken a few words at a time.
const char* kSentences[3] = {
    "and this is why the relay keeps one frame per language instead of one per phone in the room",
    "und deshalb baut das Relay einen Frame pro Sprache statt einen pro Telefon im ganzen Raum",
    "et voila pourquoi le relais garde une trame par langue au lieu d'une par telephone dans la salle",
};

std::string spoken(int lang, int partial, int partials) {
  const std::string s = kSentences[lang];
  const std::size_t cut = s.size() * static_cast<std::size_t>(partial + 1) / static_cast<std::size_t>(partials + 1);
  const std::size_t space = s.find(' ', cut);
  return s.substr(0, space == std::string::npos ? s.size() : space);
}

}  // namespace

int main(int argc, char** argv) {
  const qv::bench::Options options(argc, argv);
  const int port = options.integer("--port", 0), pid = options.integer("--pid", 0);
  const int attendees = options.integer("--attendees", 1000), threads = options.integer("--threads", 3);
  const int partials = options.integer("--partials", 3), window = options.integer("--window", 500);
  const int profiled = options.integer("--profiled", -1);
  const double intervalMs = options.number("--interval-ms", 450), seconds = options.number("--seconds", 10);
  const std::string key = options.text("--key");
  if (!port) {
    std::fprintf(stderr, "caption_load: --port is required\n");
    return 2;
  }
  qv::bench::raiseFileLimit();
  const Tcp::endpoint ep(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));

  // The room and its presenter token.
  const std::string body = std::string(R"({"slug":")") + kSlug +
                           R"(","title":"Caption bench","presenterLang":"en","languages":["de","fr"]})";
  const std::string created = httpRequest(
      ep, "POST /api/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
              (key.empty() ? std::string() : "X-Quorvella-Creation-Key: " + key + "\r\n") + "Content-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  const std::size_t tokenAt = created.find(R"("presenterToken":")");
  if (created.rfind("HTTP/1.1 200", 0) != 0 || tokenAt == std::string::npos) {
    std::fprintf(stderr, "caption_load: room creation failed: %s\n", created.c_str());
    return 1;
  }
  const std::size_t tokenStart = tokenAt + 18;
  const std::string token = created.substr(tokenStart, created.find('"', tokenStart) - tokenStart);

  qv::bench::WorkerThreads<Worker> workers(threads);

  Worker& w0 = workers[0];
  auto host = std::make_shared<Client>(w0, std::string("/ws?v=2&role=presenter&room=") + kSlug + "&token=" + token,
                                       std::string(), false);
  w0.clients.push_back(host);
  asio::post(w0.io, [host, ep] { host->start(ep); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long rssBefore = pid ? qv::bench::rssKb(pid) : -1;

  // Attendees join in waves so the listen backlog and the join broadcasts stay bounded.
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < attendees; ++i) {
    Worker& w = workers[static_cast<std::size_t>(i % threads)];
    char uid[32];
    std::snprintf(uid, sizeof uid, "bench-%06d", i);
    const std::string path = std::string("/ws?v=2&room=") + kSlug + "&uid=" + uid + "&secret=secret-of-" + uid;
    const std::string profile =
        (profiled >= 0 && i >= profiled)
            ? std::string()
            : maskedFrame(1, std::string(R"({"type":"profile.update","profile":{"name":"A)") + uid + R"(","lang":")" +
                                 kLangs[i % 3] + R"("}})");
    auto c = std::make_shared<Client>(w, path, profile, true);
    w.clients.push_back(c);
    asio::post(w.io, [c, ep] { c->start(ep); });
    if (i % 250 == 249) waitUntil([&] { return ready + failed >= i - window; }, t0, 600s, 1ms);
  }
  waitUntil([&] { return ready + failed >= attendees; }, t0, 900s, 5ms);
  const double joinSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Let the room updates of the last joins drain, then read the idle footprint.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long rssIdle = pid ? qv::bench::rssKb(pid) : -1;
  const int held = ready.load();

  // The presenter speaks: partials, then a final, utterance after utterance.
  std::atomic<bool> speaking{true};
  std::atomic<std::uint64_t> sent{0};
  std::thread speaker([&] {
    const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(intervalMs * 1e6));
    auto next = std::chrono::steady_clock::now();
    std::uint64_t seq = 0;
    for (int utterance = 1; speaking; ++utterance) {
      for (int p = 0; p <= partials && speaking; ++p) {
        next += interval;
        std::this_thread::sleep_until(next);
        const bool final = p == partials;
        const std::uint64_t s = seq++;
        asio::post(w0.io, [host, utterance, p, partials, final, s, &sent] {
          // Stamped on the presenter's own thread right before the write.
          std::string stamp = "#";
          stamp += std::to_string(s);
          stamp += ' ';
          stamp += std::to_string(nowNs());
          stamp += ' ';
          std::string msg = R"({"type":"segment","id":)";
          msg += std::to_string(utterance);
          msg += final ? R"(,"final":true)" : R"(,"final":false)";
          msg += R"(,"source":")" + stamp + spoken(0, p, partials);
          msg += R"(","texts":{"de":")" + stamp + spoken(1, p, partials);
          msg += R"(","fr":")" + stamp + spoken(2, p, partials);
          msg += R"("}})";
          host->send(maskedFrame(1, msg));
          ++sent;
        });
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up
  const auto sched0 = pid ? schedNs(pid) : std::pair<double, double>{};
  const std::uint64_t sent0 = sent;
  const auto [measured, serverCpu] = measureWindow(measuring, seconds, pid);
  const auto sched1 = pid ? schedNs(pid) : std::pair<double, double>{};
  // Of the time the server wanted a CPU, the share it waited for one (the machine's other load).
  const double waitShare = sched1.first - sched0.first + sched1.second - sched0.second > 0
                               ? (sched1.second - sched0.second) /
                                     (sched1.first - sched0.first + sched1.second - sched0.second) * 100.0
                               : -1;
  const std::uint64_t sentInWindow = sent - sent0;
  speaking = false;
  speaker.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  stopping = true;
  const LatencyStats total = workers.closeAll();
  const double perAttendeeKb =
      (rssBefore >= 0 && held > 0) ? static_cast<double>(rssIdle - rssBefore) / held : -1;
  std::printf(
      "attendees=%d profiled=%d held=%d failed=%d lost=%d join_s=%.1f interval_ms=%.0f segments_sent=%llu expected=%llu "
      "delivered=%llu delivered_per_s=%.0f p50_ms=%.2f p99_ms=%.2f rss_before_kb=%ld rss_idle_kb=%ld "
      "rss_per_attendee_kb=%.1f server_cpu_pct=%.0f server_runq_wait_pct=%.0f\n",
      attendees, profiled < 0 ? attendees : std::min(profiled, attendees), held, failed.load(), lost.load(), joinSeconds, intervalMs,
      static_cast<unsigned long long>(sentInWindow),
      static_cast<unsigned long long>(sentInWindow * static_cast<std::uint64_t>(held)),
      static_cast<unsigned long long>(total.delivered), static_cast<double>(total.delivered) / measured,
      total.percentileMs(0.50), total.percentileMs(0.99), rssBefore,
      rssIdle, perAttendeeKb, serverCpu, waitShare);
  return 0;
}
