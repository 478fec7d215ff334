// Word-cloud translation and poll opening through the live poll engine on the real translator
// (Apertium) in a room of en, es and ca, against the peer: the same translations asked of the
// translator directly, one after another.
//
// WordCloudEngine: 300 distinct answers (150 Spanish, 150 Catalan) arrive in one tally; timed
// from the tally to the "poll.translations" that completes the last answer.
// WordCloudPeer: the same answers, each translated into English and from that form into Spanish
// and Catalan, one call after another.
// OpenCold / OpenWarm: a five-option poll opened with an empty translation cache, then again.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Platform/Translation/ApertiumTranslation.h"
#include "Platform/Translation/Translator.h"
#include "Shared/PollModel.h"
#include "Shared/Relay/ERPollText.h"
#include "BenchMain.h"

using namespace qv;

namespace {

const std::vector<std::string> kSpanishNouns = {"casa", "perro", "libro", "ciudad", "mesa", "agua", "camino", "tiempo",
                                                "mundo", "trabajo", "idea", "equipo", "viaje", "fuego", "puerta"};
const std::vector<std::string> kSpanishAdjectives = {"grande", "nuevo", "rojo", "claro", "rápido",
                                                     "lento", "feliz", "viejo", "bonito", "fuerte"};
const std::vector<std::string> kCatalanNouns = {"casa", "gos", "llibre", "ciutat", "taula", "aigua", "camí", "temps",
                                                "món", "feina", "idea", "equip", "viatge", "foc", "porta"};
const std::vector<std::string> kCatalanAdjectives = {"gran", "nou", "vermell", "clar", "ràpid",
                                                     "lent", "feliç", "vell", "bonic", "fort"};

// 150 answers per language, every one distinct after normalisation.
std::vector<PollTally::FreeText> answers() {
  std::vector<PollTally::FreeText> out;
  for (const std::string& n : kSpanishNouns)
    for (const std::string& a : kSpanishAdjectives) out.push_back({n + " " + a, "es", 1});
  for (const std::string& n : kCatalanNouns)
    for (const std::string& a : kCatalanAdjectives) out.push_back({n + " " + a, "ca", 1});
  return out;
}

std::unique_ptr<Translator> makeTranslator() {
  auto t = std::make_unique<Translator>(std::make_shared<ApertiumTranslation>());
  t->appleLangs = {"en", "es", "ca"};
  return t;
}

struct Engine {
  std::unique_ptr<Translator> translator = makeTranslator();
  PollModel model;
  std::vector<PresenterMessage> sent;
  std::size_t translatorCalls = 0;
  Engine() {
    model.langs = [] { return PollModel::Langs{"en", {"en", "es", "ca"}}; };
    model.send = [this](const PresenterMessage& m) { sent.push_back(m); };
    model.translate = [this](std::string text, std::string from, std::string to) {
      ++translatorCalls;
      return translator->translate(std::move(text), std::move(from), std::move(to));
    };
  }
  std::size_t translatedAnswers() const {
    std::set<std::string> done;
    for (const PresenterMessage& m : sent)
      if (auto* t = m.as<PresenterMessage::PollTranslations>(); t && t->words)
        for (const auto& [text, value] : t->words->at("en")) done.insert(text);
    return done.size();
  }
};

// Runs the event loop, sleeping between events, until done.
void spin(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

PollDraft fiveOptions() {
  PollDraft d;
  d.kind = PollKind::single;
  d.question = "Which part of the talk helped you most?";
  d.options = {"The architecture overview", "The live demo", "The failure stories", "The tooling tips",
               "The questions at the end"};
  return d;
}

void WordCloudEngine(benchmark::State& state) {
  const std::vector<PollTally::FreeText> items = answers();
  for (auto _ : state) {
    Engine e;  // a cold engine each round: nothing cached
    PollDraft cloud;
    cloud.kind = PollKind::wordcloud;
    cloud.question = "One word?";
    QCoro::waitFor(e.model.open(cloud));
    PollTally tally;
    tally.id = e.model.active()->id;
    tally.state = "open";
    tally.total = static_cast<std::int64_t>(items.size());
    tally.freeText = items;
    for (const auto& i : items) tally.results.push_back({std::nullopt, i.text, 1});
    QElapsedTimer clock;
    clock.start();
    e.model.apply(tally);
    spin([&] { return e.translatedAnswers() == items.size(); });
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    state.counters["messages"] = static_cast<double>(e.sent.size() - 1);
    state.counters["translator_calls"] = static_cast<double>(e.translatorCalls);
  }
}

void WordCloudPeer(benchmark::State& state) {
  const std::vector<PollTally::FreeText> items = answers();
  for (auto _ : state) {
    auto translator = makeTranslator();
    // The sessions the engine's translator has open before the tally (from opening the poll).
    QCoro::waitFor(translator->translate("One word?", "en", "es"));
    QCoro::waitFor(translator->translate("One word?", "en", "ca"));
    QElapsedTimer clock;
    clock.start();
    std::size_t calls = 0;
    for (const auto& item : items) {
      std::string en = QCoro::waitFor(translator->translate(item.text, item.lang, "en")).value_or(item.text);
      std::string canonical = relay::ERPollText::normalize(en);
      for (const char* to : {"es", "ca"}) {
        QCoro::waitFor(translator->translate(canonical, "en", to));
        ++calls;
      }
      ++calls;
    }
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    state.counters["translator_calls"] = static_cast<double>(calls);
  }
}

void OpenCold(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Engine e;
    state.ResumeTiming();
    QCoro::waitFor(e.model.open(fiveOptions()));
    state.counters["translator_calls"] = static_cast<double>(e.translatorCalls);
  }
}

void OpenWarm(benchmark::State& state) {
  Engine e;
  QCoro::waitFor(e.model.open(fiveOptions()));
  const std::size_t before = e.translatorCalls;
  for (auto _ : state) QCoro::waitFor(e.model.open(fiveOptions()));
  state.counters["translator_calls"] = static_cast<double>(e.translatorCalls - before);
}

BENCHMARK(WordCloudEngine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(WordCloudPeer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(OpenCold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(OpenWarm)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return qv::bench::runBenchmarks(argc, argv);
}
