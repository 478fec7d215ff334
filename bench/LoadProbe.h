// What the benchmark load generators and servers share: the clock, the server's memory and CPU
// read from /proc, the latency histogram, client WebSocket framing, the client threads, the
// benchmark servers' "PORT <n>" start-up, and the generators' "--name value" options, their waits
// and their measured window. Header-only; each benchmark is one source file.
#pragma once

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::bench {

// Monotonic nanoseconds; the servers under test run on the same machine.
inline std::uint64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// Resident memory of a process in kB, or -1.
inline long rssKb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
    std::getline(in, key);
  }
  return -1;
}

// User plus system CPU seconds of a process so far.
inline double cpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The "--name value" pairs a load generator is called with: the last value of a name counts, a
// name not given keeps its default, and a name the generator does not know is passed over.
class Options {
 public:
  Options(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) values_[argv[i]] = argv[i + 1];
  }
  int integer(const std::string& name, int fallback) const {
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : std::atoi(it->second.c_str());
  }
  double number(const std::string& name, double fallback) const {
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : std::atof(it->second.c_str());
  }
  std::string text(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

// Polls every `poll` until `done()`, or until `limit` has passed since `since`.
inline void waitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point since,
                      std::chrono::seconds limit, std::chrono::milliseconds poll) {
  while (!done() && std::chrono::steady_clock::now() - since < limit) std::this_thread::sleep_for(poll);
}

// The measured part of a run: how long it really lasted, and the server's CPU over it in per
// cent of one core (-1 without the server's pid).
struct MeasuredWindow {
  double seconds = 0;
  double serverCpuPct = -1;
};

// Sets `measuring` for `seconds` and reads the server's CPU time around it.
inline MeasuredWindow measureWindow(std::atomic<bool>& measuring, double seconds, int pid) {
  const double cpu0 = pid ? cpuSeconds(pid) : -1;
  measuring = true;
  const auto m0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  measuring = false;
  MeasuredWindow w;
  w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count();
  if (pid) w.serverCpuPct = (cpuSeconds(pid) - cpu0) / w.seconds * 100.0;
  return w;
}

// Thousands of sockets need more descriptors than the default soft limit.
inline void raiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Delivery latencies in 20 µs buckets up to 5 s (the last bucket holds everything slower), and
// their count. One per worker thread, merged after the run.
struct LatencyStats {
  static constexpr std::uint64_t kBucketNs = 20'000;  // 20 µs
  static constexpr std::size_t kBuckets = 250'000;    // up to 5 s

  std::vector<std::uint64_t> hist = std::vector<std::uint64_t>(kBuckets + 1);
  std::uint64_t delivered = 0;

  void record(std::uint64_t latencyNs) {
    ++delivered;
    ++hist[std::min<std::uint64_t>(latencyNs / kBucketNs, kBuckets)];
  }

  void add(const LatencyStats& other) {
    delivered += other.delivered;
    for (std::size_t i = 0; i < hist.size(); ++i) hist[i] += other.hist[i];
  }

  // Upper edge of the bucket holding quantile q, in milliseconds.
  double percentileMs(double q) const {
    const auto target = static_cast<std::uint64_t>(static_cast<double>(delivered) * q);
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < hist.size(); ++i) {
      seen += hist[i];
      if (seen > target) return static_cast<double>((i + 1) * kBucketNs) / 1e6;
    }
    return static_cast<double>(hist.size() * kBucketNs) / 1e6;
  }
};

// The upgrade request of a client socket; the key is fixed since nothing checks the accept value.
inline std::string upgradeRequest(std::string_view path) {
  std::string r = "GET ";
  r += path;
  r += " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  return r;
}

