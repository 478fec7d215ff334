// The floor under a fan-out: the kernel's TCP send alone, one message to each of N loopback sockets
// per tick, with no server logic at all. Sender threads (one per sending CPU) split the sockets
// as the relay's I/O threads do; reader threads on other CPUs time each message from the tick.
// usage: send_floor [--sockets N] [--interval-ms I] [--seconds S] [--bytes B]
//                   [--send-cpus 0,1] [--recv-cpus 2,3] [--uring 1]
// --uring 1: the sends go through io_uring, 1,024 to a system call, as the relay's batches do.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "LoadProbe.h"

#ifdef QV_HAVE_LIBURING
#include <liburing.h>
#endif

namespace {

using qv::bench::nowNs;

// Measures bare TCP sends by splitting the two ends of the sockets between a parent that sends and
// a forked child that receives. The main thread of the parent issues ticks; pinned sender threads
// each write one stamped message to their share of the sockets, and main waits for all of them
// before the next tick. Reader threads in the child rebuild messages from the byte streams and
// record the time since the stamp. Pipes join the processes: the child reports ready, runs until
// its input pipe closes, then sends back one line of results.
std::vector<int> cpuList(const std::string& text) {
  std::vector<int> cpus;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (part.empty()) continue;
    const auto dash = part.find('-');  // "2-5" as taskset writes it
    // A plain number has no dash, so first and last are equal. "0,2-4" gives 0, 2, 3, 4.
    const int first = std::stoi(part.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
    for (int c = first; c <= last; ++c) cpus.push_back(c);
  }
  return cpus;
}

// Pins the calling thread, so each sender and reader calls it first in its own body.
void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// CPU time of the calling thread, kernel work in its system calls included and sleep excluded.
// Only differences taken on the same thread mean anything.
std::uint64_t threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// Reads errno, so it has to be called straight after the failing call. It ends only the process it
// runs in, parent or child.
void fail(const char* what) {
  std::fprintf(stderr, "send_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t sockets = 10000, bytes = 256;
  int intervalMs = 450, seconds = 5;
  std::string sendCpus = "0,1", recvCpus = "2,3";
  bool uring = false;
  // Options come in key and value pairs. --bytes is raised to at least 16, so the 8-byte time and
  // the flag at index 8 fit in a message.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--sockets") sockets = std::stoul(value);
    else if (key == "--interval-ms") intervalMs = std::stoi(value);
    else if (key == "--seconds") seconds = std::stoi(value);
    else if (key == "--bytes") bytes = std::max<std::size_t>(16, std::stoul(value));
    else if (key == "--send-cpus") sendCpus = value;
    else if (key == "--recv-cpus") recvCpus = value;
    else if (key == "--uring") uring = value == "1";
  }
  qv::bench::raiseFileLimit();
  const std::vector<int> senders = cpuList(sendCpus), readers = cpuList(recvCpus);

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is left 0, so the kernel picks a free one and getsockname writes it into addr, where
  // the child finds it after the fork. Listening starts before the fork, so the child's connects
  // find an open port.
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 4096) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    fail("listen");
  // The receiving ends live in a child process: both ends of 10,000 connections would pass the
  // descriptor limit of one process.
  int up[2], down[2];
  // up carries the ready byte and the result line to the parent. Nothing is ever written to down;
  // closing it is the signal to stop.
  if (pipe(up) != 0 || pipe(down) != 0) fail("pipe");
  // Forked before the reader and sender threads are started, since only the calling thread exists
  // in the child.
  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    close(up[0]);
    // Needed for the stop signal: while the child held its own write end, its read on down would
    // not see the end of the pipe.
    close(down[1]);
    close(listener);
    std::vector<int> in(sockets);
    for (std::size_t i = 0; i < sockets; ++i) {
      in[i] = socket(AF_INET, SOCK_STREAM, 0);
      if (in[i] < 0 || connect(in[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("connect");
    }
    std::atomic<bool> done{false};
    std::vector<qv::bench::LatencyStats> stats(readers.size());
    std::vector<std::thread> readerThreads;
    for (std::size_t r = 0; r < readers.size(); ++r) {
      readerThreads.emplace_back([&, r] {
        pinTo(readers[r]);
        const int ep = epoll_create1(0);
        // TCP keeps no message borders, so the position within the current message, its stamp and
        // its flag are kept per socket between reads. With 256-byte messages, a first read of 300
        // bytes completes one and leaves have at 44.
        std::vector<std::size_t> have(sockets);
        std::vector<std::uint64_t> stamp(sockets);
        std::vector<bool> counted(sockets);
        // Reader r takes each readers.size()-th socket: with two readers, one gets the even and
        // the other the odd indexes. No socket or stats entry is shared, so no lock is needed.
        for (std::size_t i = r; i < sockets; i += readers.size()) {
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.u64 = i;
          epoll_ctl(ep, EPOLL_CTL_ADD, in[i], &ev);
        }
        std::vector<epoll_event> events(512);
        std::vector<std::uint8_t> buf(65536);
        while (!done.load(std::memory_order_relaxed)) {
          // The 100 ms timeout lets an idle reader notice done.
          const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
          // One arrival time for the whole batch, taken before the bytes are read, so the bench's
          // own parsing is not measured.
          const std::uint64_t now = nowNs();
          for (int e = 0; e < n; ++e) {
            const std::size_t i = events[e].data.u64;
            // Bytes beyond the buffer stay in the socket, and level-triggered epoll reports them
            // again. An error or end of stream gives no bytes and skips the loop.
            const ssize_t got = recv(in[i], buf.data(), buf.size(), MSG_DONTWAIT);
            for (ssize_t k = 0; k < got; ++k) {
              // Each message: its tick's time in 8 bytes, whether it counts, padding.
              if (have[i] < 8) stamp[i] |= static_cast<std::uint64_t>(buf[k]) << (8 * have[i]);
              if (have[i] == 8) counted[i] = buf[k] != 0;
              if (++have[i] == bytes) {
                if (counted[i]) stats[r].record(now - stamp[i]);
                have[i] = 0;
                stamp[i] = 0;
              }
            }
          }
        }
      });
    }
    const char ready = 'r';
    if (write(up[1], &ready, 1) != 1) fail("pipe");
    char ignored;
    // Blocks until the parent closes down[1], when read returns 0.
    while (read(down[0], &ignored, 1) > 0) {
    }
    done = true;
    for (auto& t : readerThreads) t.join();
    qv::bench::LatencyStats all;
    for (const auto& st : stats) all.add(st);
    const std::string line = "delivered=" + std::to_string(all.delivered) + " p50_ms=" +
                             std::to_string(all.percentileMs(0.5)) + " p99_ms=" + std::to_string(all.percentileMs(0.99));
    if (write(up[1], line.data(), line.size()) < 0) fail("pipe");
    // Leaves without static destructors or a flush of stdio buffers copied from the parent.
    _exit(0);
  }
  // With its own write end closed, the parent sees the end of up when the child exits, both for
  // the ready byte and for the final result.
  close(up[1]);
  close(down[0]);
  std::vector<int> out(sockets);
  const int one = 1;
  for (std::size_t i = 0; i < sockets; ++i) {
    out[i] = accept(listener, nullptr, nullptr);
    if (out[i] < 0) fail("accept");
    setsockopt(out[i], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  char ready = 0;
  if (read(up[0], &ready, 1) != 1) fail("reader start");
  std::atomic<bool> done{false};
  // Main sets the real window before it issues the first tick, so no sender tests against these
  // starting values.
  std::atomic<std::uint64_t> windowFrom{0}, windowTo{~0ULL};

  // Senders: one per CPU, each with its share of the sockets, started together at each tick.
  std::mutex lock;
  std::condition_variable tick, finished;
  // tickNo, tickAt and busy are guarded by lock. The vectors below have one element per sender
  // thread and are read only after the join.
  std::uint64_t tickNo = 0, tickAt = 0;
  std::size_t busy = 0;
  std::vector<std::uint64_t> cpuNs(senders.size()), sends(senders.size()), blocked(senders.size()),
      wallNs(senders.size());
  std::vector<std::thread> senderThreads;
  for (std::size_t s = 0; s < senders.size(); ++s) {
    senderThreads.emplace_back([&, s] {
      pinTo(senders[s]);
      std::vector<std::uint8_t> message(bytes, 'x');
      std::uint64_t seen = 0;
#ifdef QV_HAVE_LIBURING
      // Each sender has its own ring. If it cannot be opened, the thread falls back to plain
      // sends.
      io_uring ring{};
      const bool ringOpen = uring && io_uring_queue_init(1024, &ring, 0) == 0;
      if (uring && !ringOpen) std::fprintf(stderr, "send_floor: no io_uring here; plain sends\n");
#else
      const bool ringOpen = false;
      if (uring) std::fprintf(stderr, "send_floor: built without liburing; plain sends\n");
#endif
      for (;;) {
        std::uint64_t at = 0;
        {
          std::unique_lock<std::mutex> l(lock);
          // Comparing with seen makes a sender run once per tick and ignore spurious wake-ups.
          tick.wait(l, [&] { return tickNo != seen || done.load(); });
          if (done.load()) break;
          seen = tickNo;
          at = tickAt;
        }
        // Low byte first, the order in which the reader puts it together. The stamp is the tick's
        // time, not the time of the send, so latency includes the wait behind sockets served
        // earlier.
        for (int b = 0; b < 8; ++b) message[b] = static_cast<std::uint8_t>(at >> (8 * b));
        // The verdict travels in the message, so the child needs no knowledge of the window.
        const bool counted = at >= windowFrom.load() && at < windowTo.load();
        message[8] = counted ? 1 : 0;
        const std::uint64_t c0 = threadCpuNs();
        if (!ringOpen) {
          // A full socket buffer makes the send fail at once instead of stalling the sockets after
          // it; failures inside the window count as blocked.
          for (std::size_t i = s; i < sockets; i += senders.size())
            if (send(out[i], message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && counted) ++blocked[s];
        }
#ifdef QV_HAVE_LIBURING
        // Fills the ring until it has no free entry or the sockets run out, then submits. 5,000
        // sockets take four batches of 1,024 and one of 904.
        for (std::size_t i = s; ringOpen && i < sockets;) {
          unsigned queued = 0;
          for (io_uring_sqe* sqe; i < sockets && (sqe = io_uring_get_sqe(&ring)); i += senders.size(), ++queued)
            io_uring_prep_send(sqe, out[i], message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
          io_uring_submit_and_wait(&ring, queued);
          // Completions are collected before the next batch, which frees their slots and ends the
          // kernel's use of message before the next tick rewrites it.
          for (unsigned k = 0; k < queued; ++k) {
            io_uring_cqe* cqe = nullptr;
            if (io_uring_wait_cqe(&ring, &cqe) != 0) break;
            if (cqe->res < 0 && counted) ++blocked[s];
            io_uring_cqe_seen(&ring, cqe);
          }
        }
#endif
        if (counted) {
          cpuNs[s] += threadCpuNs() - c0;
          // Counted from the tick, so the delay in waking this thread is part of it; the CPU time
          // above starts only at the sends.
          wallNs[s] += nowNs() - at;
          // Size of this sender's share, rounded so that the shares add up: 10 sockets over 3
          // senders give 4, 3 and 3.
          sends[s] += (sockets + senders.size() - 1 - s) / senders.size();
        }
        std::lock_guard<std::mutex> l(lock);
        if (--busy == 0) finished.notify_all();
      }
#ifdef QV_HAVE_LIBURING
      if (ringOpen) io_uring_queue_exit(&ring);
#endif
    });
  }

  const std::uint64_t start = nowNs();
  // The first second is warm-up. With the defaults, ticks fall at 0, 450, 900 ms and so on, and
  // those from 1,350 to 5,850 ms count: 11 ticks, 110,000 sends.
  windowFrom = start + 1'000'000'000ULL;
  windowTo = windowFrom + static_cast<std::uint64_t>(seconds) * 1'000'000'000ULL;
  std::uint64_t ticks = 0;
  for (std::uint64_t next = start; next < windowTo + 500'000'000ULL;
       next += static_cast<std::uint64_t>(intervalMs) * 1'000'000ULL) {
    while (nowNs() < next) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::unique_lock<std::mutex> l(lock);
    tickAt = nowNs();
    // The same test on the same tickAt as in the senders, so ticks and sends agree.
    if (tickAt >= windowFrom && tickAt < windowTo) ++ticks;
    ++tickNo;
    busy = senders.size();
    tick.notify_all();
    // Ticks never overlap. If one takes longer than the interval, the next starts late and is
    // stamped with its real start.
    finished.wait(l, [&] { return busy == 0; });
  }
  // Gives the last messages time to reach the readers before the child is told to stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  done = true;
  tick.notify_all();
  for (auto& t : senderThreads) t.join();
  close(down[1]);
  std::string received;
  char chunk[256];
  // The result line may come in pieces, so it is read until the child's exit closes the pipe.
  for (ssize_t n; (n = read(up[0], chunk, sizeof chunk)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
  waitpid(child, nullptr, 0);
  std::uint64_t totalSends = 0, totalCpu = 0, totalBlocked = 0, maxWall = 0;
  for (std::size_t s = 0; s < senders.size(); ++s) {
    totalSends += sends[s];
    totalCpu += cpuNs[s];
    totalBlocked += blocked[s];
    // The slowest sender sets how long a tick takes, so the largest total is kept rather than the
    // sum.
    maxWall = std::max(maxWall, wallNs[s]);
  }
  // send_us is CPU time per send: 0.55 s over 110,000 sends prints 5.00. tick_ms is the slowest
  // sender's mean time from tick to last send. Both print 0 when nothing was counted.
  std::printf("sockets=%zu bytes=%zu ticks=%llu expected=%llu blocked=%llu %s send_us=%.2f tick_ms=%.1f",
              sockets, bytes, static_cast<unsigned long long>(ticks), static_cast<unsigned long long>(totalSends),
              static_cast<unsigned long long>(totalBlocked), received.c_str(),
              totalSends ? static_cast<double>(totalCpu) / 1e3 / static_cast<double>(totalSends) : 0.0,
              ticks ? static_cast<double>(maxWall) / 1e6 / static_cast<double>(ticks) : 0.0);
  return 0;
}
