// The relay with its real room engine, for the caption fan-out benchmark. Prints "PORT <n>" once
// listening and runs until its standard input ends.

#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "Shared/Relay/EmbeddedRelay.h"

int main() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  qv::relay::EmbeddedRelay relay(qv::relay::EmbeddedRelay::Options{});
  relay.setOnLog([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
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
