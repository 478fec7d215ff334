#pragma once

// The life of a small relay process that a script drives (browser tests, interop tests,
// benchmarks): start the relay, print "KEY <room-creation key>" and "PORT <n>" for the script, run until standard input
// ends, stop. A line "END" ends every room as the application does before it stops its relay,
// and "ENDED" is printed once the phones have been told. Header-only: the programs that use it link the relay and nothing of the tests.

#include <chrono>
#include <cstdio>
#include <future>
#include <exception>
#include <iostream>
#include <string>

namespace qv {

// Returns the process's exit code.
template <typename Relay>
int serveRelayUntilStdinEnds(Relay& relay) {
  try {
    const unsigned port = static_cast<unsigned>(relay.start().get());
    // The key first: a script that has read the port may create a room at once.
    if constexpr (requires { relay.creationKey(); })
      if (!relay.creationKey().empty()) std::printf("KEY %s\n", relay.creationKey().c_str());
    std::printf("PORT %u\n", port);
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if constexpr (requires { relay.endRooms(std::chrono::milliseconds(1), [] {}); }) {
      if (line == "END") {
        std::promise<void> told;
        relay.endRooms(std::chrono::milliseconds(1500), [&told] { told.set_value(); });
        told.get_future().wait();
        std::printf("ENDED\n");
        std::fflush(stdout);
      }
    }
  }
  relay.stop();
  return 0;
}

}  // namespace qv
