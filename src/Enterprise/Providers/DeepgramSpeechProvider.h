#pragma once

// Deepgram live transcription: 16-bit PCM at 16 kHz out, JSON results in.

#include "Enterprise/Providers/DeepgramAssembler.h"
#include "Enterprise/Providers/StreamingProviderBase.h"

namespace qv {

class DeepgramSpeechProvider final : public StreamingProviderBase {
 public:
  static constexpr const char* defaultEndpoint = "wss://api.deepgram.com/v1/listen";
  static constexpr std::size_t maxKeyterms = 20;
  static constexpr double sampleRate = 16000;

  DeepgramSpeechProvider(std::string apiKey, std::string model, std::string endpoint = defaultEndpoint,
                         WSConnector connector = webSocketConnector());

  SpeechProviderKind kind() const override { return SpeechProviderKind::deepgram; }
  QCoro::Task<audio::AudioFormat> start(SpeechLocale locale, std::vector<std::string> contextualStrings) override;
  void append(audio::PcmBufferPtr buffer) override;
  QCoro::Task<void> stop() override;

  // The listen URL for a locale and hints, the endpoint's own query replaced.
  std::string listenUrl(const SpeechLocale& locale, const std::vector<std::string>& contextualStrings) const;

 private:
  void handle(const std::string& text) override;

  DeepgramAssembler assembler_;
};

}  // namespace qv
