#include "Platform/Speech/AppleSpeechEngine.h"

#include <QPointer>
#include <qcoro/qcorofuture.h>
#include <QString>
#include <QTextBoundaryFinder>

#include "Platform/Speech/PocketSphinxAnalyzer.h"
#include "Shared/Foundation/QtText.h"

namespace qv {

namespace {

constexpr const char* kAudioFileVariable = "QUORVELLA_AUDIO_FILE";

std::size_t characterCount(const std::string& text) {
  const QString s = QString::fromStdString(text);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
  std::size_t count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

}  // namespace

AppleSpeechEngine::AppleSpeechEngine() : AppleSpeechEngine(Options{}) {}

std::optional<std::string> AppleSpeechEngine::audioFile() {
  // Set at all, even empty, it replaces the microphone (make run AUDIO_FILE= unsets it).
  if (!qEnvironmentVariableIsSet(kAudioFileVariable)) return std::nullopt;
  return qEnvironmentVariable(kAudioFileVariable).toStdString();
}

AppleSpeechEngine::AppleSpeechEngine(Options options) : options_(std::move(options)), audio_(options_.capture) {
  if (!options_.analyzerFactory) {
    options_.analyzerFactory = [](const speech::SpeechModel& model) {
      return std::make_unique<speech::PocketSphinxAnalyzer>(model);
    };
  }
}

AppleSpeechEngine::~AppleSpeechEngine() {
  // No capture callback may run once the engine is going.
  audio_.stop();
  std::lock_guard lock(feedMutex_);
  feed_.reset();
}

std::chrono::steady_clock::time_point AppleSpeechEngine::now() const {
  return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

void AppleSpeechEngine::status(const std::string& text) const {
  if (onStatus) onStatus(text);
}

QCoro::Task<std::vector<SpeechLocale>> AppleSpeechEngine::supportedLocales(std::string modelRoot) {
  std::vector<SpeechLocale> locales;
  for (const auto& model : speech::installedSpeechModels(modelRoot)) {
    if (std::find(locales.begin(), locales.end(), model.locale) == locales.end()) locales.push_back(model.locale);
  }
  co_return locales;
}

std::optional<SpeechLocale> AppleSpeechEngine::pick(const SpeechLocale& requested,
                                                    const std::vector<SpeechLocale>& supported) {
  for (const auto& l : supported)
    if (l.identifier() == requested.identifier()) return l;
  for (const auto& l : supported)
    if (l.languageCode() == requested.languageCode() && l.script() == requested.script()) return l;
  return std::nullopt;
}

QCoro::Task<void> AppleSpeechEngine::start(SpeechLocale locale, std::vector<std::string> contextualStrings) {
  QPointer<AppleSpeechEngine> self(this);

  // 1. Audio source. There is no microphone permission to ask for on this system: it counts as
  // granted, so micDenied never happens here.
  std::optional<std::string> audioFile;
  if (!externalAudio) audioFile = AppleSpeechEngine::audioFile();

  // 2. Module: the installed model for the locale.
  const auto locales = co_await supportedLocales(options_.modelRoot);
  if (!self) co_return;
  const auto chosen = pick(locale, locales);
  if (!chosen) throw SpeechEngineError::unsupportedLocale(locale.identifier());
  for (const auto& model : speech::installedSpeechModels(options_.modelRoot)) {
    if (model.locale == *chosen) {
      module_ = model;
      break;
    }
  }
  if (!module_) throw SpeechEngineError::unsupportedLocale(locale.identifier());

  // 3. Results from now on belong to this start.
  const int generation = ++results_;

  // 4. Model assets. Models come with their Debian package and are never downloaded here, so an
  // incomplete one is reported with what to reinstall instead of a download.
  if (const auto missing = module_->missingPart(); !missing.empty()) {
    throw Err("The speech model for " + chosen->identifier() + " has no " + missing + " in " + module_->folder +
              ", and speech models cannot be downloaded on this system: reinstall the package that provides it");
  }
  status("Listening");

  // 5. Format.
  std::shared_ptr<speech::SpeechAnalyzer> analyzer = options_.analyzerFactory(*module_);
  const audio::AudioFormat format = analyzer ? analyzer->bestAvailableAudioFormat() : audio::AudioFormat{};
  if (!format.isValid()) throw SpeechEngineError::noAudioFormat();

  // 6. Hints: the first 100, in their order.
  if (contextualStrings.size() > kMaxContextualStrings) contextualStrings.resize(kMaxContextualStrings);

  // 7. Analyser.
  auto input = std::make_shared<speech::AnalyzerInput>();
  inputContinuation_ = input;
  analyzer_ = analyzer;
  co_await analyzer->prepare(std::move(contextualStrings));
  if (!self) co_return;

  // 8, 9. Results, then reading.
  analyzer->start(
      input,
      [self, generation](speech::SpeechAnalyzer::Result result) {
        if (self && self->results_ == generation) self->handleResult(result);
      },
      [self, generation](std::optional<std::string> error) {
        if (self && self->results_ == generation && error) self->status("Transcriber stopped: " + *error);
      });
  analyzerFormat_ = format;
  {
    std::lock_guard lock(feedMutex_);
    feed_ = input;
  }

  // 10. Capture.
  if (externalAudio) co_return;
  auto onBuffer = [input](audio::PcmBufferPtr buffer) { input->append(std::move(buffer)); };
  auto onLevel = [self](float level) {
    // The capture stops before the engine goes, so the engine is alive here; the level still
    // hops to the main thread, where the callback belongs.
    AppleSpeechEngine* engine = self.data();
    if (!engine) return;
    QMetaObject::invokeMethod(
        engine,
        [self, level] {
          if (self && self->onLevel) self->onLevel(level);
        },
        Qt::QueuedConnection);
  };
  if (audioFile) {
    audio_.startFile(*audioFile, format, onBuffer, onLevel);
  } else {
    audio_.start(format, onBuffer, onLevel);
  }
}

void AppleSpeechEngine::handleResult(const speech::SpeechAnalyzer::Result& result) {
  std::string text = qtTrimmed(result.text);
  if (result.isFinal) {
    pendingSince_.reset();
    if (!text.empty() && onEvent) onEvent(TranscriptEvent::makeFinal(std::move(text)));
  } else {
    maybeForceFinalize(characterCount(text));
    if (onEvent) onEvent(TranscriptEvent::makeVolatile(std::move(text)));
  }
}

void AppleSpeechEngine::maybeForceFinalize(std::size_t pendingChars) {
  const auto t = now();
  if (!pendingSince_) pendingSince_ = t;
  if (forcing_ || !analyzer_) return;
  if (pendingChars <= kForceCharacters && t - *pendingSince_ <= kForceAge) return;
  forcing_ = true;
  pendingSince_.reset();
  forceFinalize(analyzer_, this);
}

QCoro::Task<void> AppleSpeechEngine::forceFinalize(std::shared_ptr<speech::SpeechAnalyzer> analyzer,
                                                   QPointer<AppleSpeechEngine> engine) {
  co_await analyzer->finalize();  // the settled text comes back as an ordinary final result
  if (engine) engine->forcing_ = false;
}

void AppleSpeechEngine::appendExternal(audio::PcmBufferPtr buffer) {
  std::shared_ptr<speech::AnalyzerInput> feed;
  {
    std::lock_guard lock(feedMutex_);
    feed = feed_;
  }
  if (feed) feed->append(std::move(buffer));
}

QCoro::Task<void> AppleSpeechEngine::stop() {
  QPointer<AppleSpeechEngine> self(this);
  // The capture stops on its own thread (a sound server may take its time closing the device).
  co_await audio_.stopLater();
  if (!self) co_return;
  {
    std::lock_guard lock(feedMutex_);
    feed_.reset();
  }
  if (inputContinuation_) {
    inputContinuation_->finish();
    inputContinuation_.reset();
  }
  if (auto analyzer = analyzer_) {
    // Pending volatile text may still come as a final event meanwhile.
    co_await analyzer->finalizeAndFinishThroughEndOfInput();
    if (!self) co_return;
  }
  ++results_;
  analyzer_.reset();
  module_.reset();
  if (onLevel) onLevel(0);
}

}  // namespace qv
