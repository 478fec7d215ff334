// Load for an MCP endpoint on loopback: C clients (one blocking thread each) post ping and
// tools/list alternately, one request per connection, as fast as they are answered; one more
// client posts 8 MiB bodies meanwhile. Prints requests per second, p50 and p99 of the small
// requests, the big uploads done, and the server's memory per idle connection.
//
//   mcp_load <port> <server pid> [clients=64] [seconds=10]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../LoadProbe.h"

using namespace qv::bench;

namespace {

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

std::string request(const std::string& body) {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Accept: application/json, text/event-stream\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One exchange; true when a 200 answer arrived. Reads until the server closes (or, for a
// keep-alive server, until the declared body is in).
bool exchange(int port, const std::string& bytes) {
  const int fd = connectTo(port);
  if (fd < 0) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return false;
    }
    sent += std::size_t(n);
  }
  std::string in;
  char buf[65536];
  while (true) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, std::size_t(n));
    const auto head = in.find("\r\n\r\n");
    if (head != std::string::npos) {
      const auto cl = in.find("ontent-Length: ");
      if (cl != std::string::npos && cl < head) {
        const std::size_t want = std::stoul(in.substr(cl + 15));
        if (in.size() >= head + 4 + want) break;
      }
    }
  }
  close(fd);
  return in.rfind("HTTP/1.1 200", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mcp_load <port> <server pid> [clients] [seconds]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int pid = std::atoi(argv[2]);
  const int clients = argc > 3 ? std::atoi(argv[3]) : 64;
  const int seconds = argc > 4 ? std::atoi(argv[4]) : 10;
  raiseFileLimit();

  const std::string ping = request(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  const std::string list = request(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  std::string big = R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"pad":")";
  big += std::string(8'388'608 - big.size() - 4, 'x') + "\"}}";
  const std::string bigRequest = request(big);

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> failures{0}, uploads{0};
  std::vector<LatencyStats> stats(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  const double cpu0 = cpuSeconds(pid);
  const std::uint64_t start = nowNs();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (std::uint64_t i = 0; !stop; ++i) {
        const std::uint64_t t0 = nowNs();
        if (exchange(port, (i + std::uint64_t(c)) % 2 ? list : ping)) stats[std::size_t(c)].record(nowNs() - t0);
        else ++failures;
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop)
      if (exchange(port, bigRequest)) ++uploads;
  });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  const double elapsed = double(nowNs() - start) / 1e9;
  const double cpu = cpuSeconds(pid) - cpu0;
  LatencyStats all;
  for (auto& s : stats) all.add(s);

  // Memory per connection: idle connections holding a started head.
  const long before = rssKb(pid);
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    const int fd = connectTo(port);
    if (fd < 0) break;
    const std::string partial = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(900, 'p') + "\r\n";
    send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long after = rssKb(pid);
  for (int fd : idle) close(fd);

  std::printf("requests/s %.0f  p50 %.2f ms  p99 %.2f ms  failed %llu  8MiB uploads %llu  server CPU %.2f s  "
              "memory per idle connection %.1f KiB (%zu held)\n",
              double(all.delivered) / elapsed, all.percentileMs(0.5), all.percentileMs(0.99),
              (unsigned long long)failures.load(), (unsigned long long)uploads.load(), cpu,
              idle.empty() ? 0.0 : double(after - before) / double(idle.size()), idle.size());
  std::printf("REQUESTS %llu\n", (unsigned long long)all.delivered);
  return 0;
}
