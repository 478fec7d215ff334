/*
 * Checks, row by row, which relay addresses are recognised as belonging to the retired domain.
 */
#include <gtest/gtest.h>

#include <string>

#include "Shared/LegacyCloud.h"

namespace qv {
namespace {

TEST(LegacyCloud, RecognisesHostsUnderTheRetiredDomainOnly) {
  struct Case {
    const char* address;
    bool legacy;
  };
  // Only the host decides: case, port, path, user part and surrounding white space do not matter.
  // At least one label must stand before the domain, separated by a dot, and an address without a
  // scheme is not recognised.
  const Case cases[] = {
      {"wss://eu.relay.nevesk.cloud/ws", true},
      {"https://eu.relay.nevesk.cloud", true},
      {"  wss://EU.Relay.NEVESK.cloud:443/rooms?x=1 \n", true},
      {"\xC2\xA0\twss://a.b.relay.nevesk.cloud\xE2\x80\xA8", true},
      {"wss://user@eu.relay.nevesk.cloud", true},
      {"wss://relay.nevesk.cloud", false},
      {"wss://notrelay.nevesk.cloud", false},
      {"wss://eu.relay.nevesk.cloud.example.org", false},
      {"ws://127.0.0.1:8787", false},
      {"ws://[::1]:8787", false},
      {"http://192.168.1.20:8787", false},
      {"eu.relay.nevesk.cloud", false},
      {"not a url", false},
      {"wss://", false},
      {"", false},
      {"   ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(LegacyCloud::isLegacyRelay(c.address), c.legacy);
  }
}

}  // namespace
}  // namespace qv
