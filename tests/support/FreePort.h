#pragma once

// A loopback port the system chose and let go at once: nothing listens on it when the caller gets
// it, for a server the test starts there or one the test must find closed.

#include <QHostAddress>
#include <QTcpServer>
#include <cstdint>

namespace qv::test {

inline std::uint16_t freeLoopbackPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

}  // namespace qv::test
