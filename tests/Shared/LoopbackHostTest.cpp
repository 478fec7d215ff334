/*
 * Checks the loopback test on host names against a table of literal names and addresses, in IPv4,
 * IPv6 and IPv4-mapped form.
 */
#include <gtest/gtest.h>

#include "Shared/LoopbackHost.h"

TEST(LoopbackHost, OnlyThisMachine) {
  struct Row {
    const char* host;
    bool loopback;
  };
  // Names must match as a whole, ignoring case: a suffix match would let "x.localhost" through, a
  // prefix match "localhost.example.com".
  for (const Row& r : std::vector<Row>{{"localhost", true},
                                       {"LocalHost", true},
                                       {"127.0.0.1", true},
                                       {"127.0.0.2", true},
                                       {"::1", true},
                                       {"::ffff:127.0.0.1", true},
                                       {"x.localhost", false},
                                       {"localhost.example.com", false},
                                       {"10.0.0.1", false},
                                       {"", false}}) {
    SCOPED_TRACE(r.host);
    EXPECT_EQ(qv::net::isLoopbackHost(QString::fromLatin1(r.host)), r.loopback);
  }
}
