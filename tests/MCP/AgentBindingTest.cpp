// Choosing the remote listener's address.

#include <gtest/gtest.h>

#include "MCP/AgentBinding.h"

namespace qv::test {
namespace {

using namespace AgentBinding;

std::string outcome(const std::variant<std::string, BindError>& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return "! " + std::get<BindError>(v).description();
}

TEST(AgentBinding, PicksTheTailnetAddressOrACheckedOverride) {
  const std::vector<Interface> mac = {{"en0", "192.168.1.20"}, {"utun3", "100.101.102.103"}, {"tailscale0", "100.70.1.2"}};
  struct Case {
    std::vector<Interface> interfaces;
    std::optional<std::string> override;
    std::string expected;
  };
  const std::string none = "! Tailscale isn't connected on this computer (no 100.x address). Open Tailscale and sign in, then try again.";
  const std::vector<Case> cases = {
      {mac, std::nullopt, "100.101.102.103"},
      {{{"utun3", "100.63.0.1"}, {"utun4", "100.128.0.1"}}, std::nullopt, none},
      {{{"utun3", "100.64.0.1"}}, std::nullopt, "100.64.0.1"},
      {{{"utun3", "100.127.255.254"}}, std::nullopt, "100.127.255.254"},
      {{{"en5", "100.70.1.2"}, {"tailscale0", "100.70.1.3"}}, std::nullopt, "100.70.1.3"},
      {mac, "192.168.1.20", "192.168.1.20"},
      {mac, "10.0.0.300", "! 10.0.0.300 isn't an IPv4 address."},
      {mac, "fe80::1", "! fe80::1 isn't an IPv4 address."},
      {mac, "0.0.0.0", "! Refusing to listen on every interface (0.0.0.0)."},
      {mac, " 127.0.0.2 ", "! Loopback is the local listener; the remote one needs a network address."},
      {mac, "192.168.1.99", "! 192.168.1.99 isn't an address of this computer."},
      {mac, "   ", "100.101.102.103"},
      {{}, std::nullopt, none},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcome(remoteHost(cases[i].interfaces, cases[i].override)), cases[i].expected);
  }
}

TEST(AgentBinding, ListsTheUpIPv4Interfaces) {
  const auto list = interfaces();
  EXPECT_NE(std::find(list.begin(), list.end(), Interface{"lo", "127.0.0.1"}), list.end());
}

}  // namespace
}  // namespace qv::test
