#pragma once

// The life of a small relay process that a script drives (browser tests, interop tests,
// benchmarks): start the relay, print "PORT <n>" for the script, run until standard input
// ends, stop. Header-only: the programs that use it link the relay and nothing of the tests.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace qv {

// Returns the process's exit code.
template <typename Relay>
int serveRelayUntilStdinEnds(Relay& relay) {
  try {
    std::printf("PORT %u\n", static_cast<unsigned>(relay.start().get()));
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  relay.stop();
  return 0;
}

}  // namespace qv
