// The relay with its real room engine, for the caption fan-out benchmark. Prints "PORT <n>" once
// listening and runs until its standard input ends.

#include <cstdio>
#include <string>

#include "LoadProbe.h"
#include "support/RelayProcess.h"
#include "Shared/Relay/EmbeddedRelay.h"

int main() {
  qv::bench::raiseFileLimit();
  qv::relay::EmbeddedRelay relay(qv::relay::EmbeddedRelay::Options{});
  relay.setOnLog([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  return qv::serveRelayUntilStdinEnds(relay);
}
