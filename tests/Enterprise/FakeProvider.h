/*
 * Replaces a speech service without any network: start() answers with 16 kHz mono, append() adds
 * up frame counts, and tests read the public flags afterwards.
 */
#pragma once

// A speech provider the test drives: it starts or throws as told and records what it was fed.

#include <mutex>

#include "Enterprise/Providers/SpeechProvider.h"
#include "Shared/Foundation/Err.h"

namespace qv::test {

class FakeProvider final : public SpeechProvider {
 public:
  explicit FakeProvider(SpeechProviderKind kind, std::optional<std::string> startError = std::nullopt)
      : kind_(kind), startError_(std::move(startError)) {}

  SpeechProviderKind kind() const override { return kind_; }
  QCoro::Task<audio::AudioFormat> start(SpeechLocale locale, std::vector<std::string>) override {
    locale_ = locale.identifier();
    // The locale is recorded before this throw and started is set after it, so a failed start
    // still shows which locale was asked for.
    if (startError_) throw Err(*startError_);
    started = true;
    co_return audio::AudioFormat{16000, 1};
  }
  void append(audio::PcmBufferPtr buffer) override {
    // The same lock guards fedFrames(), so audio may be fed from another thread while the test
    // reads the total.
    std::lock_guard lock(mutex_);
    frames += buffer->frameLength();
  }
  QCoro::Task<void> stop() override {
    stopped = true;
    co_return;
  }
  std::uint32_t fedFrames() {
    std::lock_guard lock(mutex_);
    return frames;
  }

  bool started = false;
  bool stopped = false;
  std::string locale_;

 private:
  SpeechProviderKind kind_;
  std::optional<std::string> startError_;
  std::mutex mutex_;
  std::uint32_t frames = 0;
};

}  // namespace qv::test
