#pragma once

// Whose socket is on the other end of a loopback connection. Any local account can reach the
// loopback listener; only this user's own processes count as agents on this computer.

#include <cstdint>
#include <optional>
#include <string>

namespace qv::PeerCredentials {

// The user id owning the TCP socket with this source (the peer) and destination (our end),
// found through the kernel's socket diagnostics (NETLINK_SOCK_DIAG); none when the kernel
// gives no answer. Addresses are numeric IPv4 or IPv6 text.
std::optional<std::uint32_t> tcpOwner(const std::string& peerAddress, std::uint16_t peerPort,
                                      const std::string& localAddress, std::uint16_t localPort);

}  // namespace qv::PeerCredentials
