// Merge suggestions refresh on the main thread: QuestionSimilarity::groups at the default merge
// threshold (0.82) for 100, 300 and 1,000 questions, cold (a fresh instance: every text is
// split, stemmed and interned) and warm (the features cached, as on every refresh after the
// first). `--texts <n> <file>` writes the n generated questions, one a line, for the
// TF-IDF comparison (tfidf_groups.py) on the same texts.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "QA/QuestionSimilarity.h"
#include "Shared/Foundation/CompilerQuirks.h"

namespace {

using qv::QuestionSimilarity;

// Audience questions with many near-duplicates, as a long Q&A has them; fixed seed.
QV_GCC12_STRING_COPY_QUIET_BEGIN
std::vector<QuestionSimilarity::Item> questions(int n) {
  static const std::vector<std::string> topics = {
      "battery life", "offline mode", "the recording", "the slides", "websockets", "latency", "pricing",
      "privacy", "translation quality", "live captions", "the demo", "kubernetes", "the database", "security",
      "accessibility", "the roadmap", "open source", "the licence", "mobile apps", "speech recognition",
      "the API", "rate limits", "authentication", "the team size", "testing strategy", "deployment", "monitoring",
      "memory use", "the architecture", "data retention"};
  static const std::vector<std::string> forms = {
      "How much {t} does it need?", "Will {t} be shared after the talk?", "Can you explain {t} again?",
      "Does {t} work on Linux?", "What about {t} in production?", "Is {t} going to improve soon?",
      "Could you say more about {t}?", "How do you handle {t} at scale?", "Any numbers on {t}?",
      "Why did you choose that approach for {t}?"};
  static const std::vector<std::string> extras = {"", " Thanks!", " Great talk.", " Asking for my team.",
                                                  " In our company", " for beginners", " compared to last year"};
  std::mt19937 rng(42);
  std::vector<QuestionSimilarity::Item> out;
  out.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    std::string text = forms[rng() % forms.size()];
    text.replace(text.find("{t}"), 3, topics[rng() % topics.size()]);
    text += extras[rng() % extras.size()];
    out.push_back({"q" + std::to_string(i), text});
  }
  return out;
}
QV_GCC12_QUIET_END

void Cold(benchmark::State& state) {
  const auto items = questions(int(state.range(0)));
  std::size_t groups = 0;
  for (auto _ : state) {
    QuestionSimilarity sim("en");
    auto g = sim.groups(items, 0.82);
    groups = g.size();
    benchmark::DoNotOptimize(g);
  }
  state.counters["groups"] = double(groups);
}

void Warm(benchmark::State& state) {
  const auto items = questions(int(state.range(0)));
  QuestionSimilarity sim("en");
  sim.groups(items, 0.82);
  std::size_t groups = 0;
  for (auto _ : state) {
    auto g = sim.groups(items, 0.82);
    groups = g.size();
    benchmark::DoNotOptimize(g);
  }
  state.counters["groups"] = double(groups);
}

BENCHMARK(Cold)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(Warm)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--texts") == 0) {
    std::ofstream out(argv[3]);
    for (const auto& item : questions(std::stoi(argv[2]))) out << item.text << "\n";
    return out ? 0 : 1;
  }
  return qv::bench::runBenchmarks(argc, argv);
}
