// Installs the crash capture into the folder given, then faults.
#include <cstdio>

#include "Platform/Crash/CrashCapture.h"

namespace {
// Out of line, so that the fault has a frame of its own in the child.
// The sanitizers of the test build would end the process before the fault.
[[gnu::noinline, gnu::no_sanitize("undefined")]] int readThrough(volatile int* p) { return *p; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !qv::crashcapture::install(argv[1])) return 3;
  if (argc > 2) return 0;  // "exit": a normal end leaves no record
  volatile int* nothing = nullptr;
  std::printf("%d\n", readThrough(nothing));
  return 0;
}
