/*
 * Adapts the on-device engine to the provider interface: start wires the engine's callbacks, runs
 * it and returns its audio format, append feeds it, and stop ends it. The provider must be owned
 * by a shared_ptr, because start and stop hold a reference to it while they wait.
 */
#include "Enterprise/Providers/AppleSpeechProvider.h"

#include "Platform/Speech/AppleSpeechEngine.h"

namespace qv {

AppleSpeechProvider::AppleSpeechProvider(EngineMaker makeEngine) : makeEngine_(std::move(makeEngine)) {
  // An empty maker selects the real engine.
  engine_ = makeEngine_ ? makeEngine_() : std::make_unique<AppleSpeechEngine>();
}

AppleSpeechProvider::~AppleSpeechProvider() = default;

QCoro::Task<audio::AudioFormat> AppleSpeechProvider::start(SpeechLocale locale, std::vector<std::string> hints) {
  engine_->externalAudio = true;
  std::weak_ptr<AppleSpeechProvider> self = weak_from_this();
  // The engine gets only a weak pointer, so its callbacks form no ownership cycle.
  engine_->onEvent = [self](const TranscriptEvent& event) {
    if (auto p = self.lock(); p && p->onEvent) p->onEvent(event);
  };
  engine_->onStatus = [self](const std::string& line) {
    if (auto p = self.lock(); p && p->onStatus) p->onStatus(line);
  };
  auto keep = shared_from_this();
  co_await engine_->start(std::move(locale), std::move(hints));
  // Checked only after the engine has started; without a format the caller could not shape its
  // buffers.
  if (!engine_->analyzerFormat()) throw SpeechEngineError::noAudioFormat();
  co_return *engine_->analyzerFormat();
}

void AppleSpeechProvider::append(audio::PcmBufferPtr buffer) {
  // The engine drops audio before its start and after its stop, under its own lock.
  engine_->appendExternal(std::move(buffer));
}

QCoro::Task<void> AppleSpeechProvider::stop() {
  auto keep = shared_from_this();
  co_await engine_->stop();
}

}  // namespace qv
