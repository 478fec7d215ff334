/*
 * Streams audio to OpenAI's realtime transcription as JSON text frames. start opens the socket,
 * sends the session settings and, for a live model, starts a timer that commits the audio buffer;
 * append wraps samples in base64, and handle turns replies into events through the assembler or
 * throws the service's error.
 */
#include "Enterprise/Providers/OpenAIRealtimeSpeechProvider.h"

#include <QTimer>

#include <nlohmann/json.hpp>

#include "Enterprise/Providers/ProviderError.h"
#include "Shared/Foundation/Base64.h"

namespace qv {

OpenAIRealtimeSpeechProvider::OpenAIRealtimeSpeechProvider(std::string apiKey, std::string model, std::string endpoint,
                                                           WSConnector connector)
    : StreamingProviderBase(std::move(apiKey), std::move(model), std::move(endpoint), std::move(connector)) {}

// Defined here, where QTimer is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
OpenAIRealtimeSpeechProvider::~OpenAIRealtimeSpeechProvider() = default;

QCoro::Task<audio::AudioFormat> OpenAIRealtimeSpeechProvider::start(SpeechLocale locale, std::vector<std::string> hints) {
  if (apiKey_.empty()) throw ProviderError::missingKey("OpenAI");
  open(WSRequest{endpoint_, {{"Authorization", "Bearer " + apiKey_}}, 60});
  const std::string language = languageOf(locale);
  std::string prompt;
  // Hints are joined with commas, so "Ada" and "Bode" give "Ada, Bode".
  for (std::size_t i = 0; i < hints.size() && i < maxPromptStrings; ++i) prompt += (i ? ", " : "") + hints[i];
  // Goes out before start returns, so a caller that waits for start has the session configured
  // ahead of its audio.
  sendFrame(WSMessage::text(openAISessionUpdate(model_, language, prompt)));
  // The same "live" test as in openAISessionUpdate, which turns the service's turn detection off
  // for these models; the commits here take its place, so the two tests must stay alike.
  if (model_.find("live") != std::string::npos) {
    commitTimer_ = std::make_unique<QTimer>();
    // The interval is read once, here: 6.0 s becomes 6000 ms, and a later change to commitInterval
    // has no effect.
    commitTimer_->setInterval(std::chrono::milliseconds(std::llround(commitInterval * 1000)));
    std::weak_ptr<OpenAIRealtimeSpeechProvider> me = std::static_pointer_cast<OpenAIRealtimeSpeechProvider>(shared_from_this());
    QObject::connect(commitTimer_.get(), &QTimer::timeout, [me] {
      auto p = me.lock();
      if (p && p->hasSocket()) p->sendFrame(WSMessage::text(std::string(commitMessage)));
    });
    commitTimer_->start();
  }
  co_return audio::AudioFormat{sampleRate, 1};
}

void OpenAIRealtimeSpeechProvider::handle(const std::string& text) {
  nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return;
  if (auto type = object.find("type"); type != object.end() && *type == "error") {
    auto error = object.find("error");
    if (error != object.end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) throw ProviderError::server(message->get<std::string>());
    }
    throw ProviderError::server("OpenAI error");
  }
  for (const auto& event : assembler_.handle(object)) {
    if (onEvent) onEvent(event);
  }
}

void OpenAIRealtimeSpeechProvider::append(audio::PcmBufferPtr buffer) {
  if (!buffer || buffer->frameLength() == 0) return;
  // Base64 holds no character JSON must escape.
  sendFrame(WSMessage::text(R"({"audio":")" + base64Encode(pcm16LittleEndian(*buffer)) +
                            R"(","type":"input_audio_buffer.append"})"));
}

QCoro::Task<void> OpenAIRealtimeSpeechProvider::stop() {
  // Stops the commits before the closing wait, during which late transcripts are still handled.
  commitTimer_.reset();
  co_await close(std::nullopt);
}

}  // namespace qv
