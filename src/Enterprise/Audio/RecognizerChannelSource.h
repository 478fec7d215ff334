#pragma once

// One local audio channel recognised by its preferred provider, falling back to the on-device one
// when a cloud provider fails. Audio arrives on the capture thread through the feed box.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Enterprise/Audio/CaptionSource.h"
#include "Enterprise/Audio/RecognizerState.h"
#include "Enterprise/EnterpriseSettings.h"
#include "Enterprise/Providers/SpeechProvider.h"

namespace qv {

// The hand-off between the capture thread and the main thread: the function is only copied or
// replaced under the lock, never called under it.
class FeedBox {
 public:
  using Fn = std::function<void(const audio::PcmBufferPtr&)>;
  void set(Fn fn);
  Fn get() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const Fn> fn_;
};

class RecognizerChannelSource final : public CaptionSource, public std::enable_shared_from_this<RecognizerChannelSource> {
 public:
  RecognizerChannelSource(ChannelConfig config, SpeechProviderKind preferred, std::vector<std::string> contextualStrings,
                          SpeechProviderFactory makeProvider);

  std::function<void(const RecognizerState&)> onState;
  std::function<void(const std::string&)> onProblem;
  // Reads the provider's key before the provider is made; a sentence when it could not be read.
  std::function<QCoro::Task<std::optional<std::string>>(SpeechProviderKind)> readKey;

  std::string id() const override { return config_.id; }
  std::string label() const override { return config_.label; }
  std::string lang() const override;
  const ChannelConfig& config() const { return config_; }

  QCoro::Task<void> start() override;
  QCoro::Task<void> stop() override;
  // The capture thread: one buffer of this channel (mono, capture format), its level and time.
  void feed(const audio::PcmBufferPtr& buffer, float level, Instant at);

  const RecognizerState& state() const { return state_; }
  const std::shared_ptr<SpeechProvider>& provider() const { return provider_; }

 private:
  QCoro::Task<void> run(SpeechProviderKind kind);
  QCoro::Task<void> fallBack(std::string reason);
  QCoro::Task<void> dropLateProvider();
  void setState(RecognizerState state);

  ChannelConfig config_;
  SpeechProviderKind preferred_;
  std::vector<std::string> contextualStrings_;
  SpeechProviderFactory makeProvider_;
  std::shared_ptr<SpeechProvider> provider_;
  RecognizerState state_;
  FeedBox feedBox_;
  // Moves on at every stop: a fallback that finds it moved undoes what it started.
  int generation_ = 0;
};

}  // namespace qv
