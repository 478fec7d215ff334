#pragma once

#include <memory>

#include "Enterprise/Providers/SpeechProvider.h"

namespace qv {

class AppleSpeechEngine;

// The on-device recognizer as a channel's provider: the engine takes its audio only from append.
class AppleSpeechProvider final : public SpeechProvider, public std::enable_shared_from_this<AppleSpeechProvider> {
 public:
  // The engine is made on start; a test may hand its own maker.
  using EngineMaker = std::function<std::unique_ptr<AppleSpeechEngine>()>;
  explicit AppleSpeechProvider(EngineMaker makeEngine = {});
  ~AppleSpeechProvider() override;

  // The engine's status lines ("Listening"…).
  std::function<void(const std::string&)> onStatus;

  SpeechProviderKind kind() const override { return SpeechProviderKind::apple; }
  QCoro::Task<audio::AudioFormat> start(SpeechLocale locale, std::vector<std::string> contextualStrings) override;
  void append(audio::PcmBufferPtr buffer) override;
  QCoro::Task<void> stop() override;

 private:
  EngineMaker makeEngine_;
  std::unique_ptr<AppleSpeechEngine> engine_;
};

}  // namespace qv
