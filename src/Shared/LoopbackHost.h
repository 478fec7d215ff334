#pragma once

#include <QString>

namespace qv::net {

// Whether a URL's host names this machine: "localhost" in any case, or a loopback address
// (127.0.0.0/8, ::1 and their mapped forms). Plain http and ws go only to such hosts.
bool isLoopbackHost(const QString& host);

}  // namespace qv::net
