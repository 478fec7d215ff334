#pragma once

// The address the remote MCP listener may bind: this computer's Tailscale address (100.64.0.0/10
// on a tailscale or utun interface), or an override that must be one of its own addresses.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::AgentBinding {

struct Interface {
  std::string name;
  std::string ipv4;
  bool operator==(const Interface&) const = default;
};

struct BindError {
  std::optional<std::string> refused;  // none: Tailscale is not connected
  std::string description() const;
  bool operator==(const BindError&) const = default;
};

// The up IPv4 interface addresses (getifaddrs), in the system's order; empty when the query fails.
std::vector<Interface> interfaces();
std::optional<std::string> tailnetAddress(const std::vector<Interface>& interfaces);
std::variant<std::string, BindError> remoteHost(const std::vector<Interface>& interfaces,
                                                const std::optional<std::string>& override);

}  // namespace qv::AgentBinding
