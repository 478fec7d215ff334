// The real relay with its room engine for browser tests and by-hand checks: serves the web
// folder given as the first argument (none: the "not built" page), prints "PORT <n>" once
// listening and runs until its standard input ends. Log lines go to standard error.

#include <cstdio>
#include <string>

#include "Shared/Relay/EmbeddedRelay.h"
#include "support/RelayProcess.h"

using qv::relay::EmbeddedRelay;

int main(int argc, char** argv) {
  EmbeddedRelay::Options options;
  options.port = 0;
  if (argc > 1 && argv[1][0] != '\0') options.staticDir = argv[1];
  EmbeddedRelay relay(options);
  relay.setOnLog([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  return qv::serveRelayUntilStdinEnds(relay);
}
