// Caption translation throughput on Apertium: one persistent null-flushed pipeline reused for
// every caption, against a fresh `apertium` process per caption. Each run reports captions per
// second and the p50 / p99 latency of one 15-word caption (English to Spanish).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Platform/Translation/ApertiumPipeline.h"
#include "BenchMain.h"
#include "UiBench.h"

namespace {

// Fifteen words each, as a caption line arrives from the recognizer.
const std::vector<std::string> kCaptions = {
    "today we will look at how our team ships software every single week without breaking things",
    "the first thing you need is a fast test suite that every developer runs before pushing",
    "then we talk about how reviews work and why small changes are much easier to read",
    "finally I will show the dashboard we use to watch errors after each release goes out",
};

// The early return leaves the counters out when no caption was timed, where percentile would give
// 0. The percentile is the nearest sample, not an interpolation: with 200 timings p99 is index
// 0.99 * 199 + 0.5 = 197.51, cut to 197, the third slowest. With 20 it is index 19, the slowest
// one.
void report(benchmark::State& state, const std::vector<double>& ms) {
  if (ms.empty()) return;
  state.counters["p50_ms"] = qv::bench::percentile(ms, 0.5);
  state.counters["p99_ms"] = qv::bench::percentile(ms, 0.99);
  state.counters["captions_per_s"] = benchmark::Counter(static_cast<double>(ms.size()), benchmark::Counter::kIsRate);
}

void PersistentPipeline(benchmark::State& state) {
  qv::ApertiumPipeline pipeline("eng-spa", {});
  // One caption goes through before the timed loop, so starting the pipeline and loading its data
  // stay out of the samples.
  if (!QCoro::waitFor(pipeline.translate("warm up"))) {
    state.SkipWithError("the eng-spa pipeline did not start");
    return;
  }
  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // waitFor turns the event loop until the task is done, so captions go through one at a time
    // and each sample is a full round trip.
    auto out = QCoro::waitFor(pipeline.translate(kCaptions[i++ % kCaptions.size()]));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!out) state.SkipWithError("a caption was not translated");
  }
  state.counters["launches"] = pipeline.launches();
  report(state, ms);
}

void ProcessPerCaption(benchmark::State& state) {
  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    // The clock starts before the process exists, so launching it and loading the language data
    // count in every sample.
    auto start = std::chrono::steady_clock::now();
    QProcess p;
    p.start("apertium", {"-u", "eng-spa"});
    p.write(QByteArray::fromStdString(kCaptions[i++ % kCaptions.size()]));
    // End of input is what lets apertium finish; with the channel left open it would wait for more
    // text until the timeout below.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.readAllStandardOutput().isEmpty()) state.SkipWithError("apertium failed");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  report(state, ms);
}

// The translating happens in other processes, whose CPU time this thread's clock doesn't see, so
// the rates need wall time. Both counts are multiples of the four captions, so each is sent
// equally often: 50 times here, 5 times below.
BENCHMARK(PersistentPipeline)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
BENCHMARK(ProcessPerCaption)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any benchmark runs, as QProcess and waitFor rely on Qt's event handling.
  QCoreApplication app(argc, argv);
  return qv::bench::runBenchmarks(argc, argv);
}