// A masked client frame (final, one fragment).
inline std::string maskedFrame(std::uint8_t opcode, std::string_view payload) {
  std::string f;
  f += static_cast<char>(0x80 | opcode);
  const std::size_t n = payload.size();
  if (n <= 125) {
    f += static_cast<char>(0x80 | n);
  } else if (n <= 0xFFFF) {
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(0x80 | 127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  const char key[4] = {0x12, 0x34, 0x56, 0x78};
  f.append(key, 4);
  for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(payload[i] ^ key[i % 4]);
  return f;
}

// Header of an unmasked server frame starting at data: header size and payload length, or none
// while the header is not all in.
struct FrameHead {
  std::size_t header;
  std::uint64_t length;
};

inline std::optional<FrameHead> frameHead(const std::uint8_t* data, std::size_t available) {
  if (available < 2) return std::nullopt;
  std::uint64_t len = data[1] & 0x7F;
  std::size_t header = 2;
  if (len == 126) {
    if (available < 4) return std::nullopt;
    len = (std::uint64_t{data[2]} << 8) | data[3];
    header = 4;
  } else if (len == 127) {
    if (available < 10) return std::nullopt;
    len = 0;
    for (int i = 0; i < 8; ++i) len = (len << 8) | data[2 + i];
    header = 10;
  }
  return FrameHead{header, len};
}

// What a load client has read from its socket: the server's upgrade answer, then its frames.
class ClientFrames {
 public:
  explicit ClientFrames(std::size_t size) : buf_(size) {}

  // Room for the next read, at least `spare` bytes of it: the buffer doubles when short.
  boost::asio::mutable_buffer room(std::size_t spare) {
    if (buf_.size() - used_ < spare) buf_.resize(buf_.size() * 2);
    return boost::asio::buffer(buf_.data() + used_, buf_.size() - used_);
  }
  void received(std::size_t n) { used_ += n; }

  enum class Upgrade { waiting, open, refused };
  // The upgrade answer once all of it is in: open after "HTTP/1.1 101", refused after any other.
  Upgrade upgrade() {
    const std::string_view view(reinterpret_cast<const char*>(buf_.data()), used_);
    const std::size_t end = view.find("\r\n\r\n");
    if (end == std::string_view::npos) return Upgrade::waiting;
    if (view.substr(0, 12) != "HTTP/1.1 101") return Upgrade::refused;
    start_ = end + 4;
    return Upgrade::open;
  }

  // Hands each whole frame to `frame(opcode, payload)` and keeps the bytes of one not all in
  // (growing the buffer for a frame larger than it); false as soon as `frame` returns false.
  template <typename OnFrame>
  bool frames(OnFrame&& frame) {
    std::size_t pos = start_;
    start_ = 0;
    for (;;) {
      const auto head = frameHead(buf_.data() + pos, used_ - pos);
      if (!head) break;
      const std::size_t whole = head->header + head->length;
      if (used_ - pos < whole) {
        if (buf_.size() < whole + 4096) buf_.resize(whole + 8192);
        break;
      }
      const std::string_view payload(reinterpret_cast<const char*>(buf_.data() + pos + head->header), head->length);
      if (!frame(static_cast<std::uint8_t>(buf_[pos] & 0x0F), payload)) return false;
      pos += whole;
    }
    if (pos > 0) {
      std::memmove(buf_.data(), buf_.data() + pos, used_ - pos);
      used_ -= pos;
    }
    return true;
  }

 private:
  std::vector<std::uint8_t> buf_;
  std::size_t used_ = 0;
  std::size_t start_ = 0;  // where the frames begin, after the upgrade answer
};

// The load generators' client threads: each Worker (with an `io` io_context, its `clients`, each
// with a `socket`, and its LatencyStats `stats`) runs on its own thread until closeAll.
template <typename Worker>
class WorkerThreads {
 public:
  explicit WorkerThreads(int count) {
    for (int t = 0; t < count; ++t) workers_.push_back(std::make_unique<Worker>());
    for (auto& w : workers_) guards_.emplace_back(w->io.get_executor());
    for (auto& w : workers_) running_.emplace_back([&io = w->io] { io.run(); });
  }

  Worker& operator[](std::size_t i) { return *workers_[i]; }

  // Closes every client on its own worker's thread, waits for the threads to finish, and returns
  // all the workers' latencies together.
  LatencyStats closeAll() {
    for (auto& w : workers_) {
      boost::asio::post(w->io, [&w] {
        boost::system::error_code ec;
        for (auto& c : w->clients) c->socket.close(ec);
      });
    }
    guards_.clear();
    for (auto& t : running_) t.join();
    LatencyStats total;
    for (auto& w : workers_) total.add(w->stats);
    return total;
  }

 private:
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
  std::vector<std::thread> running_;
};

}  // namespace qv::bench
