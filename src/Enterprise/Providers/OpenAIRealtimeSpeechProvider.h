#pragma once

// OpenAI realtime transcription: one session update, base64 16-bit PCM at 24 kHz in JSON messages,
// transcription deltas and completions back. Live models commit the buffer themselves every 6 s.

#include "Enterprise/Providers/OpenAITranscriptAssembler.h"
#include "Enterprise/Providers/StreamingProviderBase.h"

class QTimer;

namespace qv {

class OpenAIRealtimeSpeechProvider final : public StreamingProviderBase {
 public:
  static constexpr const char* defaultEndpoint = "wss://api.openai.com/v1/realtime?intent=transcription";
  static constexpr double sampleRate = 24000;
  static constexpr std::size_t maxPromptStrings = 40;
  static constexpr std::string_view commitMessage = R"({"type":"input_audio_buffer.commit"})";

  OpenAIRealtimeSpeechProvider(std::string apiKey, std::string model, std::string endpoint = defaultEndpoint,
                               WSConnector connector = webSocketConnector());
  ~OpenAIRealtimeSpeechProvider() override;

  // Seconds between the commits of a live model.
  double commitInterval = 6.0;

  SpeechProviderKind kind() const override { return SpeechProviderKind::openai; }
  QCoro::Task<audio::AudioFormat> start(SpeechLocale locale, std::vector<std::string> contextualStrings) override;
  void append(audio::PcmBufferPtr buffer) override;
  QCoro::Task<void> stop() override;

 private:
  void handle(const std::string& text) override;

  OpenAITranscriptAssembler assembler_;
  std::unique_ptr<QTimer> commitTimer_;
};

}  // namespace qv
