/*
 * Gathers the numeric IPv4 address of each interface that has one and leaves the choice among them
 * to pickLanAddress.
 */
#include "Shared/Language/LanIP.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "Shared/Language/Lang.h"

namespace qv::Lang {

std::optional<std::string> lanIP() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> addresses;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test must come before the
    // family is read.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr) continue;
    char host[1025];
    if (getnameinfo(a->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    addresses.emplace_back(a->ifa_name, host);
  }
  // The pairs hold their own copies.
  freeifaddrs(list);
  return pickLanAddress(addresses);
}

}  // namespace qv::Lang
