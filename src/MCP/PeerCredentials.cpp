/*
 * Asks the kernel which user owns the far end of a TCP connection. tcpOwner() turns both addresses
 * into binary, sends one request over the calling thread's netlink socket and reads until an
 * answer with its own sequence number arrives. Errors in sending or receiving go through fail(),
 * which closes that socket; the next lookup opens another.
 */
#include "MCP/PeerCredentials.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace qv::PeerCredentials {

namespace {

// One diagnostics socket per thread, kept open: opening one for every accepted connection cost
// two more system calls per request. Closed again after any failure so the next lookup starts clean.
struct Diag {
  int fd = -1;
  std::uint32_t seq = 0;
  ~Diag() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  bool open() {
    if (fd >= 0) return true;
    fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    // Without a limit a lost answer would block the calling thread; after one second recv() fails
    // and the lookup gives none.
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return true;
  }
};
thread_local Diag diag;

std::optional<std::uint32_t> fail() {
  diag.reset();
  return std::nullopt;
}

bool toAddress(const std::string& text, int& family, __be32 out[4]) {
  // An IPv4 address fills just the first of the four words, so the rest are cleared beforehand.
  std::memset(out, 0, 16);
  if (inet_pton(AF_INET, text.c_str(), out) == 1) {
    family = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), out) == 1) {
    family = AF_INET6;
    return true;
  }
  return false;
}

}  // namespace

std::optional<std::uint32_t> tcpOwner(const std::string& peerAddress, std::uint16_t peerPort,
                                      const std::string& localAddress, std::uint16_t localPort) {
  int family = 0, family2 = 0;
  inet_diag_req_v2 req{};
  if (!toAddress(peerAddress, family, req.id.idiag_src) || !toAddress(localAddress, family2, req.id.idiag_dst) ||
      family != family2)
    return std::nullopt;
  if (!diag.open()) return std::nullopt;

  req.sdiag_family = std::uint8_t(family);
  req.sdiag_protocol = IPPROTO_TCP;
  req.idiag_states = ~0u;
  // The lookup is made from the peer's side: for a client on port 50000 talking to our port 8080,
  // the source is 50000 and the destination 8080, both in network byte order.
  req.id.idiag_sport = htons(peerPort);
  req.id.idiag_dport = htons(localPort);
  // No cookie is given, so the socket is sought by its addresses and ports alone.
  req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 r;
  } msg{};
  msg.nlh.nlmsg_len = sizeof msg;
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST;
  const std::uint32_t seq = ++diag.seq;
  msg.nlh.nlmsg_seq = seq;
  msg.r = req;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(diag.fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) return fail();

  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    const ssize_t received = recv(diag.fd, buffer, sizeof buffer, 0);
    if (received <= 0) return fail();
    int n = static_cast<int>(received);
    auto* h = reinterpret_cast<nlmsghdr*>(buffer);
    if (NLMSG_OK(h, n) && h->nlmsg_seq != seq) continue;  // a late answer to an earlier lookup
    for (; NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
      // An error message is a complete answer, such as no matching socket, so the diagnostics
      // socket stays open for the next lookup.
      if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type == NLMSG_DONE) return std::nullopt;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (ntohs(d->id.idiag_sport) == peerPort && ntohs(d->id.idiag_dport) == localPort) return d->idiag_uid;
    }
    return std::nullopt;
  }
}

}  // namespace qv::PeerCredentials
