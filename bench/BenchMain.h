#pragma once

// What a benchmark program's main does once its Qt application object stands: read Google
// Benchmark's flags, run the chosen benchmarks, shut down.

#include <benchmark/benchmark.h>

namespace qv::bench {

inline int runBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace qv::bench
