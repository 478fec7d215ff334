// The show library as every show picker reads it, the cue rule engine per frame tick and the
// designer's snapping per pointer event.
//
// ShowStoreList: `ShowStore::list` over 200 shows (a new show plus 40 rules and 10 polls each);
// the "jq_ms" counter is `jq -S . */show.json` over the same folder, timed once in the same run.
// RuleEngineTick: one tick's time and clock events through 60 rules. SnapMove40: one pointer
// event against 40 other zones, targets built afresh as the designer does.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>

#include "Shared/Stage/RuleEngine.h"
#include "Shared/Stage/ShowStore.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageEdit.h"
#include "BenchMain.h"

namespace {

using namespace qv;
namespace fs = std::filesystem;

// One fixed instant for saving, decoding and ticking, so the benchmark data does not change with
// the wall clock.
const Instant start = instantFromSecondsSince1970(1'780'000'000);

// The remainder of i by 6 picks the trigger kind, so each of the six kinds gets ten rules, and
// adding i keeps thresholds within a kind apart: rule 0 has 60, rule 6 has 66, rule 54 has 114.
std::vector<StageRule> sixtyRules() {
  std::vector<StageRule> rules;
  for (int i = 0; i < 60; ++i) {
    StageRule r;
    r.name = "Rule " + std::to_string(i);
    switch (i % 6) {
      case 0: r.trigger = RuleTrigger::TimeRemainingBelow{60 + i}; break;
      case 1: r.trigger = RuleTrigger::ElapsedAtLeast{600 + i}; break;
      case 2: r.trigger = RuleTrigger::ClockTime{540 + i}; break;
      case 3: r.trigger = RuleTrigger::LiveElapsedAtLeast{300 + i}; break;
      case 4: r.trigger = RuleTrigger::SegmentElapsedAtLeast{120 + i, i % 3}; break;
      default: r.trigger = RuleTrigger::SlideReached{i}; break;
    }
    r.condition = RuleCondition::Poll{false};
    r.actions = {RuleAction::Flash{StageElement::timer, 10}, RuleAction::Show{StageElement::joinQR}};
    rules.push_back(std::move(r));
  }
  return rules;
}

StageShow benchShow(int n) {
  StageShow show = StageTemplates::newShow("Show " + std::to_string(n), 16.0 / 9, start);
  auto rules = sixtyRules();
  // Keeps rules 0 to 39: seven of each of the first four trigger kinds and six of each of the last
  // two. They are appended, so the template's own rules stay in front.
  rules.resize(40);
  show.rules.insert(show.rules.end(), rules.begin(), rules.end());
  for (int p = 0; p < 10; ++p) {
    ShowPoll poll;
    poll.question = "Question " + std::to_string(p) + "?";
    poll.options = {"Yes", "No", "Maybe"};
    poll.duration = 60;
    poll.slide = p;
    show.polls.push_back(poll);
  }
  return show;
}

// The store is filled and jq is timed before the state loop, so neither counts towards the
// benchmark's own time.
void ShowStoreList(benchmark::State& state) {
  QTemporaryDir dir;
  ShowStore store(fs::path(dir.path().toStdString()));
  // Save times lie one second apart, so no two shows share one.
  for (int i = 0; i < 200; ++i) store.save(benchShow(i), addSeconds(start, i));

  QStringList files;
  for (const auto& entry : fs::directory_iterator(store.root())) {
    files << QString::fromStdString((entry.path() / "show.json").string());
  }
  QProcess jq;
  // Discarding the output keeps jq's text from being piped into this process and buffered here
  // while it is timed.
  jq.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  jq.start("jq", QStringList{"-S", "."} + files);
  bool ran = jq.waitForFinished(120000) && jq.exitCode() == 0;
  // The figure includes starting the process. A failed start, a timeout after 120 s or a non-zero
  // exit gives -1.
  double jqMs = ran ? static_cast<double>(timer.nsecsElapsed()) / 1e6 : -1;

  std::size_t count = 0;
  for (auto _ : state) {
    auto shows = store.list();
    count = shows.size();
    benchmark::DoNotOptimize(shows);
  }
  state.counters["shows"] = static_cast<double>(count);
  state.counters["jq_ms"] = jqMs;
}
// A fixed iteration count spares the library its trial runs, which would each save the 200 shows
// and run jq again.
BENCHMARK(ShowStoreList)->Unit(benchmark::kMillisecond)->Iterations(20);

// Where the list's time goes: parsing the 200 documents alone, and decoding them alone.
void ShowParseOnly(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) texts.push_back(encodeShowDocument(benchShow(i)));
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(json::parse(t));
  }
  // Millions of bytes parsed per iteration, so dividing by the iteration time gives the
  // throughput.
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(ShowParseOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

void ShowDecodeOnly(benchmark::State& state) {
  std::vector<json::Json> documents;
  // Parsing happens here, outside the timed loop, which then measures decoding alone.
  for (int i = 0; i < 200; ++i) documents.push_back(json::parse(encodeShowDocument(benchShow(i))));
  for (auto _ : state) {
    for (const auto& d : documents) benchmark::DoNotOptimize(StageShow::read(d, start));
  }
}
BENCHMARK(ShowDecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

void RuleEngineTick(benchmark::State& state) {
  // One engine serves all iterations, so whatever state it keeps carries over from tick to tick.
  RuleEngine engine(sixtyRules(), StageCalendar::inZone("Europe/Berlin"));
  double t = 0;
  for (auto _ : state) {
    // Time moves on by one frame: after 900 iterations t is about 30, and the Time event carries
    // 570 and 30. Past 18,000 iterations its first value turns negative.
    t += 1.0 / 30;
    Instant now = addSeconds(start, t);
    benchmark::DoNotOptimize(engine.handle(StageEvent::Time{600 - t, t}, now));
    benchmark::DoNotOptimize(engine.handle(StageEvent::Clock{t, t, 0}, now));
    // Expiry is inside the loop, so its cost is part of the tick.
    engine.expire(now);
  }
  state.counters["rules"] = 60;
}
BENCHMARK(RuleEngineTick)->Unit(benchmark::kMicrosecond);

void SnapMove40(benchmark::State& state) {
  std::vector<StageRect> others;
  // The zones overlap: left edges run from 0 to 1443 in steps of 37, and tops cycle through nine
  // values from 0 to 184.
  for (int i = 0; i < 40; ++i) others.push_back({37.0 * i, 23.0 * (i % 9), 180, 120});
  const StageRect safe{96, 54, 1728, 972};
  double x = 0;
  for (auto _ : state) {
    // The dragged rectangle sweeps right and returns to 0 once x passes 1700, so its right edge
    // stays within the 1920 canvas.
    x = x > 1700 ? 0 : x + 1.3;
    // Fresh for each event, so no earlier snap influences the next.
    StageEdit::StickyPair sticky;
    auto targets = StageEdit::targets({1920, 1080}, safe, others);
    auto result = StageEdit::snapMove({x, 500, 200, 100}, targets, 6, 10, sticky);
    benchmark::DoNotOptimize(result);
  }
  state.counters["zones"] = 40;
}
BENCHMARK(SnapMove40)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Constructed first so that it outlives the benchmarks, one of which runs a QProcess.
  QCoreApplication app(argc, argv);
  return qv::bench::runBenchmarks(argc, argv);
}
