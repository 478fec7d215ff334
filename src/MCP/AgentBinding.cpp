/*
 * Picks the IPv4 address a remote listener may bind. interfaces() reads the system's list, and
 * remoteHost() checks an override against that list or, without one, asks tailnetAddress() for a
 * match. Both selectors work purely on the list they are given, so a caller takes a fresh list
 * when the network may have changed.
 */
#include "MCP/AgentBinding.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QString>

#include "Shared/Foundation/Text.h"

namespace qv::AgentBinding {

namespace {

// The dot-separated pieces that read as numbers 0-255 (empty pieces and others dropped).
std::vector<int> octets(const std::string& text) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    const std::string piece = text.substr(start, dot - start);
    if (!piece.empty() && piece.size() <= 3 && piece.find_first_not_of("0123456789") == std::string::npos) {
      const int n = std::stoi(piece);
      if (n <= 255) out.push_back(n);
    }
    start = dot + 1;
  }
  return out;
}

// White space other than line breaks at both ends.

}  // namespace

// An empty refused stands for the one failure without its own text: no tailnet address was found.
std::string BindError::description() const {
  if (refused) return *refused;
  return "Tailscale isn't connected on this computer (no 100.x address). Open Tailscale and sign in, then try again.";
}

std::vector<Interface> interfaces() {
  std::vector<Interface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // ifa_addr can be null, so it is tested before the family is read. Keeping AF_INET alone is
    // also what makes sizeof(sockaddr_in) right below.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
    char host[1025] = {};
    if (getnameinfo(a->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    out.push_back({QString::fromUtf8(a->ifa_name).toStdString(), QString::fromUtf8(host).toStdString()});
  }
  freeifaddrs(list);
  return out;
}

std::optional<std::string> tailnetAddress(const std::vector<Interface>& list) {
  for (const Interface& i : list) {
    if (i.name.rfind("utun", 0) != 0 && i.name.rfind("tailscale", 0) != 0) continue;
    const auto n = octets(i.ipv4);
    if (n.size() == 4 && n[0] == 100 && n[1] >= 64 && n[1] <= 127) return i.ipv4;
  }
  return std::nullopt;
}

std::variant<std::string, BindError> remoteHost(const std::vector<Interface>& list,
                                                const std::optional<std::string>& override) {
  if (override) {
    const std::string value(trimmedOf(*override, " \t\v\f"));
    // A blank override counts as none and falls through to the tailnet search.
    if (!value.empty()) {
      const auto n = octets(value);
      if (n.size() != 4) return BindError{value + " isn't an IPv4 address."};
      if (n[0] == 0 && n[1] == 0 && n[2] == 0 && n[3] == 0)
        return BindError{"Refusing to listen on every interface (0.0.0.0)."};
      if (n[0] == 127) return BindError{"Loopback is the local listener; the remote one needs a network address."};
      for (const Interface& i : list)
        if (i.ipv4 == value) return value;
      return BindError{value + " isn't an address of this computer."};
    }
  }
  if (auto address = tailnetAddress(list)) return *address;
  return BindError{std::nullopt};
}

}  // namespace qv::AgentBinding
