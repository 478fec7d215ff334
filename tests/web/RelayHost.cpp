// The real relay with its room engine for browser tests and by-hand checks: serves the web
// folder given as the first argument (none: the "not built" page), prints "PORT <n>" once
// listening and runs until its standard input ends. Log lines go to standard error.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "Shared/Relay/EmbeddedRelay.h"

using qv::relay::EmbeddedRelay;

int main(int argc, char** argv) {
  EmbeddedRelay::Options options;
  options.port = 0;
  if (argc > 1 && argv[1][0] != '\0') options.staticDir = argv[1];
  EmbeddedRelay relay(options);
  relay.setOnLog([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  try {
    const std::uint16_t port = relay.start().get();
    std::printf("PORT %u\n", static_cast<unsigned>(port));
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
