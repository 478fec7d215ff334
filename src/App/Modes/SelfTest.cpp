#include "SelfTest.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>

#include "Platform/Audio/AudioConverter.h"
#include "Platform/Audio/AudioFilePlayer.h"
#include "Platform/Speech/AppleSpeechEngine.h"
#include "Platform/Speech/PocketSphinxAnalyzer.h"
#include "Platform/Translation/TranslationLanguages.h"
#include "Platform/Translation/Translator.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Language/Lang.h"
#include "Shared/Speech/SpeechEngine.h"
#include "Slides/DeckImportCheck.h"

namespace qv {

namespace {

using speech::SpeechAnalyzer;

const char* statusName(PairStatus status) {
  switch (status) {
    case PairStatus::installed: return "installed";
    case PairStatus::needsDownload: return "needsDownload";
    case PairStatus::unsupported: break;
  }
  return "unsupported";
}

// The recognizer's results as they arrive, taken one at a time by the task that prints them, so
// a result waits until the line of the one before it is out.
struct Results {
  std::deque<SpeechAnalyzer::Result> items;
  bool ended = false;
  std::optional<std::string> error;
  std::shared_ptr<QPromise<void>> waiter;

  void wake() {
    if (!waiter) return;
    auto w = std::move(waiter);
    w->finish();
  }
};

QCoro::Task<std::optional<SpeechAnalyzer::Result>> nextResult(std::shared_ptr<Results> results) {
  while (results->items.empty() && !results->ended) {
    results->waiter = std::make_shared<QPromise<void>>();
    results->waiter->start();
    QFuture<void> woken = results->waiter->future();
    co_await woken;
  }
  if (results->items.empty()) co_return std::nullopt;
  SpeechAnalyzer::Result r = std::move(results->items.front());
  results->items.pop_front();
  co_return r;
}

// Plays the file once into the analyser's input in its format. The input keeps only its newest
// buffers, so the file is read no faster than the decoder takes it.
QCoro::Task<void> feed(std::shared_ptr<audio::AudioFilePlayer> player,
                       std::shared_ptr<audio::AudioConverter> converter, std::shared_ptr<speech::AnalyzerInput> input,
                       std::shared_ptr<const Results> results) {
  for (;;) {
    audio::PcmBufferPtr buffer = player->tick();
    if (!buffer) break;  // the end of the one pass
    if (converter) buffer = converter->convert(*buffer);
    if (!buffer) continue;
    while (input->pendingCount() >= speech::AnalyzerInput::kCapacity / 2) {
      if (results->ended) co_return;  // the decoder gave up: nobody reads any more
      co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    input->append(std::move(buffer));
  }
  input->finish();
}

QCoro::Task<void> runThenQuit(SelfTest::Request request) {
  co_await SelfTest::run(std::move(request), stdout);
  QCoreApplication::exit(0);
}

}  // namespace

std::optional<SelfTest::Request> SelfTest::parse(const std::vector<std::string>& arguments) {
  auto at = std::find(arguments.begin(), arguments.end(), "--selftest");
  if (at == arguments.end()) return std::nullopt;
  Request request;
  const auto value = [&](std::ptrdiff_t position) -> const std::string* {
    return std::distance(at, arguments.end()) > position ? &*(at + position) : nullptr;
  };
  if (const std::string* file = value(1)) request.file = *file;
  if (const std::string* locale = value(2)) request.locale = *locale;
  if (const std::string* list = value(3)) {
    std::size_t start = 0;
    while (start <= list->size()) {
      const std::size_t end = std::min(list->find(',', start), list->size());
      if (end > start) request.targets.push_back(list->substr(start, end - start));
      start = end + 1;
    }
  }
  return request;
}

std::optional<int> SelfTest::runIfRequested(int argc, char** argv, const std::vector<std::string>& arguments) {
  std::optional<Request> request = parse(arguments);
  if (!request) return std::nullopt;
  QCoreApplication app(argc, argv);
  // Started from the running loop, so a check without awaits still finds a loop to end.
  QTimer::singleShot(0, &app, [request = std::move(*request)] { runThenQuit(request); });
  app.exec();
  return 0;
}

std::string SelfTest::mapLiteral(const std::map<std::string, std::string>& translations) {
  if (translations.empty()) return "[:]";
  std::string out = "[";
  bool first = true;
  for (const auto& [code, text] : translations) {
    if (!first) out += ", ";
    first = false;
    out += DeckImportCheck::quoted(code) + ": " + DeckImportCheck::quoted(text);
  }
  return out + "]";
}

QCoro::Task<void> SelfTest::run(Request request, std::FILE* out, std::string modelRoot) {
  const auto line = [out](const std::string& text) {
    std::fputs((text + "\n").c_str(), out);
    std::fflush(out);
  };

  // 1-3. Translation languages and the English pairs.
  const std::vector<std::string> languages = Lang::translationLanguages();
  std::string joined;
  for (const std::string& code : languages) joined += (joined.empty() ? "" : ",") + code;
  line("== translation languages: " + joined);
  Translator translator;
  // The machine's own translation serves the languages just listed; a translator that knew of
  // none would print every final result without its translations.
  translator.appleLangs = std::set<std::string>(languages.begin(), languages.end());
  for (const std::string& target : request.targets)
    line("== pair en>" + target + ": " + statusName(translator.status("en", target)));

  // 4.
  if (request.file.empty()) co_return;

  try {
    // 5-6. The recognizer model for the locale. Models come with their system package and are
    // never downloaded, so a missing or incomplete one is an error here.
    const SpeechLocale locale(request.locale);
    const auto chosen = AppleSpeechEngine::pick(locale, co_await AppleSpeechEngine::supportedLocales(modelRoot));
    if (!chosen) throw SpeechEngineError::unsupportedLocale(request.locale);
    std::optional<speech::SpeechModel> model;
    for (auto& m : speech::installedSpeechModels(modelRoot)) {
      if (m.locale == *chosen) {
        model = std::move(m);
        break;
      }
    }
    if (!model) throw SpeechEngineError::unsupportedLocale(request.locale);
    if (const std::string missing = model->missingPart(); !missing.empty())
      throw Err("The speech model for " + chosen->identifier() + " has no " + missing + " in " + model->folder);

    // 7. The file.
    auto player = std::make_shared<audio::AudioFilePlayer>(request.file);

    // 8-9. The results, then the analyser reading the file.
    auto results = std::make_shared<Results>();
    auto analyzer = std::make_shared<speech::PocketSphinxAnalyzer>(*model);
    std::shared_ptr<audio::AudioConverter> converter;
    if (player->format() != analyzer->bestAvailableAudioFormat())
      converter = std::make_shared<audio::AudioConverter>(player->format(), analyzer->bestAvailableAudioFormat());
    co_await analyzer->prepare({});
    auto input = std::make_shared<speech::AnalyzerInput>();
    analyzer->start(
        input,
        [results](SpeechAnalyzer::Result r) {
          results->items.push_back(std::move(r));
          results->wake();
        },
        [results](std::optional<std::string> error) {
          results->ended = true;
          results->error = std::move(error);
          results->wake();
        });
    feed(player, converter, input, results);

    // 10. Every result in order; finals translated from the locale's room language.
    const std::string source = Lang::fromSpeechLocale(request.locale);
    int volatileCount = 0;
    while (std::optional<SpeechAnalyzer::Result> r = co_await nextResult(results)) {
      if (!r->isFinal) {
        ++volatileCount;
        continue;
      }
      const auto translations = co_await translator.translateAll(r->text, source, request.targets);
      line("FINAL: " + r->text + " " + mapLiteral(translations));
    }
    co_await analyzer->finalizeAndFinishThroughEndOfInput();
    if (results->error) throw Err(*results->error);
    line("== volatile updates: " + std::to_string(volatileCount));
  } catch (const std::exception& e) {
    line(std::string("== ERROR: ") + e.what());
  }
}

}  // namespace qv
