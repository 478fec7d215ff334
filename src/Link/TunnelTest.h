#pragma once

// The "--tunnel-test <port>" tool mode: opens a quick public link to a relay already listening
// on that local port, prints "TUNNEL READY <url> in <s> s" (exit 0) or "TUNNEL FAIL <why>"
// (exit 1), and closes the link again. Without a valid port the mode is skipped.

#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class QuickTunnel;

struct TunnelTest {
  static constexpr std::chrono::seconds timeout{45};

  // The port after the first "--tunnel-test": decimal digits with an optional sign, 0 to 65535.
  static std::optional<quint16> port(const std::vector<std::string>& arguments);

  // The exit status when the arguments ask for the mode (it has then run on an event loop of its
  // own), else none. Needs no application object and must run before one exists.
  static std::optional<int> runIfRequested(int argc, char** argv, const std::vector<std::string>& arguments);

  // Starts the tunnel, writes the one result line on `out` and stops the tunnel; the exit status.
  static QCoro::Task<int> run(QuickTunnel& tunnel, quint16 port, std::chrono::milliseconds timeout, std::FILE* out);
};

}  // namespace qv
